#pragma once

#include <cstddef>

namespace tw
{

// Memory that reads as zeros and is resident only where it has been written: whole pages taken
// straight from the system. The heap gives no such promise (a block it hands out again, or one
// cut from memory it already holds, is cleared by writing every byte of it), so large tables that
// most instances never fill come from here.
//
// The pages are the audio thread's: they stay out of every child process the host starts. After a
// fork every page the parent had written becomes copy-on-write, so the next write to it faults,
// on whichever thread writes it, for as long as the page was shared (a host starting a tool, or the
// framework starting one from the host's process); pages kept out of the child are never shared.
// A child that runs on without starting another program must not touch them (it finds nothing
// there), which no plug-in code does. They are also kept from huge pages, so that what is resident
// is what was written, page by page.
struct ZeroPages
{
    static constexpr std::size_t kPageBytes = 4096;

    // Throws std::bad_alloc when the system has no memory to give.
    static void* allocate (std::size_t bytes);
    // `bytes` as given to allocate.
    static void release (void* memory, std::size_t bytes) noexcept;
    // Makes every page of any memory range resident and writable, leaving its contents as they
    // are, so that the thread which later writes or reads it never waits for the system to
    // provide a page. Safe while other threads use the memory.
    static void makeResident (void* memory, std::size_t bytes) noexcept;
    // Gives the whole pages of a range of allocated memory back to the system: they read as zeros
    // and cost nothing until written again. Never while another thread may write or read them.
    static void returnPages (void* memory, std::size_t bytes) noexcept;
    // Keeps the whole pages of a range out of child processes (see above).
    static void keepOutOfChildren (void* memory, std::size_t bytes) noexcept;
};

} // namespace tw
