# tw_included_first(out-var source header)
# Whether the source's first line of code is `#include "<header>"`, with header a path from the
# source root: before it only blank lines and // comments (none ending in a backslash, which would
# join the next line to the comment). Compiling such a source compiles the header on its own with
# the source's include root and definitions, before anything else: all a layer check of the header
# would do. Anything else (a block comment, a definition, another spelling of the path) is not
# read as such a source: the header is then checked on its own.
function(tw_included_first out source header)
    set(${out} FALSE PARENT_SCOPE)
    if(NOT EXISTS "${source}")
        return()
    endif()
    file(READ "${source}" text)
    # Characters that would bracket or split a CMake list, and the regular expression's own.
    string(REPLACE ";" "," text "${text}")
    string(REPLACE "[" "(" text "${text}")
    string(REPLACE "]" ")" text "${text}")
    string(REGEX MATCH "^(([ \t]*|[ \t]*//([^\n]*[^\\\n])?)\r?\n)*#include \"[^\"\n]*\"\r?\n" opening "${text}")
    if(opening MATCHES "#include \"([^\"\n]*)\"\r?\n$" AND CMAKE_MATCH_1 STREQUAL header)
        set(${out} TRUE PARENT_SCOPE)
    endif()
endfunction()
