#include "nodes/ZeroPages.h"

#include <cstdlib>
#include <new>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#endif

namespace tw
{

void* ZeroPages::allocate (std::size_t bytes)
{
#if defined(__unix__) || defined(__APPLE__)
    // A private anonymous mapping reads as zeros; a page costs memory once it is written.
    void* memory = mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw std::bad_alloc();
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

} // namespace tw
