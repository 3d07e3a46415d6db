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
# Two more holes are closed when the build checks the layers (tw_add_layer_checks): an include that
# climbs out of its folder with ".." (the compiler would find it next to the including file), and a
# header that no source of its own layer includes (it would never be compiled in its layer).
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
    set_property(GLOBAL APPEND PROPERTY TW_LAYERS ${name})
    set_target_properties(${name} PROPERTIES TW_LAYER_DIR "${ARG_DIR}" TW_LAYER_RECURSE "${ARG_RECURSE}")
endfunction()

# tw_add_layer_checks(): the target tw_layer_checks, part of every build, which fails
# - when a file of a layer includes a path with ".." (cmake/CheckIncludes.cmake reads the files at
#   build time, so an edit is checked without configuring again);
# - when a header of a layer does not compile on its own in that layer's include root: each
#   header gets a generated one-line source compiled with the layer's include root, definitions
#   and libraries, so it sees exactly what its layer sees.
# Call it once every layer has all its libraries.
function(tw_add_layer_checks)
    get_property(layers GLOBAL PROPERTY TW_LAYERS)
    add_custom_target(tw_layer_checks ALL)
    foreach(name IN LISTS layers)
        get_target_property(dir ${name} TW_LAYER_DIR)
        get_target_property(recurse ${name} TW_LAYER_RECURSE)
        if(recurse)
            set(glob GLOB_RECURSE)
        else()
            set(glob GLOB)
        endif()
        file(${glob} headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.h")
        file(${glob} sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cpp")

        set(stamp "${PROJECT_BINARY_DIR}/layer-checks/${name}.includes")
        add_custom_command(OUTPUT "${stamp}"
            COMMAND "${CMAKE_COMMAND}" "-DROOT=${PROJECT_SOURCE_DIR}" "-DDIR=${dir}"
                "-DRECURSE=${recurse}" "-DSTAMP=${stamp}" -P "${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake"
            DEPENDS ${headers} ${sources} "${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake"
            COMMENT "Checking that ${dir} includes nothing through .."
            VERBATIM)
        # The layer compiles only once its includes passed, so the message says what is wrong.
        add_custom_target(${name}_includes DEPENDS "${stamp}")
        add_dependencies(${name} ${name}_includes)

        set(checks)
        foreach(header IN LISTS headers)
            file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${header}")
            string(MAKE_C_IDENTIFIER "${relative}" id)
            set(check "${PROJECT_BINARY_DIR}/layer-checks/${name}/${id}.cpp")
            file(CONFIGURE OUTPUT "${check}" CONTENT "#include \"${relative}\"\n" @ONLY)
            list(APPEND checks "${check}")
        endforeach()
        if(NOT checks)
            add_custom_target(${name}_checks)
        else()
            add_library(${name}_checks OBJECT ${checks})
            get_target_property(includes ${name} INCLUDE_DIRECTORIES)
            get_target_property(definitions ${name} COMPILE_DEFINITIONS)
            get_target_property(links ${name} LINK_LIBRARIES)
            target_include_directories(${name}_checks PRIVATE ${includes})
            if(definitions)
                target_compile_definitions(${name}_checks PRIVATE ${definitions})
            endif()
            target_link_libraries(${name}_checks PRIVATE ${links})
            # Generated headers the layer's sources wait for (listed as its sources).
            add_dependencies(${name}_checks ${name})
        endif()
        add_dependencies(tw_layer_checks ${name}_checks)
    endforeach()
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
