# cmake -DROOT=<source root> -DBUILD=<build folder> -DRUN=<folder the compiler ran in>
#       -DPART=<target> -DOBJECTS=<folder>|<folder>... -DSEES=<folder>|<folder>... -DSTAMP=<file>
#       -P CheckDependencies.cmake
# Reads the dependency files the compiler wrote for the part's objects (its sources, and the
# generated source of each of its headers) in the OBJECTS folders, and fails when a file it opened
# lies in the source tree outside the folders the part sees (SEES, relative to ROOT). This is what
# the preprocessor meant, whatever the spelling of the include, the name of the file holding it or
# the way it was reached. Files outside the source tree (the system's and the framework's headers)
# and files generated in the build folder are not the layers' to govern. Writes STAMP when every
# file passes.
cmake_policy(VERSION 3.22)
string(REPLACE "|" ";" objects "${OBJECTS}")
string(REPLACE "|" ";" sees "${SEES}")

# Regular-expression forms of the two roots, for one filter a dependency file.
string(REGEX REPLACE "([][+.*?()^$|\\\\])" "\\\\\\1" root_pattern "${ROOT}")
string(REGEX REPLACE "([][+.*?()^$|\\\\])" "\\\\\\1" build_pattern "${BUILD}")

set(depfiles)
foreach(folder IN LISTS objects)
    file(GLOB_RECURSE found "${folder}/*.d")
    list(APPEND depfiles ${found})
endforeach()

set(offences "")
set(read 0)
foreach(depfile IN LISTS depfiles)
    file(READ "${depfile}" text)
    string(REGEX REPLACE "\\\\\r?\n" " " text "${text}")
    # "target: source dependency..." with a space in a name written "\ ".
    string(FIND "${text}" ": " colon)
    if(colon EQUAL -1)
        continue()
    endif()
    math(EXPR colon "${colon} + 2")
    string(SUBSTRING "${text}" ${colon} -1 text)
    string(REPLACE "\\ " "\n" text "${text}")
    string(REGEX MATCHALL "[^ \t\r\n]+(\n[^ \t\r\n]+)*" names "${text}")
    list(TRANSFORM names REPLACE "\n" " ")
    list(LENGTH names count)
    if(count EQUAL 0)
        continue()
    endif()
    list(GET names 0 source)
    if(NOT IS_ABSOLUTE "${source}")
        set(source "${RUN}/${source}")
    endif()
    # An object whose source is gone (a removed file, a removed header's check) is stale.
    if(NOT EXISTS "${source}")
        continue()
    endif()
    math(EXPR read "${read} + 1")
    # The header a generated check compiles names the check.
    set(source_name "")
    string(FIND "${source}" "${BUILD}/layer-checks/" at)
    if(at EQUAL 0)
        file(STRINGS "${source}" line LIMIT_COUNT 1 REGEX "^#include \"")
        string(REGEX REPLACE "^#include \"([^\"]*)\".*" "\\1" source_name "${line}")
    else()
        file(RELATIVE_PATH source_name "${ROOT}" "${source}")
    endif()

    list(FILTER names INCLUDE REGEX "^([^/]|${root_pattern}/|${build_pattern}/)")
    foreach(name IN LISTS names)
        if(NOT IS_ABSOLUTE "${name}")
            set(name "${RUN}/${name}")
        endif()
        file(REAL_PATH "${name}" real)
        string(FIND "${real}/" "${BUILD}/" in_build)
        string(FIND "${real}/" "${ROOT}/" in_source)
        if(in_build EQUAL 0 OR NOT in_source EQUAL 0)
            continue()
        endif()
        set(seen FALSE)
        foreach(folder IN LISTS sees)
            string(FIND "${real}/" "${ROOT}/${folder}/" at)
            if(at EQUAL 0)
                set(seen TRUE)
                break()
            endif()
        endforeach()
        if(NOT seen)
            file(RELATIVE_PATH relative "${ROOT}" "${real}")
            string(APPEND offences "  ${source_name}: includes ${relative}\n")
        endif()
    endforeach()
endforeach()

if(read EQUAL 0)
    message(FATAL_ERROR "No dependency file of ${PART} was found in ${OBJECTS}: the compiler's list of "
        "what each source includes is what this check reads.")
endif()
if(offences)
    list(JOIN sees ", " seen)
    message(FATAL_ERROR "${PART} compiles files outside the folders it sees (${seen}):\n${offences}")
endif()
file(TOUCH "${STAMP}")
