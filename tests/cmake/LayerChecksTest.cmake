# cmake -DSOURCE=<project root> -DWORK=<scratch folder> -DCASE=<case> -DGENERATOR=<generator>
#       -DMAKE_PROGRAM=<program> -DCXX=<compiler> -P LayerChecksTest.cmake
# Builds the layer checks of the project (cmake/ProjectTargets.cmake, cmake/CheckIncludes.cmake)
# over a small tree of three layers, with one bad file added, and fails unless the checks refuse
# it, naming the file and, for an include they read, what is wrong with it. The case "clean" adds
# nothing and must pass, with every header of every folder compiled on its own in the part its
# folder belongs to: by a compiled check, or by its own source, which opens with its include. A
# text starting "@AFTER@ " is written once the tree is configured, as an edit made since.
#
# The tree: low (no sub-folders compiled) <- high (compiled with its sub-folders) <- top; top/part
# is compiled by a target of its own that sees low and itself only, as the product's factory code
# sees the preset layer and below.

cmake_policy(VERSION 3.22)
include("${CMAKE_CURRENT_LIST_DIR}/LayerCheckCases.cmake")

set(found FALSE)
foreach(entry IN LISTS cases)
    string(REPLACE "|" ";" fields "${entry}")
    list(LENGTH fields count)
    while(count LESS 4)
        list(APPEND fields "")
        math(EXPR count "${count} + 1")
    endwhile()
    list(GET fields 0 name)
    if(name STREQUAL CASE)
        list(GET fields 1 bad_file)
        list(GET fields 2 bad_text)
        list(GET fields 3 expected)
        set(found TRUE)
    endif()
endforeach()
if(NOT found)
    message(FATAL_ERROR "no case named \"${CASE}\"")
endif()

set(fixture "${WORK}/${CASE}")
file(REMOVE_RECURSE "${fixture}")
set(tree "${fixture}/source")

function(put path text)
    string(REPLACE "@NL@" "\n" text "${text}")
    string(REPLACE "@FIXTURE@" "${tree}" text "${text}")
    file(WRITE "${tree}/${path}" "${text}\n")
endfunction()

put(CMakeLists.txt "cmake_minimum_required(VERSION 3.22)
project(LayerChecksFixture CXX)
include(\"${SOURCE}/cmake/ProjectTargets.cmake\")
tw_add_layer(fx_low DIR low)
tw_add_layer(fx_high DIR high RECURSE LINKS fx_low)
tw_add_layer(fx_top DIR top LINKS fx_high)
add_library(fx_part STATIC top/part/Part.cpp)
tw_make_include_root(part_root fx_part low top/part)
target_include_directories(fx_part PUBLIC \"\${part_root}\")
target_link_libraries(fx_part PUBLIC fx_low)
tw_add_layer_part(fx_part DIR top/part)
tw_add_layer_checks()")
put(low/Low.h "#pragma once@NL@inline int low() { return 1; }")
put(low/Low.cpp "#include \"low/Low.h\"@NL@int lowTwice() { return 2 * low(); }")
put(low/sub/Sub.h "#pragma once@NL@#include \"low/Low.h\"@NL@inline int lowSub() { return low(); }")
put(high/High.h "#pragma once@NL@#include \"low/Low.h\"@NL@inline int high() { return low() + 1; }")
put(high/High.cpp "#include \"high/High.h\"@NL@int highTwice() { return 2 * high(); }")
put(high/inner/Inner.h "#pragma once@NL@#include \"high/High.h\"@NL@inline int inner() { return high(); }")
put(high/inner/Inner.cpp "#include \"high/inner/Inner.h\"@NL@int innerTwice() { return 2 * inner(); }")
put(top/Top.h "#pragma once@NL@#include \"high/High.h\"@NL@inline int top() { return high() + 1; }")
put(top/Top.cpp "#include \"top/Top.h\"@NL@int topTwice() { return 2 * top(); }")
put(top/sub/Sub.h "#pragma once@NL@#include \"top/Top.h\"@NL@inline int topSub() { return top(); }")
put(top/part/Part.h "#pragma once@NL@#include \"low/Low.h\"@NL@inline int part() { return low(); }")
put(top/part/Part.cpp "#include \"top/part/Part.h\"@NL@int partTwice() { return 2 * part(); }")
if(bad_text MATCHES "^@LINK@ (.*)$")
    get_filename_component(parent "${tree}/${bad_file}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${CMAKE_MATCH_1}" "${tree}/${bad_file}" SYMBOLIC)
elseif(bad_file AND NOT bad_text MATCHES "^@AFTER@ ")
    put("${bad_file}" "${bad_text}")
endif()
string(REPLACE "@FIXTURE@" "${tree}" expected "${expected}")

execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${tree}" -B "${fixture}/build" -G "${GENERATOR}"
        "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" "-DCMAKE_CXX_COMPILER=${CXX}"
    RESULT_VARIABLE configured OUTPUT_VARIABLE configure_output ERROR_VARIABLE configure_output)
if(NOT configured EQUAL 0)
    message(FATAL_ERROR "the fixture does not configure:\n${configure_output}")
endif()
if(bad_text MATCHES "^@AFTER@ (.*)$")
    put("${bad_file}" "${CMAKE_MATCH_1}")
endif()
execute_process(
    COMMAND "${CMAKE_COMMAND}" --build "${fixture}/build" --target tw_layer_checks
    RESULT_VARIABLE built OUTPUT_VARIABLE output ERROR_VARIABLE output)

if(NOT bad_file)
    if(NOT built EQUAL 0)
        message(FATAL_ERROR "the layer checks refuse a clean tree:\n${output}")
    endif()
    # Every header, each compiled in the part its folder belongs to: those with no source of their
    # own by a check, the others by their source.
    set(wanted fx_low/low_sub_Sub_h fx_top/top_sub_Sub_h)
    set(wanted_first
        "fx_low:low/Low.h|low/Low.cpp" "fx_high:high/High.h|high/High.cpp"
        "fx_high:high/inner/Inner.h|high/inner/Inner.cpp" "fx_top:top/Top.h|top/Top.cpp"
        "fx_part:top/part/Part.h|top/part/Part.cpp")
    set(first)
    foreach(part fx_low fx_high fx_top fx_part)
        file(STRINGS "${fixture}/build/layer-checks/${part}.proven" entries)
        foreach(entry IN LISTS entries)
            list(APPEND first "${part}:${entry}")
        endforeach()
    endforeach()
    list(SORT first)
    list(SORT wanted_first)
    if(NOT first STREQUAL wanted_first)
        message(FATAL_ERROR "compiled first by their sources: ${first}\nwanted: ${wanted_first}")
    endif()
    file(GLOB_RECURSE generated RELATIVE "${fixture}/build/layer-checks" "${fixture}/build/layer-checks/*.cpp")
    string(REPLACE ".cpp" "" generated "${generated}")
    list(SORT generated)
    list(SORT wanted)
    if(NOT generated STREQUAL wanted)
        message(FATAL_ERROR "checked: ${generated}\nwanted: ${wanted}")
    endif()
    file(GLOB_RECURSE objects "${fixture}/build/*.o")
    foreach(check IN LISTS wanted)
        string(FIND "${objects}" "layer-checks/${check}.cpp.o" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "${check} was not compiled:\n${output}")
        endif()
    endforeach()
    file(REMOVE_RECURSE "${fixture}")
    return()
endif()

if(built EQUAL 0)
    message(FATAL_ERROR "the layer checks let ${bad_file} through:\n${output}")
endif()
string(FIND "${output}" "${expected}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "the layer checks failed without naming \"${expected}\":\n${output}")
endif()
file(REMOVE_RECURSE "${fixture}")
