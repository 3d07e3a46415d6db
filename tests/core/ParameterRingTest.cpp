/*
 * Checks the bounded multi-writer queues used for parameter and editor changes, first on one
 * thread (fill, overflow, first-in-first-out order), then with four writers at once through one
 * stress helper shared by both queue types. The helper records which pushes each writer had
 * accepted and compares that list, per writer, with what the reader drained. Any loss, duplicate,
 * reordering or half-written entry shows up as a mismatch.
 */
#include "core/processor/ParameterRing.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tw
{
namespace
{

TEST (ParameterRing, HoldsOneLessThanItsSlotsAndDropsWhenFull)
{
    auto ring = std::make_unique<ParameterRing>();
    // A ring of kParameterRingSize slots takes only kParameterRingSize - 1 entries; the next push
    // is refused instead of overwriting the oldest.
    for (uint32_t i = 0; i < kParameterRingSize - 1; ++i)
        ASSERT_TRUE (ring->push ({(int32_t)i, ParameterChangeKind::Gui, 0.5f}));
    EXPECT_FALSE (ring->push ({1, ParameterChangeKind::Host, 0.0f}));

    ParameterChange change;
    ASSERT_TRUE (ring->pop (change));
    EXPECT_EQ (change.index, 0);
    EXPECT_TRUE (ring->push ({7, ParameterChangeKind::Host, 0.0f})); // room again, at the back
    // Entries 1 onwards come out before 7, which shows the freed slot was used behind them and not
    // in front.
    for (uint32_t i = 1; i < kParameterRingSize - 1; ++i)
    {
        ASSERT_TRUE (ring->pop (change));
        ASSERT_EQ (change.index, (int32_t)i);
    }
    ASSERT_TRUE (ring->pop (change));
    EXPECT_EQ (change.index, 7);
    EXPECT_EQ (change.kind, ParameterChangeKind::Host);
    EXPECT_FALSE (ring->pop (change));
    EXPECT_TRUE (ring->isEmpty());
}

// Several writers at once (host automation, message thread, audio thread) while the reader
// drains: every accepted change arrives exactly once and whole, in each writer's order.
template <typename Ring, typename MakeEntry, typename ReadEntry>
void stressRing (Ring& ring, MakeEntry makeEntry, ReadEntry readEntry)
{
    constexpr int kWriters = 4;
    constexpr int kPerWriter = 60000;
    std::vector<std::vector<int>> accepted (kWriters);
    std::atomic<int> running{kWriters};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back (
            [&, w]
            {
                for (int n = 0; n < kPerWriter; ++n)
                {
                    if (ring.push (makeEntry (w, n)))
                        accepted[(size_t)w].push_back (n);
                    else
                        std::this_thread::yield(); // full: dropped; let the reader catch up
                }
                // The counter drops once this writer has made all its attempts, which tells the
                // reader loop below when it may stop polling.
                --running;
            });

    std::vector<std::vector<int>> received (kWriters);
    auto drain = [&]
    {
        // value_type comes from TestQueue, which adds it only for this declaration.
        typename std::remove_reference_t<decltype (ring)>::value_type entry{};
        while (ring.pop (entry))
        {
            const auto [w, n] = readEntry (entry);
            received[(size_t)w].push_back (n);
        }
    };
    while (running > 0)
        drain();
    for (auto& t : writers)
        t.join();
    // After the joins, a final drain picks up entries pushed between the reader's last empty pop
    // and the writers finishing.
    drain();

    size_t totalAccepted = 0;
    for (int w = 0; w < kWriters; ++w)
    {
        totalAccepted += accepted[(size_t)w].size();
        EXPECT_EQ (received[(size_t)w], accepted[(size_t)w]) << "writer " << w;
    }
    // More entries accepted than the queue holds at once shows the indices wrapped around during
    // the run.
    EXPECT_GT (totalAccepted, (size_t)Ring::capacity());
}

template <typename Entry, uint32_t Capacity> struct TestQueue : BoundedMultiWriterQueue<Entry, Capacity>
{
    using value_type = Entry;
};

TEST (ParameterRing, ConcurrentWritersLoseNothingThatWasAccepted)
{
    auto ring = std::make_unique<TestQueue<ParameterChange, kParameterRingSize - 1>>();
    stressRing (
        *ring,
        [] (int w, int n) {
            return ParameterChange{n, (ParameterChangeKind)(w & 1), (float)w};
        },
        [] (const ParameterChange& c)
        {
            // Writer w sets kind to w & 1 and value to w, so a kind that disagrees with the low
            // bit of the value means the entry was read half-written.
            EXPECT_EQ ((int)c.kind, ((int)c.value) & 1); // never torn
            return std::pair<int, int>{(int)c.value, c.index};
        });
}

TEST (EditorChangeRing, ConcurrentWritersLoseNothingThatWasAccepted)
{
    auto ring = std::make_unique<TestQueue<int32_t, kEditorChangeRingSize - 1>>();
    stressRing (
        *ring, [] (int w, int n) { return (int32_t)(w * 1000000 + n); },
        [] (int32_t v) {
            // n stays below 60000, so w * 1000000 + n splits back cleanly: for example, 2000123
            // gives writer 2, entry 123.
            return std::pair<int, int>{v / 1000000, v % 1000000};
        });
}

} // namespace
} // namespace tw
