#pragma once

#include <cstddef>

namespace tw
{

// Memory that reads as zeros and is resident only where it has been written: whole pages taken
// straight from the system. The heap gives no such promise (a block it hands out again, or one
// cut from memory it already holds, is cleared by writing every byte of it), so large tables that
// most instances never fill come from here.
struct ZeroPages
{
    // Throws std::bad_alloc when the system has no memory to give.
    static void* allocate (std::size_t bytes);
    // `bytes` as given to allocate.
    static void release (void* memory, std::size_t bytes) noexcept;
    // Makes every page of any memory range resident and writable, leaving its contents as they
    // are, so that the thread which later writes or reads it never waits for the system to
    // provide a page. Safe while other threads use the memory.
    static void makeResident (void* memory, std::size_t bytes) noexcept;
};

} // namespace tw
