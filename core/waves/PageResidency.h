#pragma once

#include <atomic>
#include <cstdint>

namespace tw
{

// Whether a piece of memory that costs nothing until written (a wave's table or display copy, the
// rendering's memory) is resident, kept true to its pages while threads make it resident and
// another gives its pages back at the same time. The mark is never left set over pages that went
// back: a return that overlaps a making-resident makes the pages resident again itself, before it
// ends, so the memory is resident, as asked for, once both are done.
//
// Returns are made by one thread at a time (they run with no update running, under the
// processor's callback lock); the others make the memory resident at any time, without waiting.
class PageResidency
{
public:
    bool isResident() const noexcept { return (word.load (std::memory_order_acquire) & kResident) != 0; }

    // The updating thread: the memory is resident (it has just written every page of it).
    void markResident() noexcept { word.fetch_or (kResident, std::memory_order_acq_rel); }

    // Any thread but a returning one: `make` makes the pages resident, then they are marked so,
    // unless a return began meanwhile (it marks them once it has made them resident again).
    template <typename Make> void makeResident (Make&& make) noexcept
    {
        const uint64_t before = word.fetch_add (kOneMaker, std::memory_order_acq_rel);
        if ((before & kReturning) != 0)
        {
            // The return under way makes them resident when its pages are gone.
            word.fetch_or (kWanted, std::memory_order_acq_rel);
            word.fetch_sub (kOneMaker, std::memory_order_acq_rel);
            return;
        }
        make();
        uint64_t now = word.load (std::memory_order_acquire);
        for (;;)
        {
            uint64_t next = now - kOneMaker;
            if ((now & kReturning) == 0 && (now >> kGenerationShift) == (before >> kGenerationShift))
                next |= kResident;
            if (word.compare_exchange_weak (now, next, std::memory_order_acq_rel))
                return;
        }
    }

    // The returning thread: marks the memory not resident, gives its pages back with `give`, and, when
    // a thread wanted them resident meanwhile, makes them resident again with `make`.
    template <typename Give, typename Make> void returnPages (Give&& give, Make&& make) noexcept
    {
        uint64_t now = word.load (std::memory_order_acquire);
        while (!word.compare_exchange_weak (now, ((now & ~kResident) | kReturning) + kOneGeneration,
                                            std::memory_order_acq_rel))
        {
        }
        give();
        bool made = false;
        now = word.load (std::memory_order_acquire);
        for (;;)
        {
            const bool wanted = (now & kWanted) != 0 || (now & kMakerMask) != 0;
            if (wanted && !made)
            {
                make();
                made = true;
            }
            const uint64_t next = (now & ~(kReturning | kWanted)) | (wanted ? kResident : 0);
            if (word.compare_exchange_weak (now, next, std::memory_order_acq_rel))
                return;
        }
    }

private:
    static constexpr uint64_t kResident = 1;
    static constexpr uint64_t kReturning = 2;
    static constexpr uint64_t kWanted = 4;
    static constexpr uint64_t kOneMaker = 8;
    static constexpr uint64_t kMakerMask = 0xffff8;
    static constexpr int kGenerationShift = 20;
    static constexpr uint64_t kOneGeneration = uint64_t{1} << kGenerationShift;

    std::atomic<uint64_t> word{0};
};

} // namespace tw
