#include "nodes/ZeroPages.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace tw
{

namespace
{
// The whole pages inside [memory, memory + bytes).
bool wholePages (void* memory, std::size_t bytes, std::uintptr_t& first, std::uintptr_t& end) noexcept
{
    constexpr std::uintptr_t kPage = ZeroPages::kPageBytes;
    first = (reinterpret_cast<std::uintptr_t> (memory) + kPage - 1) & ~(kPage - 1);
    end = (reinterpret_cast<std::uintptr_t> (memory) + bytes) & ~(kPage - 1);
    return memory != nullptr && end > first;
}
} // namespace

void* ZeroPages::allocate (std::size_t bytes)
{
#if defined(__unix__) || defined(__APPLE__)
    // A private anonymous mapping reads as zeros; a page costs memory once it is written.
    void* memory = mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw std::bad_alloc();
    keepOutOfChildren (memory, bytes);
#if defined(MADV_NOHUGEPAGE)
    // Where the system makes huge pages of any large mapping, one written byte would make 2 MiB
    // resident.
    madvise (memory, bytes, MADV_NOHUGEPAGE);
#endif
    return memory;
#else
    void* memory = std::calloc (bytes, 1);
    if (memory == nullptr)
        throw std::bad_alloc();
    return memory;
#endif
}

void ZeroPages::release (void* memory, std::size_t bytes) noexcept
{
    if (memory == nullptr)
        return;
#if defined(__unix__) || defined(__APPLE__)
    munmap (memory, bytes);
#else
    (void)bytes;
    std::free (memory);
#endif
}

void ZeroPages::makeResident (void* memory, std::size_t bytes) noexcept
{
    if (memory == nullptr || bytes == 0)
        return;
    constexpr std::uintptr_t kPage = kPageBytes;
    const auto first = reinterpret_cast<std::uintptr_t> (memory) & ~(kPage - 1);
    const auto end = reinterpret_cast<std::uintptr_t> (memory) + bytes;
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // The system fills in the pages as a write would, in one call.
    madvise (reinterpret_cast<void*> (first), end - first, MADV_POPULATE_WRITE);
#endif
    // Then a write from the processor to each page, an atomic addition of 0 to one byte (a write
    // that changes nothing, whoever else writes the byte meanwhile). Under a hypervisor a page the
    // guest system filled in may still lack the host's memory behind it: the first write to it
    // then traps to the host, unseen by the guest's fault counts, several microseconds a page
    // (seen: the first rendering into freshly prepared tables ran ten times its cost).
    //
    // Another thread may write the same byte meanwhile (a wave the host's automation brings into use
    // on the audio thread while the editor makes its memory resident): an atomic read-modify-write
    // loses no store of another thread, whatever the processor, but ThreadSanitizer takes any mix of
    // atomic and plain accesses to one byte for a race, so it is told to look away from these.
#if defined(__SANITIZE_THREAD__)
    __tsan_ignore_thread_begin();
#endif
    for (auto page = std::max (first, reinterpret_cast<std::uintptr_t> (memory)); page < end;
         page = (page & ~(kPage - 1)) + kPage)
        std::atomic_ref<unsigned char> (*reinterpret_cast<unsigned char*> (page))
            .fetch_add (0, std::memory_order_relaxed);
#if defined(__SANITIZE_THREAD__)
    __tsan_ignore_thread_end();
#endif
}

void ZeroPages::returnPages (void* memory, std::size_t bytes) noexcept
{
    std::uintptr_t first = 0, end = 0;
    if (!wholePages (memory, bytes, first, end))
        return;
#if defined(__linux__)
    madvise (reinterpret_cast<void*> (first), end - first, MADV_DONTNEED);
#endif
}

void ZeroPages::keepOutOfChildren (void* memory, std::size_t bytes) noexcept
{
    std::uintptr_t first = 0, end = 0;
    if (!wholePages (memory, bytes, first, end))
        return;
#if defined(__linux__) && defined(MADV_DONTFORK)
    madvise (reinterpret_cast<void*> (first), end - first, MADV_DONTFORK);
#endif
}

} // namespace tw
