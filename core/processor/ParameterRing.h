#pragma once

#include "nodes/NodeMemory.h"
#include "nodes/ParameterLayout.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace tw
{

// A bounded queue for several writers and one reader. Writers claim a slot by advancing the
// write position with a compare-and-swap and publish it through the slot's sequence number, so
// a push never blocks, never allocates and either lands whole or is dropped when the queue is
// full. The one reader pops in push order. Capacity is the number of changes it holds.
template <typename Entry, uint32_t Capacity> class BoundedMultiWriterQueue
{
public:
    BoundedMultiWriterQueue() : slots (Capacity)
    {
        for (uint32_t i = 0; i < Capacity; ++i)
            slots[i].sequence.store (i, std::memory_order_relaxed);
    }

    static constexpr uint32_t capacity() noexcept { return Capacity; }

    // Any thread. Returns false (and drops the entry) when the queue is full.
    bool push (const Entry& entry) noexcept
    {
        uint64_t position = writePosition.load (std::memory_order_relaxed);
        for (;;)
        {
            Slot& slot = slots[position % Capacity];
            const uint64_t sequence = slot.sequence.load (std::memory_order_acquire);
            const int64_t difference = (int64_t)(sequence - position);
            if (difference == 0)
            {
                if (writePosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                {
                    slot.entry = entry;
                    slot.sequence.store (position + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (difference < 0)
            {
                return false;
            }
            else
            {
                position = writePosition.load (std::memory_order_relaxed);
            }
        }
    }

    // The reader only. Returns false when nothing (complete) is queued.
    bool pop (Entry& out) noexcept
    {
        const uint64_t position = readPosition.load (std::memory_order_relaxed);
        Slot& slot = slots[position % Capacity];
        if (slot.sequence.load (std::memory_order_acquire) != position + 1)
            return false;
        out = slot.entry;
        slot.sequence.store (position + Capacity, std::memory_order_release);
        readPosition.store (position + 1, std::memory_order_relaxed);
        return true;
    }

    bool isEmpty() const noexcept
    {
        return readPosition.load (std::memory_order_relaxed) ==
               writePosition.load (std::memory_order_relaxed);
    }

    uint32_t size() const noexcept
    {
        return (uint32_t)(writePosition.load (std::memory_order_relaxed) -
                          readPosition.load (std::memory_order_relaxed));
    }

private:
    struct Slot
    {
        std::atomic<uint64_t> sequence{0};
        Entry entry{};
    };

    NodeArray<Slot> slots; // in node memory: the audio thread writes them
    alignas (64) std::atomic<uint64_t> writePosition{0};
    alignas (64) std::atomic<uint64_t> readPosition{0};
};

enum class ParameterChangeKind : int32_t
{
    Host = 0,          // host automation: carries no value, the value is read from hostValues when applied
    Gui = 1,           // the editor, a program load or a learned controller: carries the value
    ProgramApplied = 2 // no parameter: every value of a loaded program queued before it is applied
};

struct ParameterChange
{
    int32_t index = 0;
    ParameterChangeKind kind = ParameterChangeKind::Host;
    float value = 0.0f;
};

constexpr uint32_t kParameterRingSize = 17811;   // slots; one always stays free
constexpr uint32_t kEditorChangeRingSize = 9406; // slots; one always stays free
constexpr uint32_t kGuiHoldMs = 1200;

// Carries host and editor changes to the thread that applies them. It holds one change for
// every parameter twice over, so a program load into an emptied ring never overflows it.
using ParameterRing = BoundedMultiWriterQueue<ParameterChange, kParameterRingSize - 1>;

// Indices of parameters whose applied value an open editor has not redrawn yet.
using EditorChangeRing = BoundedMultiWriterQueue<int32_t, kEditorChangeRingSize - 1>;

// What an open editor shows for every parameter: the step of a stepped parameter or the value of
// a continuous one, written by value application and by the editor's own controls.
class EditorParameterCache
{
public:
    struct Entry
    {
        bool stepped = false;
        int32_t step = 0;
        float value = 0.0f;
    };

    void setStep (int index, int step) noexcept
    {
        entries[index].stepped.store (true, std::memory_order_relaxed);
        entries[index].bits.store ((uint32_t)step, std::memory_order_relaxed);
    }

    void setValue (int index, float value) noexcept
    {
        uint32_t bits;
        static_assert (sizeof (bits) == sizeof (value));
        __builtin_memcpy (&bits, &value, sizeof (bits));
        entries[index].stepped.store (false, std::memory_order_relaxed);
        entries[index].bits.store (bits, std::memory_order_relaxed);
    }

    Entry get (int index) const noexcept
    {
        Entry e;
        e.stepped = entries[index].stepped.load (std::memory_order_relaxed);
        const uint32_t bits = entries[index].bits.load (std::memory_order_relaxed);
        if (e.stepped)
            e.step = (int32_t)bits;
        else
            __builtin_memcpy (&e.value, &bits, sizeof (bits));
        return e;
    }

private:
    struct Atomics
    {
        std::atomic<bool> stepped{false};
        std::atomic<uint32_t> bits{0};
    };
    Atomics entries[kNumParameters];
};

} // namespace tw
