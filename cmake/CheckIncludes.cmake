# cmake -DROOT=<source root> -DDIR=<folder> [-DEXCLUDE=<folder>;...] [-DPROVEN=<file>] -DSTAMP=<file>
#       -P CheckIncludes.cmake
# Reads every file in the folder and in all its sub-folders, whatever its name ends with (a file
# any source includes is compiled into the layer), except those under the EXCLUDE folders (the
# folders of other targets, read on their own), and fails when one of them includes a file in a
# way the include root of its layer does not govern:
# - a path with "..": the compiler looks next to the including file first, so such an include
#   would reach a folder the layer's include root hides;
# - an absolute path: it names the file wherever it lies;
# - a name made by a macro: the check cannot read where it leads.
# The same holds for #include_next and #import. A directive is read as the compiler reads it: lines
# joined at a backslash before their end, comments taken out, and "%:" read as "#". A symbolic link
# in the folder is refused too: an include through it would leave the folder without "..". Writes
# STAMP when every file passes. What the compiler itself opened is checked after the layer compiles
# (CheckDependencies.cmake).
# PROVEN lists headers (`header|source`, a line each) that get no check of their own because their
# source opens with their include (IncludedFirst.cmake): the check fails when one no longer does,
# until the build is configured again and checks the header on its own.
cmake_policy(VERSION 3.22)
include("${CMAKE_CURRENT_LIST_DIR}/IncludedFirst.cmake")
file(GLOB_RECURSE files "${ROOT}/${DIR}/*")
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${ROOT}/${DIR}/*")

# Whether path lies in one of the EXCLUDE folders.
function(tw_excluded out path)
    set(excluded FALSE)
    foreach(folder IN LISTS EXCLUDE)
        string(FIND "${path}/" "${ROOT}/${folder}/" at)
        if(at EQUAL 0)
            set(excluded TRUE)
        endif()
    endforeach()
    set(${out} ${excluded} PARENT_SCOPE)
endfunction()

set(offences "")
foreach(entry IN LISTS entries)
    tw_excluded(excluded "${entry}")
    if(NOT excluded AND IS_SYMLINK "${entry}")
        file(RELATIVE_PATH relative "${ROOT}" "${entry}")
        string(APPEND offences "  ${relative}: a symbolic link\n")
    endif()
endforeach()

set(directive "^[ \t]*#[ \t]*(include_next|include|import)")

# tw_directives(out-var file): the file's include directives as the compiler reads them, each
# with its spaces made single. A backslash at a line's end joins it to the next line, a
# comment counts as one space and "%:" is "#": each could hide a directive from a plain reading.
# A comment is found without regard to string literals, so a "/*" inside one hides what follows
# from this reading alone; the compiler's own dependencies catch what such a file includes.
function(tw_directives out file)
    file(READ "${file}" text)
    # Characters that would split or bracket a CMake list.
    string(REPLACE ";" "," text "${text}")
    string(REPLACE "[" "(" text "${text}")
    string(REPLACE "]" ")" text "${text}")
    string(REGEX REPLACE "\\\\[ \t]*\r?\n" "" text "${text}")
    string(REGEX REPLACE "/\\*[^*]*\\*+([^*/][^*]*\\*+)*/" " " text "${text}")
    string(REGEX REPLACE "//[^\n]*" "" text "${text}")
    string(REPLACE "%:" "#" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    list(FILTER lines INCLUDE REGEX "${directive}([^A-Za-z0-9_]|$)")
    list(TRANSFORM lines STRIP)
    list(TRANSFORM lines REPLACE "[ \t\r]+" " ")
    list(TRANSFORM lines REPLACE "^# " "#")
    set(${out} "${lines}" PARENT_SCOPE)
endfunction()

foreach(file IN LISTS files)
    tw_excluded(excluded "${file}")
    if(excluded)
        continue()
    endif()
    tw_directives(lines "${file}")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "${directive}[ \t]*" "" target "${line}")
        set(fault "")
        set(name "")
        if(target MATCHES "^\"([^\"]*)\"")
            set(name "${CMAKE_MATCH_1}")
        elseif(target MATCHES "^<([^>]*)>")
            set(name "${CMAKE_MATCH_1}")
        else()
            set(fault "a name made by a macro")
        endif()
        if(name MATCHES "(^|[/\\\\])\\.\\.([/\\\\]|$)")
            set(fault "climbs out with \"..\"")
        elseif(name MATCHES "^[/\\\\]")
            set(fault "an absolute path")
        endif()
        if(fault)
            file(RELATIVE_PATH relative "${ROOT}" "${file}")
            string(STRIP "${line}" line)
            string(APPEND offences "  ${relative}: ${line} (${fault})\n")
        endif()
    endforeach()
endforeach()
if(offences)
    message(FATAL_ERROR "Includes must name a path from the layer's include root: never climb out of "
        "a folder with \"..\", never an absolute path or a macro, never through a symbolic link:\n"
        "${offences}")
endif()

if(PROVEN AND EXISTS "${PROVEN}")
    file(STRINGS "${PROVEN}" proven)
    set(unproven "")
    foreach(entry IN LISTS proven)
        string(REPLACE "|" ";" entry "${entry}")
        list(GET entry 0 header)
        list(GET entry 1 source)
        tw_included_first(first "${ROOT}/${source}" "${header}")
        if(NOT first)
            string(APPEND unproven "  ${source} (for ${header})\n")
        endif()
    endforeach()
    if(unproven)
        message(FATAL_ERROR "These sources no longer open with the include of their header, which is "
            "therefore compiled on its own nowhere: configure the build again to check it alone:\n"
            "${unproven}")
    endif()
endif()
file(TOUCH "${STAMP}")
