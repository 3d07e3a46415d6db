# Sources generated at build time. Include after the product layers are defined.
#
# kDefaultPresetHash (common/ProductConstants.cpp) is the preset hash of the built-in start
# program. tw_common sits below tw_core, where that program lives, so the generator cannot link
# the layers: it compiles the few sources it needs (the built-in programs, the state format, the
# parameter layout and the base64url codec) and links only JUCE. Its output is a header in the
# build tree that only tw_common reads.

set(TW_GENERATED_INCLUDE_DIR "${PROJECT_BINARY_DIR}/generated_include")
set(TW_DEFAULT_PRESET_HASH_HEADER "${TW_GENERATED_INCLUDE_DIR}/tw_generated/DefaultPresetHash.h")

add_executable(tw_default_preset_hash
    "${PROJECT_SOURCE_DIR}/tools/DefaultPresetHash.cpp"
    "${PROJECT_SOURCE_DIR}/core/state/BuiltInPrograms.cpp"
    "${PROJECT_SOURCE_DIR}/core/state/ProgramState.cpp"
    "${PROJECT_SOURCE_DIR}/nodes/ParameterLayout.cpp"
    "${PROJECT_SOURCE_DIR}/common/TextAlphabets.cpp")
target_include_directories(tw_default_preset_hash PRIVATE "${PROJECT_SOURCE_DIR}")
target_link_libraries(tw_default_preset_hash PRIVATE tw_juce tw_exact_fp tw_warning_flags)

add_custom_command(
    OUTPUT "${TW_DEFAULT_PRESET_HASH_HEADER}"
    COMMAND tw_default_preset_hash "${TW_DEFAULT_PRESET_HASH_HEADER}"
    DEPENDS tw_default_preset_hash
    COMMENT "Hashing the start program for kDefaultPresetHash"
    VERBATIM)

# Listing the header as a source of tw_common makes it exist before ProductConstants.cpp compiles
# and makes that file recompile whenever the start program changes.
target_sources(tw_common PRIVATE "${TW_DEFAULT_PRESET_HASH_HEADER}")
target_include_directories(tw_common PRIVATE "${TW_GENERATED_INCLUDE_DIR}")
