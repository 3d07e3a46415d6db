# cmake -DBUILD=<the build folder> -P PresetPartsTest.cmake
# Fails unless each part of the preset layer sees exactly the preset folders below it: the picture
# code neither the library nor the exchange, the library not the exchange, the exchange not the
# manager. Read from the include roots the build made (<build>/layers/<target>), which decide what
# a part's files can include.
cmake_policy(VERSION 3.22)
set(parts
    "tw_presets_pictures|pictures"
    "tw_presets_library|library,pictures"
    "tw_presets_exchange|exchange,library,pictures"
    "tw_presets|manager,exchange,library,pictures")
set(folders manager exchange library pictures)
set(failures)
foreach(entry IN LISTS parts)
    string(REGEX REPLACE "[|,]" ";" fields "${entry}")
    list(GET fields 0 target)
    list(SUBLIST fields 1 -1 seen)
    set(root "${BUILD}/layers/${target}")
    if(NOT IS_DIRECTORY "${root}")
        list(APPEND failures "${target}: no include root at ${root}")
        continue()
    endif()
    foreach(folder IN LISTS folders)
        list(FIND seen "${folder}" expected)
        if(EXISTS "${root}/presets/${folder}")
            set(found TRUE)
        else()
            set(found FALSE)
        endif()
        if(expected EQUAL -1 AND found)
            list(APPEND failures "${target} sees presets/${folder}")
        elseif(NOT expected EQUAL -1 AND NOT found)
            list(APPEND failures "${target} does not see presets/${folder}")
        endif()
    endforeach()
endforeach()
if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "The preset layer's parts see the wrong folders:\n  ${text}")
endif()
message(STATUS "Each part of the preset layer sees only itself and the parts below it")
