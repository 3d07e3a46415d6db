# Warnings every product target uses.
add_library(tw_warning_flags INTERFACE)
target_compile_options(tw_warning_flags INTERFACE -Wall -Wextra -Wno-unused-parameter)

# DSP results depend on the exact order of float and double operations: never contract or
# reassociate them.
add_library(tw_exact_fp INTERFACE)
target_compile_options(tw_exact_fp INTERFACE -ffp-contract=off -fno-fast-math)

# tw_add_layer(name DIR folder [RECURSE] [SEES folder...] LINKS target...)
# One static library per layer, built from the .cpp files in its folder (and, with RECURSE, in the
# folders below it). A layer sees only its own folder and the folders of the layers it links: its
# include root (<build>/layers/<name>) holds links to just those folders, so an include of a
# higher layer's header fails to compile, whether the including file is a header or a source.
# SEES adds folders of code built outside the layers (generated or embedded data) that it may use.
function(tw_add_layer name)
    cmake_parse_arguments(ARG "RECURSE" "DIR" "SEES;LINKS" ${ARGN})
    if(ARG_RECURSE)
        file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${ARG_DIR}/*.cpp")
    else()
        file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${ARG_DIR}/*.cpp")
    endif()
    set(visible ${ARG_DIR} ${ARG_SEES})
    foreach(link IN LISTS ARG_LINKS)
        if(TARGET ${link})
            get_target_property(below ${link} TW_VISIBLE_DIRS)
            if(below)
                list(APPEND visible ${below})
            endif()
        endif()
    endforeach()
    list(REMOVE_DUPLICATES visible)
    tw_make_include_root(root ${name} ${visible})

    add_library(${name} STATIC ${sources})
    set_target_properties(${name} PROPERTIES TW_VISIBLE_DIRS "${visible}")
    target_include_directories(${name} PUBLIC "${root}")
    target_link_libraries(${name} PUBLIC ${ARG_LINKS} tw_exact_fp PRIVATE tw_warning_flags)
endfunction()

# tw_make_include_root(out-var name folder...)
# Makes <build>/layers/<name> hold a link to each named source folder at its own relative path
# (editor/widgets links as editor/widgets), and nothing else.
function(tw_make_include_root out name)
    set(root "${PROJECT_BINARY_DIR}/layers/${name}")
    file(REMOVE_RECURSE "${root}")
    foreach(dir IN LISTS ARGN)
        get_filename_component(parent "${root}/${dir}" DIRECTORY)
        file(MAKE_DIRECTORY "${parent}")
        file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${dir}" "${root}/${dir}" SYMBOLIC)
    endforeach()
    set(${out} "${root}" PARENT_SCOPE)
endfunction()
