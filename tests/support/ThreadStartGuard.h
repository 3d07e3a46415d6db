#pragma once

namespace tw::test
{

// The ThreadSanitizer stage of CI runs the tests labelled "concurrent": those whose full name
// ("Suite.Test") contains kConcurrentTestMark (tests/CMakeLists.txt labels them by that pattern).
// So that no multi-threaded test escapes it, the guard counts the threads each test starts from
// this executable's code (directly, through std::thread or the framework's Thread; threads that a
// loaded plug-in starts for itself do not count) and fails the test process when a test whose
// name lacks the mark started one. An executable that never runs under ThreadSanitizer may allow
// it by setting TW_THREADS_WITHOUT_CONCURRENT_MARK=1 in its tests' environment. Under the
// sanitizers, which own thread creation, the guard does nothing.
inline constexpr const char* kConcurrentTestMark = "Concurren";

// The one thread of the product's own that every test showing an editor starts: the preset
// library's opening (the library is never opened on the message thread). It does not count; the
// tests made for it carry the mark and run it under ThreadSanitizer.
inline constexpr const char* kUncountedThreadName = "Preset library opener";
// Nor does the one thread per process that keeps the prepared processors' waves' memory (it sleeps
// until an audio thread asks for pages); the tests made for it carry the mark.
inline constexpr const char* kUncountedWaveThreadName = "Wave memory keeper";

void installThreadStartGuard();
bool threadStartGuardFailed();

} // namespace tw::test
