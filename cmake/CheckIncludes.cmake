# cmake -DROOT=<source root> -DDIR=<folder> [-DEXCLUDE=<folder>;...] -DSTAMP=<file> -P CheckIncludes.cmake
# Reads every C and C++ file in the folder and in all its sub-folders, except those under the
# EXCLUDE folders (the folders of other targets, read on their own), and fails when one of them
# includes a file in a way the include root of its layer does not govern:
# - a path with "..": the compiler looks next to the including file first, so such an include
#   would reach a folder the layer's include root hides;
# - an absolute path: it names the file wherever it lies;
# - a name made by a macro: the check cannot read where it leads.
# The same holds for #include_next and #import. A symbolic link in the folder is refused too: an
# include through it would leave the folder without "..". Writes STAMP when every file passes.
cmake_policy(VERSION 3.22)
set(extensions c cc cpp cxx h hh hpp hxx inl ipp tpp)
set(patterns)
foreach(extension IN LISTS extensions)
    list(APPEND patterns "${ROOT}/${DIR}/*.${extension}")
endforeach()
file(GLOB_RECURSE files ${patterns})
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
foreach(file IN LISTS files)
    tw_excluded(excluded "${file}")
    if(excluded)
        continue()
    endif()
    file(STRINGS "${file}" lines REGEX "${directive}([^A-Za-z0-9_]|$)")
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
file(TOUCH "${STAMP}")
