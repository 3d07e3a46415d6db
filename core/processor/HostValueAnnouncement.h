#pragma once

#include "nodes/ParameterLayout.h"

#include <atomic>
#include <cstdint>

namespace tw
{

// Every parameter's value, announced to a host that learns values only from the plug-in's own
// messages (an LV2 host reads the patch:Set events of the plug-in's output port and shows 0.0 or
// its description's default until then). Any thread asks for an announcement; the audio thread
// sends it in index order, as many values per block as its output has room for, and resumes where
// the room ran out, so a block whose output cannot take anything loses nothing. A new request
// while one is being sent starts again from the first parameter: the values sent before it may be
// stale. Nothing here allocates, locks or waits.
class HostValueAnnouncement
{
public:
    // Any thread, after the values to announce are in place.
    void request() noexcept { requests.fetch_add (1, std::memory_order_release); }

    // The one consumer (the audio thread): calls announceOne (index) for the parameters still to
    // announce, in order, while it returns true (the value went out); the first refusal ends the
    // call and is asked again next time.
    template <typename AnnounceOne> void announce (AnnounceOne&& announceOne)
    {
        const uint32_t requested = requests.load (std::memory_order_acquire);
        if (requested != served)
        {
            served = requested;
            next = 0;
        }
        while (next < kNumParameters && announceOne (next))
            ++next;
    }

    // The consumer: whether values of a request are still to be sent (a request not yet seen by
    // announce counts).
    bool isPending() const noexcept
    {
        return next < kNumParameters || requests.load (std::memory_order_acquire) != served;
    }

private:
    std::atomic<uint32_t> requests{0};
    uint32_t served = 0;
    int next = kNumParameters; // nothing to send until asked
};

} // namespace tw
