# Warnings every product target uses.
add_library(tw_warning_flags INTERFACE)
target_compile_options(tw_warning_flags INTERFACE -Wall -Wextra -Wno-unused-parameter)

# DSP results depend on the exact order of float and double operations: never contract or
# reassociate them.
add_library(tw_exact_fp INTERFACE)
target_compile_options(tw_exact_fp INTERFACE -ffp-contract=off -fno-fast-math)

# The layer checks' scripts, found beside this file wherever the project that includes it lies.
set(TW_CHECK_INCLUDES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/CheckIncludes.cmake")
set(TW_CHECK_DEPENDENCIES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/CheckDependencies.cmake")
set(TW_INCLUDED_FIRST_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/IncludedFirst.cmake")
include("${TW_INCLUDED_FIRST_SCRIPT}")

# tw_add_layer(name DIR folder [RECURSE] [SEES folder...] LINKS target...)
# One static library per layer, built from the .cpp files in its folder (and, with RECURSE, in the
# folders below it). A layer sees only its own folder and the folders of the layers it links: its
# include root (<build>/layers/<name>) holds links to just those folders, so an include of a
# higher layer's header fails to compile, whether the including file is a header or a source.
# SEES adds folders of code built outside the layers (generated or embedded data) that it may use.
# More holes are closed when the build checks the layers (tw_add_layer_checks): an include the
# include root does not govern (one that climbs out of its folder with "..", an absolute path, a
# macro), a file the compiler opened outside the folders the layer sees, however it was reached,
# and a header that no source of its own layer includes (it would never be compiled in its layer).
# The checks read every file of every sub-folder of the layer's folder, with RECURSE or without.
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
    tw_add_layer_part(${name} DIR ${ARG_DIR})
endfunction()

# tw_add_layer_part(target DIR folder)
# Puts the folder (a layer's, or a sub-folder of one whose files another target compiles) under the
# layer checks with the target's view: its files are read for includes, and its headers are
# compiled with the target's include directories, definitions and libraries. A sub-folder of a
# layer that is not a part of its own is checked with its layer.
function(tw_add_layer_part target)
    cmake_parse_arguments(ARG "" "DIR" "" ${ARGN})
    set_property(GLOBAL APPEND PROPERTY TW_LAYER_PARTS ${target})
    set_target_properties(${target} PROPERTIES TW_LAYER_DIR "${ARG_DIR}")
endfunction()

# tw_layer_files(out-var folder excluded-folders extension...)
# The files with those extensions ("*": any name) in the folder and all its sub-folders, except
# those in the excluded folders (the folders of other parts inside it).
function(tw_layer_files out dir excluded)
    set(patterns)
    foreach(extension IN LISTS ARGN)
        if(extension STREQUAL "*")
            list(APPEND patterns "${PROJECT_SOURCE_DIR}/${dir}/*")
        else()
            list(APPEND patterns "${PROJECT_SOURCE_DIR}/${dir}/*.${extension}")
        endif()
    endforeach()
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${patterns})
    set(kept)
    foreach(file IN LISTS found)
        set(keep TRUE)
        foreach(folder IN LISTS excluded)
            string(FIND "${file}" "${PROJECT_SOURCE_DIR}/${folder}/" at)
            if(at EQUAL 0)
                set(keep FALSE)
            endif()
        endforeach()
        if(keep)
            list(APPEND kept "${file}")
        endif()
    endforeach()
    set(${out} ${kept} PARENT_SCOPE)
endfunction()

# tw_add_layer_checks(): the target tw_layer_checks, part of every build, which fails
# - when a file of a layer, whatever its name ends with and in any of its sub-folders, includes a
#   path with ".." or an absolute path or a name made by a macro, or the folder holds a symbolic
#   link (cmake/CheckIncludes.cmake reads the files at build time, so an edit is checked without
#   configuring again);
# - when a header of a layer does not compile on its own in that layer's include root: each
#   header, in every sub-folder, gets a generated one-line source compiled with the include root,
#   definitions and libraries of the layer (or of the part its folder belongs to), so it sees
#   exactly what they see. A header whose own source beside it (Name.cpp for Name.h), compiled by
#   the part, opens with its include (cmake/IncludedFirst.cmake) is compiled on its own by that
#   source already: it needs no second compile (each costs seconds of parsing the framework's
#   headers). <build>/layer-checks/<part>.proven lists those headers with their sources, and the
#   include check fails when a source listed there no longer opens so, until the build is
#   configured again;
# - when the compiler, building the layer's sources and those generated sources, opened a file of
#   the source tree outside the folders of the layer's include root (cmake/CheckDependencies.cmake
#   reads the dependency files it wrote), whatever spelling or file led there.
# <build>/layer-checks/<part>/ holds the generated sources, one per header checked.
# Call it once every layer and part has all its libraries.
function(tw_add_layer_checks)
    get_property(parts GLOBAL PROPERTY TW_LAYER_PARTS)
    add_custom_target(tw_layer_checks ALL)
    foreach(name IN LISTS parts)
        get_target_property(dir ${name} TW_LAYER_DIR)
        # The folders of other parts inside this one are theirs.
        set(excluded)
        foreach(other IN LISTS parts)
            get_target_property(other_dir ${other} TW_LAYER_DIR)
            string(FIND "${other_dir}/" "${dir}/" at)
            if(at EQUAL 0 AND NOT other_dir STREQUAL dir)
                list(APPEND excluded "${other_dir}")
            endif()
        endforeach()
        tw_layer_files(headers "${dir}" "${excluded}" h hh hpp hxx)
        # Every file is read, whatever its name ends with: any of them may be included.
        tw_layer_files(files "${dir}" "${excluded}" "*")

        # The sources the part compiles itself, for the headers they compile first.
        get_target_property(part_sources ${name} SOURCES)
        get_target_property(part_source_dir ${name} SOURCE_DIR)
        set(compiled)
        foreach(source IN LISTS part_sources)
            if(NOT source MATCHES "^\\$<")
                get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${part_source_dir}")
                list(APPEND compiled "${source}")
            endif()
        endforeach()

        set(check_dir "${PROJECT_BINARY_DIR}/layer-checks/${name}")
        set(checks)
        set(proven "")
        foreach(header IN LISTS headers)
            file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${header}")
            string(REGEX REPLACE "\\.[^./]+$" ".cpp" own_source "${header}")
            if(own_source IN_LIST compiled)
                tw_included_first(first "${own_source}" "${relative}")
                if(first)
                    file(RELATIVE_PATH own_relative "${PROJECT_SOURCE_DIR}" "${own_source}")
                    string(APPEND proven "${relative}|${own_relative}\n")
                    continue()
                endif()
            endif()
            string(MAKE_C_IDENTIFIER "${relative}" id)
            set(check "${check_dir}/${id}.cpp")
            file(CONFIGURE OUTPUT "${check}" CONTENT "#include \"${relative}\"\n" @ONLY)
            list(APPEND checks "${check}")
        endforeach()
        set(proven_list "${PROJECT_BINARY_DIR}/layer-checks/${name}.proven")
        file(CONFIGURE OUTPUT "${proven_list}" CONTENT "${proven}" @ONLY)

        set(stamp "${PROJECT_BINARY_DIR}/layer-checks/${name}.includes")
        add_custom_command(OUTPUT "${stamp}"
            COMMAND "${CMAKE_COMMAND}" "-DROOT=${PROJECT_SOURCE_DIR}" "-DDIR=${dir}" "-DEXCLUDE=${excluded}"
                "-DPROVEN=${proven_list}" "-DSTAMP=${stamp}" -P "${TW_CHECK_INCLUDES_SCRIPT}"
            DEPENDS ${files} "${proven_list}" "${TW_CHECK_INCLUDES_SCRIPT}"
                "${TW_INCLUDED_FIRST_SCRIPT}"
            COMMENT "Checking the includes of ${dir}"
            VERBATIM)
        # The part compiles only once its includes passed, so the message says what is wrong.
        add_custom_target(${name}_includes DEPENDS "${stamp}")
        add_dependencies(${name} ${name}_includes)

        # A removed (or already compiled) header's check goes with it: the folder lists exactly what is checked.
        file(GLOB stale "${check_dir}/*.cpp")
        if(checks)
            list(REMOVE_ITEM stale ${checks})
        endif()
        if(stale)
            file(REMOVE ${stale})
        endif()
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
            # Generated headers the part's sources wait for (listed as its sources).
            add_dependencies(${name}_checks ${name})
        endif()
        add_dependencies(tw_layer_checks ${name}_checks)

        # What the compiler opened for the part's objects, read from its dependency files once
        # they are built (Ninja's log of them under Ninja). The Makefile generators run the
        # compiler in the target's own build folder, Ninja in the top one: relative names start
        # there.
        get_property(sees GLOBAL PROPERTY TW_INCLUDE_ROOT_DIRS_${name})
        if(NOT sees)
            set(sees "${dir}")
        endif()
        get_target_property(binary_dir ${name} BINARY_DIR)
        set(run_dir "${binary_dir}")
        set(ninja "")
        if(CMAKE_GENERATOR MATCHES "Ninja")
            set(run_dir "${CMAKE_BINARY_DIR}")
            set(ninja "-DNINJA=${CMAKE_MAKE_PROGRAM}")
        endif()
        set(object_dirs "${binary_dir}/CMakeFiles/${name}.dir")
        set(objects_built ${name})
        if(checks)
            string(APPEND object_dirs "|${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${name}_checks.dir")
            list(APPEND objects_built "$<TARGET_OBJECTS:${name}_checks>")
        endif()
        list(JOIN sees "|" sees)
        set(depends_stamp "${PROJECT_BINARY_DIR}/layer-checks/${name}.depends")
        add_custom_command(OUTPUT "${depends_stamp}"
            COMMAND "${CMAKE_COMMAND}" "-DROOT=${PROJECT_SOURCE_DIR}" "-DBUILD=${PROJECT_BINARY_DIR}"
                "-DRUN=${run_dir}" "-DPART=${name}" "-DOBJECTS=${object_dirs}" "-DSEES=${sees}"
                "-DSTAMP=${depends_stamp}" ${ninja} -P "${TW_CHECK_DEPENDENCIES_SCRIPT}"
            DEPENDS ${objects_built} "${TW_CHECK_DEPENDENCIES_SCRIPT}"
            COMMENT "Checking what the compiler opened for ${name}"
            VERBATIM)
        add_custom_target(${name}_depends DEPENDS "${depends_stamp}")
        add_dependencies(${name}_depends ${name}_checks)
        add_dependencies(tw_layer_checks ${name}_depends)
    endforeach()
endfunction()

# tw_make_include_root(out-var name folder...)
# Makes <build>/layers/<name> hold a link to each named source folder at its own relative path
# (editor/widgets links as editor/widgets), and nothing else. A target whose root is named after it
# is checked against those folders (tw_add_layer_checks).
function(tw_make_include_root out name)
    set(root "${PROJECT_BINARY_DIR}/layers/${name}")
    # The folders the target sees, for the layer checks.
    set_property(GLOBAL PROPERTY TW_INCLUDE_ROOT_DIRS_${name} "${ARGN}")
    file(REMOVE_RECURSE "${root}")
    foreach(dir IN LISTS ARGN)
        get_filename_component(parent "${root}/${dir}" DIRECTORY)
        file(MAKE_DIRECTORY "${parent}")
        file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${dir}" "${root}/${dir}" SYMBOLIC)
    endforeach()
    set(${out} "${root}" PARENT_SCOPE)
endfunction()
