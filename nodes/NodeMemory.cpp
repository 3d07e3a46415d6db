#include "nodes/NodeMemory.h"

#include "nodes/ZeroPages.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define TW_NODE_MEMORY_CHECKED 1
#else
#define TW_NODE_MEMORY_CHECKED 0
#endif

namespace tw
{

namespace
{
struct Mapping
{
    std::size_t bytes = 0; // the mapping's length
    std::size_t used = 0;  // where the next object may start (shared chunks)
    std::size_t live = 0;  // objects not yet released
    bool shared = false;
    bool heldByScope = false; // a scope cuts objects from it: it stays, even empty
};

struct Pool
{
    std::map<std::uintptr_t, Mapping> mappings; // by their first address
    std::uintptr_t current = 0;                 // the shared chunk objects are cut from, or 0
    std::size_t mapped = 0;
#if TW_NODE_MEMORY_CHECKED
    std::map<std::uintptr_t, std::size_t> objectBytes; // to mark released objects unaddressable
#endif
};

// The pool exists while any of its memory does: made by the first allocation, deleted with its last
// mapping, so a plug-in unloaded after its last processor leaves nothing behind. The lock has no
// destructor that matters, so a processor destroyed during the process's exit, after the static
// destructors, still finds it.
std::mutex poolLock;
Pool* pool = nullptr;

#if TW_NODE_MEMORY_CHECKED
// Unused space between objects stays unaddressable, so a write past an object's end is caught.
constexpr std::size_t kGuardBytes = 32;
#else
constexpr std::size_t kGuardBytes = 0;
#endif

std::uintptr_t alignUp (std::uintptr_t value, std::size_t alignment) noexcept
{
    return (value + alignment - 1) & ~(std::uintptr_t) (alignment - 1);
}

std::uintptr_t mapPages (Pool& p, std::size_t bytes, bool shared)
{
    void* memory = ZeroPages::allocate (bytes);
    const auto start = reinterpret_cast<std::uintptr_t> (memory);
    try
    {
        p.mappings.emplace (start, Mapping{bytes, 0, 0, shared});
    }
    catch (...)
    {
        ZeroPages::release (memory, bytes);
        throw;
    }
    p.mapped += bytes;
#if TW_NODE_MEMORY_CHECKED
    // The heap objects that nodes point to (names, lists) are reachable through these pages.
    __lsan_register_root_region (memory, bytes);
    ASAN_POISON_MEMORY_REGION (memory, bytes);
#endif
    return start;
}

void unmapPages (Pool& p, std::map<std::uintptr_t, Mapping>::iterator it) noexcept;

// A scope no longer cuts objects from the chunk: it goes now if nothing in it is left.
void letGo (Pool& p, std::uintptr_t chunk) noexcept
{
    const auto it = p.mappings.find (chunk);
    if (it == p.mappings.end())
        return;
    it->second.heldByScope = false;
    if (it->second.live == 0)
        unmapPages (p, it);
}

// Under the lock: the pool goes with its last mapping.
void deletePoolIfEmpty() noexcept
{
    if (pool != nullptr && pool->mappings.empty())
    {
        delete pool;
        pool = nullptr;
    }
}

void unmapPages (Pool& p, std::map<std::uintptr_t, Mapping>::iterator it) noexcept
{
    void* memory = reinterpret_cast<void*> (it->first);
    const std::size_t bytes = it->second.bytes;
#if TW_NODE_MEMORY_CHECKED
    ASAN_UNPOISON_MEMORY_REGION (memory, bytes);
    __lsan_unregister_root_region (memory, bytes);
#endif
    if (it->first == p.current)
        p.current = 0;
    p.mapped -= bytes;
    p.mappings.erase (it);
    ZeroPages::release (memory, bytes);
}

thread_local NodeMemory::Scope* activeScope = nullptr;

void* handOut (Pool& p, std::uintptr_t at, std::size_t bytes, Mapping& mapping)
{
#if TW_NODE_MEMORY_CHECKED
    p.objectBytes[at] = bytes;
    ASAN_UNPOISON_MEMORY_REGION (reinterpret_cast<void*> (at), bytes);
#else
    (void)p;
#endif
    ++mapping.live;
    // Resident from the start, as the heap's memory usually is: a member that construction leaves
    // unwritten (a stage's working buffer) is first written on the audio thread, which must not
    // wait for the system to provide its page.
    ZeroPages::makeResident (reinterpret_cast<void*> (at), bytes);
    return reinterpret_cast<void*> (at);
}
} // namespace

void* NodeMemory::allocate (std::size_t bytes, std::size_t alignment)
{
    if (alignment < __STDCPP_DEFAULT_NEW_ALIGNMENT__)
        alignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
    if ((alignment & (alignment - 1)) != 0 || alignment > ZeroPages::kPageBytes)
        throw std::bad_alloc();
    if (bytes == 0)
        bytes = 1;

    const std::lock_guard<std::mutex> guard (poolLock);
    if (pool == nullptr)
        pool = new Pool;
    Pool& p = *pool;

    if (Scope* scope = activeScope)
    {
        if (scope->chunk != 0)
        {
            Mapping& chunk = p.mappings[scope->chunk];
            const std::uintptr_t at = alignUp (scope->chunk + chunk.used + kGuardBytes, alignment);
            if (at + bytes <= scope->chunk + chunk.bytes)
            {
                chunk.used = at + bytes - scope->chunk;
                return handOut (p, at, bytes, chunk);
            }
        }
        const std::size_t mappingBytes =
            std::max (kScopeChunkBytes, alignUp (bytes + kGuardBytes + alignment, ZeroPages::kPageBytes));
        const std::uintptr_t start = mapPages (p, mappingBytes, true);
        Mapping& chunk = p.mappings[start];
        chunk.heldByScope = true;
        const std::uintptr_t at = alignUp (start + kGuardBytes, alignment);
        chunk.used = at + bytes - start;
        void* object = handOut (p, at, bytes, chunk);
        // The full chunk goes once its last object does.
        if (scope->chunk != 0)
            letGo (p, scope->chunk);
        scope->chunk = start;
        return object;
    }

    if (bytes > kSharedLimit)
    {
        const std::size_t mappingBytes = alignUp (bytes, ZeroPages::kPageBytes);
        const std::uintptr_t start = mapPages (p, mappingBytes, false);
        return handOut (p, start, bytes, p.mappings[start]);
    }

    if (p.current != 0)
    {
        Mapping& chunk = p.mappings[p.current];
        const std::uintptr_t at = alignUp (p.current + chunk.used + kGuardBytes, alignment);
        if (at + bytes <= p.current + chunk.bytes)
        {
            chunk.used = at + bytes - p.current;
            return handOut (p, at, bytes, chunk);
        }
        // The full chunk goes once its last object does.
        p.current = 0;
    }
    const std::uintptr_t start = mapPages (p, kChunkBytes, true);
    p.current = start;
    Mapping& chunk = p.mappings[start];
    const std::uintptr_t at = alignUp (start + kGuardBytes, alignment);
    chunk.used = at + bytes - start;
    return handOut (p, at, bytes, chunk);
}

void NodeMemory::release (void* memory) noexcept
{
    if (memory == nullptr)
        return;
    const std::lock_guard<std::mutex> guard (poolLock);
    // Memory that did not come from here: releasing it anyway would corrupt what did.
    if (pool == nullptr)
        std::abort();
    Pool& p = *pool;
    const auto address = reinterpret_cast<std::uintptr_t> (memory);
    auto it = p.mappings.upper_bound (address);
    if (it == p.mappings.begin())
        std::abort();
    --it;
    Mapping& mapping = it->second;
    if (address >= it->first + mapping.bytes || mapping.live == 0)
        std::abort();
#if TW_NODE_MEMORY_CHECKED
    if (const auto object = p.objectBytes.find (address); object != p.objectBytes.end())
    {
        ASAN_POISON_MEMORY_REGION (memory, object->second);
        p.objectBytes.erase (object);
    }
#endif
    if (--mapping.live > 0 || mapping.heldByScope)
        return;
    unmapPages (p, it);
    deletePoolIfEmpty();
}

NodeMemory::Scope::Scope() noexcept : outer (activeScope)
{
    activeScope = this;
}

NodeMemory::Scope::~Scope()
{
    activeScope = outer;
    const std::lock_guard<std::mutex> guard (poolLock);
    if (chunk != 0 && pool != nullptr)
    {
        letGo (*pool, chunk);
        deletePoolIfEmpty();
    }
}

std::size_t NodeMemory::mappedBytes() noexcept
{
    const std::lock_guard<std::mutex> guard (poolLock);
    return pool != nullptr ? pool->mapped : 0;
}

} // namespace tw
