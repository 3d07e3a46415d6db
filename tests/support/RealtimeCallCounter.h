#pragma once

#include <string>

namespace tw::test
{

// Counts the calls that a real-time thread must never make, made by the calling thread while a
// ScopedRealtimeCallCounter lives:
// - heap calls: malloc, calloc, realloc, reallocarray, free (of a non-null pointer), memalign,
//   aligned_alloc, posix_memalign, valloc, pvalloc, and operator new and delete, which reach them.
//   Framework containers allocate through malloc and realloc, which a counter of operator new
//   alone never sees;
// - blocking calls: locking a mutex or read-write lock (trying one is allowed), waiting on a
//   condition variable or semaphore, sleeping, yielding, joining a thread.
// The test executables that link RealtimeCallCounter.cpp replace these functions with counting
// ones that forward to the C library. Under AddressSanitizer and ThreadSanitizer the sanitizer
// owns them: nothing is replaced and isAvailable() is false.
// Code addresses, lowest included: a counter given one counts only the calls made while code in
// that range is on the calling thread's stack. An empty range counts every call.
struct CodeRange
{
    const char* begin = nullptr;
    const char* end = nullptr;
};

class ScopedRealtimeCallCounter
{
public:
    // The code of the loaded library whose file path ends with fileName; empty when none is loaded.
    static CodeRange codeOfLibrary (const std::string& fileName);

    explicit ScopedRealtimeCallCounter (CodeRange onlyFrom = {});
    ~ScopedRealtimeCallCounter();

    ScopedRealtimeCallCounter (const ScopedRealtimeCallCounter&) = delete;
    ScopedRealtimeCallCounter& operator= (const ScopedRealtimeCallCounter&) = delete;

    int heapCalls() const noexcept;
    int blockingCalls() const noexcept;
    int count() const noexcept { return heapCalls() + blockingCalls(); }
    // Stops counting early (the destructor stops it too).
    void stop() noexcept;
    // The first heap calls and the first blocking calls, with the code that made them, for a
    // failure message.
    std::string describeFirstCalls() const;
    // The first heap calls by kind and size alone ("malloc of 8 bytes, free"), for comparing.
    std::string listFirstHeapCalls() const;

    static bool isAvailable() noexcept;
};

} // namespace tw::test
