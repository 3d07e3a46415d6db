#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace tw
{

// The memory of the node tree and of everything else the audio thread writes: pages taken from the
// system for the plug-in alone (ZeroPages), never the heap's, so that they stay out of the child
// processes a host starts and the audio thread's writes never fault for a fork. The heap's pages
// cannot be kept out one object at a time: they hold the host's objects too.
//
// Objects up to kSharedLimit bytes are cut one after another from shared chunks of kChunkBytes; a
// chunk goes back to the system when its last object is released (an untouched rest of a chunk
// costs nothing), so nothing stays once every processor is gone. Larger objects get pages of their own. An
// object's pages are resident from its allocation on, written or not. Allocating and releasing take a lock:
// they happen when processors and their parts are built and destroyed, never on the audio thread.
struct NodeMemory
{
    static constexpr std::size_t kChunkBytes = 256 * 1024;
    static constexpr std::size_t kSharedLimit = 32 * 1024;
    static constexpr std::size_t kScopeChunkBytes = 8 * 1024 * 1024;

    // While a scope lives, whatever its thread allocates here, large or small, is cut from mappings
    // of the scope's own (of kScopeChunkBytes, or larger for a larger object), which nothing made
    // outside the scope shares. An owner whose parts are all made inside one (a plug-in instance,
    // made by its factory) goes back to the system in one mapping or two once its last part is
    // released, instead of a dozen: unmapping memory that was written makes every core that ran
    // the process's threads drop its cached translations, an interrupt each, which a loaded machine
    // can make cost milliseconds per mapping. Scopes nest; a scope is the thread's own.
    class Scope
    {
    public:
        Scope() noexcept;
        ~Scope();
        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

    private:
        friend struct NodeMemory;
        Scope* const outer;
        std::uintptr_t chunk = 0; // the mapping objects are cut from now, or 0
    };

    // `alignment`: a power of two up to a page. Throws std::bad_alloc.
    static void* allocate (std::size_t bytes, std::size_t alignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    // Memory from allocate, or null.
    static void release (void* memory) noexcept;
    // The mappings held now, in bytes (shared chunks whole, however much of them is used).
    static std::size_t mappedBytes() noexcept;
};

// A base that places the objects of a type made with new in node memory (placement new keeps
// working).
struct InNodeMemory
{
    static void* operator new (std::size_t bytes) { return NodeMemory::allocate (bytes); }
    static void* operator new (std::size_t bytes, std::align_val_t alignment)
    {
        return NodeMemory::allocate (bytes, (std::size_t)alignment);
    }
    static void* operator new[] (std::size_t bytes) { return NodeMemory::allocate (bytes); }
    static void* operator new[] (std::size_t bytes, std::align_val_t alignment)
    {
        return NodeMemory::allocate (bytes, (std::size_t)alignment);
    }
    static void* operator new (std::size_t, void* place) noexcept { return place; }
    static void operator delete (void* memory) noexcept { NodeMemory::release (memory); }
    static void operator delete (void* memory, std::align_val_t) noexcept { NodeMemory::release (memory); }
    static void operator delete[] (void* memory) noexcept { NodeMemory::release (memory); }
    static void operator delete[] (void* memory, std::align_val_t) noexcept { NodeMemory::release (memory); }
    static void operator delete (void*, void*) noexcept {}
};

// An array of n values of T in node memory, value-initialised, owned like a unique_ptr<T[]>.
template <typename T> class NodeArray
{
public:
    NodeArray() = default;
    explicit NodeArray (std::size_t n) : count (n)
    {
        if (n == 0)
            return;
        auto* memory = static_cast<T*> (NodeMemory::allocate (sizeof (T) * n, alignof (T)));
        std::size_t built = 0;
        try
        {
            for (; built < n; ++built)
                ::new (static_cast<void*> (memory + built)) T{};
        }
        catch (...)
        {
            std::destroy_n (memory, built);
            NodeMemory::release (memory);
            throw;
        }
        values = memory;
    }
    ~NodeArray() { reset(); }

    NodeArray (NodeArray&& other) noexcept
        : values (std::exchange (other.values, nullptr)), count (std::exchange (other.count, 0))
    {
    }
    NodeArray& operator= (NodeArray&& other) noexcept
    {
        if (this != &other)
        {
            reset();
            values = std::exchange (other.values, nullptr);
            count = std::exchange (other.count, 0);
        }
        return *this;
    }
    NodeArray (const NodeArray&) = delete;
    NodeArray& operator= (const NodeArray&) = delete;

    T& operator[] (std::size_t i) const noexcept { return values[i]; }
    T* get() const noexcept { return values; }
    std::size_t size() const noexcept { return count; }

    void reset() noexcept
    {
        if (values == nullptr)
            return;
        std::destroy_n (values, count);
        NodeMemory::release (values);
        values = nullptr;
        count = 0;
    }

private:
    T* values = nullptr;
    std::size_t count = 0;
};

// One object of T in node memory, owned like a unique_ptr<T>, for types that are not themselves
// placed there.
template <typename T> struct NodeMemoryDelete
{
    void operator() (T* object) const noexcept
    {
        if (object == nullptr)
            return;
        object->~T();
        NodeMemory::release (object);
    }
};
template <typename T> using NodeBox = std::unique_ptr<T, NodeMemoryDelete<T>>;

template <typename T, typename... Args> NodeBox<T> makeInNodeMemory (Args&&... args)
{
    void* memory = NodeMemory::allocate (sizeof (T), alignof (T));
    try
    {
        return NodeBox<T> (::new (memory) T (std::forward<Args> (args)...));
    }
    catch (...)
    {
        NodeMemory::release (memory);
        throw;
    }
}

} // namespace tw
