# cmake -DROOT=<source root> -DDIR=<layer folder> -DRECURSE=<bool> -DSTAMP=<file> -P CheckIncludes.cmake
# Fails when a file of the layer includes a path with "..": the compiler looks next to the
# including file first, so such an include would reach a folder the layer's include root hides.
# Writes STAMP when every file passes.
if(RECURSE)
    file(GLOB_RECURSE files "${ROOT}/${DIR}/*.h" "${ROOT}/${DIR}/*.cpp")
else()
    file(GLOB files "${ROOT}/${DIR}/*.h" "${ROOT}/${DIR}/*.cpp")
endif()
set(offences "")
foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\.[/\\\\]")
    foreach(line IN LISTS lines)
        file(RELATIVE_PATH relative "${ROOT}" "${file}")
        string(STRIP "${line}" line)
        string(APPEND offences "  ${relative}: ${line}\n")
    endforeach()
endforeach()
if(offences)
    message(FATAL_ERROR "Includes must name a path from the layer's include root, never climb out "
        "of a folder with \"..\":\n${offences}")
endif()
file(TOUCH "${STAMP}")
