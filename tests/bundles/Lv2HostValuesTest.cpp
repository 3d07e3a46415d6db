// The LV2 bundle in a host of the kind that shows 0.000 for every control: built on the system's
// lilv, it starts each parameter (patch:writable) at 0.0 rather than at its lv2:default, learns
// values only from the patch:Set events of the plug-in's output port, and runs a latency probe
// first whose output port has no room. A plug-in that announces its values only once, in the
// first run, is shown at 0.0 for good.
//
// This executable links no JUCE code of the product: the bundle carries its own (and exports
// nothing else but its entry points, so the two never meet).

#include "bundles/Lv2TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace
{

using tw::test::HostedInstance;
using tw::test::UridMap;
using tw::test::World;

// Room for a few dozen patch:Set events: a burst of every value needs many runs.
constexpr uint32_t kSmallRoom = 4096;

// What the first run's output port offers: nothing, or just the room of an empty sequence.
class Lv2HostShowsValues : public ::testing::TestWithParam<uint32_t>
{
protected:
    World world;
    UridMap urids;
};

TEST_P (Lv2HostShowsValues, ANewInstanceAfterAProbeWithoutRoom)
{
    ASSERT_NE (world.plugin, nullptr) << "the bundle " << TW_LV2_BUNDLE << " does not load";
    HostedInstance host (world, urids);
    ASSERT_TRUE (host.isValid());

    EXPECT_EQ (host.run (GetParam()), 0);
    const int runs = host.runUntilQuiet (kSmallRoom);
    EXPECT_GT (runs, 1) << "every value cannot fit into one run of this room";

    const auto held = host.heldValues();
    ASSERT_EQ (held.size(), (size_t)tw::kNumParameters);
    // The start program is not what a host that starts at 0.0 shows by itself.
    EXPECT_GT (std::count_if (held.begin(), held.end(), [] (float v) { return v != 0.0f; }), 100);
    std::string description;
    EXPECT_EQ (host.countWrongControls (held, description), 0) << description;
}

TEST_P (Lv2HostShowsValues, AReopenedSession)
{
    ASSERT_NE (world.plugin, nullptr) << "the bundle " << TW_LV2_BUNDLE << " does not load";
    LilvState* session = nullptr;
    std::vector<float> saved;
    {
        // A session: the host moves some parameters, the plug-in has announced its values by
        // then, and the host saves.
        HostedInstance first (world, urids);
        ASSERT_TRUE (first.isValid());
        first.runUntilQuiet (kSmallRoom);
        std::map<int, float> moved;
        for (int index = 100; index < 8000; index += 157)
            moved[index] = 0.25f + (float)(index % 7) / 10.0f;
        first.setInNextRun (moved);
        first.run (kSmallRoom);
        saved = first.heldValues();
        ASSERT_EQ (saved.size(), (size_t)tw::kNumParameters);
        for (const auto& [index, value] : moved)
            ASSERT_EQ (saved[(size_t)index], value) << "the plug-in took the host's value of " << index;
        session =
            lilv_state_new_from_instance (world.plugin, first.get(), &urids.map, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, LV2_STATE_IS_POD, nullptr);
        ASSERT_NE (session, nullptr);
    }

    // The session reopens: a new instance, its probe, the restore, and controls that start at 0.0
    // again, then a probe after the restore too.
    HostedInstance second (world, urids);
    ASSERT_TRUE (second.isValid());
    second.run (GetParam());
    lilv_state_restore (session, second.get(), nullptr, nullptr, 0, nullptr);
    lilv_state_free (session);
    second.resetControls();
    EXPECT_EQ (second.run (GetParam()), 0);
    second.runUntilQuiet (kSmallRoom);

    EXPECT_EQ (second.heldValues(), saved) << "the plug-in holds the restored values";
    std::string description;
    EXPECT_EQ (second.countWrongControls (saved, description), 0) << description;
}

INSTANTIATE_TEST_SUITE_P (ProbeRoom, Lv2HostShowsValues,
                          ::testing::Values (0u, (uint32_t)sizeof (LV2_Atom_Sequence)),
                          [] (const auto& info)
                          { return info.param == 0 ? std::string ("None") : std::string ("EmptySequence"); });

} // namespace
