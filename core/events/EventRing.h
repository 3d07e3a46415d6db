#pragma once

#include "core/events/Event.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace tw
{

// Slots per ring; one always stays free, so a ring holds at most kEventRingSize - 1 events.
constexpr int kEventRingSize = 501;

// A fixed ring of events of one kind with any number of writers and one reader.
//
// Writers are the message thread, the audio thread, the host's threads and the synchronisation
// thread, so a push must never wait or allocate. A writer claims a position with one atomic
// compare-and-swap on the write counter, fills the slot and then publishes it through the slot's
// sequence number; the reader takes a slot only once it is published, so it never sees a
// half-written event. A full ring drops the new event.
//
// Positions are 64-bit counters that never wrap in practice; the slot of position p is
// p mod kEventRingSize. A slot's sequence is p while free for position p, p + 1 once the event of
// position p is published, and p + kEventRingSize after the reader took it.
template <typename EventType> class EventRing
{
public:
    static constexpr uint64_t kSlots = (uint64_t)kEventRingSize;
    static constexpr uint64_t kCapacity = kSlots - 1;

    EventRing() noexcept
    {
        for (uint64_t i = 0; i < kSlots; ++i)
            slots[(size_t)i].sequence.store (i, std::memory_order_relaxed);
    }

    EventRing (const EventRing&) = delete;
    EventRing& operator= (const EventRing&) = delete;

    // Any thread. Returns false, and leaves the ring unchanged, when the ring is full.
    bool push (const EventType& event, bool forward) noexcept
    {
        uint64_t position = writePosition.load (std::memory_order_relaxed);

        for (;;)
        {
            auto& slot = slots[(size_t)(position % kSlots)];
            const auto sequence = slot.sequence.load (std::memory_order_acquire);
            const auto difference = (int64_t)(sequence - position);

            if (difference == 0)
            {
                // The slot is free; keep one slot of the ring unused, as a full ring is
                // defined by kEventRingSize - 1 queued events.
                if (position - readPosition.load (std::memory_order_acquire) >= kCapacity)
                    return false;

                if (writePosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                {
                    slot.forward = forward;
                    slot.event = event; // shares a text by its reference count: no allocation
                    slot.sequence.store (position + 1, std::memory_order_release);
                    return true;
                }
                // position was reloaded by the failed exchange
            }
            else if (difference < 0)
            {
                return false; // the reader has not freed this slot yet: full
            }
            else
            {
                position = writePosition.load (std::memory_order_relaxed);
            }
        }
    }

    // Reader thread only. Moves the oldest published event out; false when none is published
    // yet. A text is released here, on the reading side, so no writer ever frees memory.
    bool pop (EventType& event, bool& forward) noexcept
    {
        const auto position = readPosition.load (std::memory_order_relaxed);
        auto& slot = slots[(size_t)(position % kSlots)];

        if (slot.sequence.load (std::memory_order_acquire) != position + 1)
            return false;

        event = slot.event;
        forward = slot.forward;
        slot.event = EventType(); // drop the slot's share of a text
        slot.sequence.store (position + kSlots, std::memory_order_release);
        readPosition.store (position + 1, std::memory_order_release);
        return true;
    }

    // Approximate when writers are active; exact when they are not.
    int size() const noexcept
    {
        return (int)(writePosition.load (std::memory_order_acquire) -
                     readPosition.load (std::memory_order_acquire));
    }

private:
    struct Slot
    {
        std::atomic<uint64_t> sequence{0};
        bool forward = false;
        EventType event;
    };

    alignas (64) std::atomic<uint64_t> writePosition{0};
    alignas (64) std::atomic<uint64_t> readPosition{0};
    std::array<Slot, (size_t)kEventRingSize> slots;
};

} // namespace tw
