# Warnings every product target uses.
add_library(tw_warning_flags INTERFACE)
target_compile_options(tw_warning_flags INTERFACE -Wall -Wextra -Wno-unused-parameter)

# DSP results depend on the exact order of float and double operations: never contract or
# reassociate them.
add_library(tw_exact_fp INTERFACE)
target_compile_options(tw_exact_fp INTERFACE -ffp-contract=off -fno-fast-math)

# tw_add_layer(name DIRS dir... LINKS target...)
# One static library per layer, built from the .cpp files directly inside the given folders.
# A layer may link only the layers below it, so a wrong include is a build failure.
# A folder that has no sources yet gives an interface library, so later layers still link.
function(tw_add_layer name)
    cmake_parse_arguments(ARG "" "" "DIRS;LINKS" ${ARGN})
    set(sources)
    foreach(dir IN LISTS ARG_DIRS)
        file(GLOB dir_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cpp")
        list(APPEND sources ${dir_sources})
    endforeach()
    if(sources)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
        target_link_libraries(${name} PUBLIC ${ARG_LINKS} tw_exact_fp PRIVATE tw_warning_flags)
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
        target_link_libraries(${name} INTERFACE ${ARG_LINKS} tw_exact_fp)
    endif()
endfunction()
