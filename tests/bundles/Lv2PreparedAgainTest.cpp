// The LV2 bundle over lilv: an instance that has played, deactivated and activated again by its
// host (around a change of the audio device, or before a bounce), sounds as a new instance given
// the same saved state, from its first sample. What the played runs left in the oscillators,
// followers, glides, filters and the transport position is what the host's activation asks the
// plug-in to forget.

#include "bundles/Lv2TestHost.h"
#include "support/PlayedHistoryProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using tw::test::HostedInstance;
using tw::test::UridMap;
using tw::test::World;

constexpr double kSampleRate = 48000.0;
constexpr uint32_t kRunSamples = 256;
constexpr int kPlayedRuns = 587;
constexpr int kComparedRuns = 100;

struct ActivatedAgainCase
{
    const char* name;
    bool restoresWhilePlaying; // the state restored again twice while the runs play
    bool freeWheelingAfter;    // activated again for a bounce, and compared with one
};

// Runs of a two-tone input; `from` numbers the first run, so that the input goes on where it
// stopped. Returns the output, channel after channel in each run.
std::vector<float> play (HostedInstance& host, int from, int runs,
                         const juce::MemoryBlock* restoreAt = nullptr)
{
    std::vector<float> out;
    for (int run = from; run < from + runs; ++run)
    {
        if (restoreAt != nullptr && (run == 200 || run == 401))
            EXPECT_TRUE (host.restorePluginBlock (*restoreAt));
        for (uint32_t i = 0; i < kRunSamples; ++i)
        {
            const double n = (double)(run * (int)kRunSamples + (int)i);
            host.audioInput (0)[i] = (float)(0.5 * std::sin (2.0 * M_PI * 220.0 * n / kSampleRate));
            host.audioInput (1)[i] = (float)(0.4 * std::sin (2.0 * M_PI * 331.0 * n / kSampleRate));
        }
        host.run (1 << 16);
        for (int ch = 0; ch < 2; ++ch)
            out.insert (out.end(), host.audioOutput (ch), host.audioOutput (ch) + kRunSamples);
    }
    return out;
}

class Lv2ActivatedAgain : public ::testing::TestWithParam<ActivatedAgainCase>
{
protected:
    World world;
    UridMap urids;
};

TEST_P (Lv2ActivatedAgain, SoundsAsANewInstanceGivenTheSameState)
{
    ASSERT_NE (world.plugin, nullptr) << "the bundle " << TW_LV2_BUNDLE << " does not load";
    juce::MemoryBlock state;
    {
        HostedInstance probe (world, urids, kSampleRate, kRunSamples);
        ASSERT_TRUE (probe.isValid());
        state = probe.savedPluginBlock();
    }
    ASSERT_TRUE (tw::test::writePlayedHistoryProgram (state));

    HostedInstance fresh (world, urids, kSampleRate, kRunSamples);
    ASSERT_TRUE (fresh.isValid());
    ASSERT_TRUE (fresh.restorePluginBlock (state));
    fresh.setFreeWheeling (GetParam().freeWheelingAfter);
    const auto expected = play (fresh, kPlayedRuns, kComparedRuns);

    HostedInstance played (world, urids, kSampleRate, kRunSamples);
    ASSERT_TRUE (played.isValid());
    ASSERT_TRUE (played.restorePluginBlock (state));
    play (played, 0, kPlayedRuns, GetParam().restoresWhilePlaying ? &state : nullptr);
    played.reactivate();
    played.setFreeWheeling (GetParam().freeWheelingAfter);

    const auto saved = played.savedPluginBlock();
    ASSERT_EQ (saved.getSize(), state.getSize());
    EXPECT_EQ (std::memcmp (saved.getData(), state.getData(), saved.getSize()), 0)
        << "the instance holds other values than the state it was given";

    const auto heard = play (played, kPlayedRuns, kComparedRuns);
    ASSERT_EQ (heard.size(), expected.size());
    size_t firstDifference = heard.size();
    float largestDifference = 0.0f, peak = 0.0f;
    for (size_t i = 0; i < heard.size(); ++i)
    {
        peak = std::max (peak, std::abs (expected[i]));
        if (std::memcmp (&heard[i], &expected[i], sizeof (float)) != 0)
        {
            firstDifference = std::min (firstDifference, i);
            largestDifference = std::max (largestDifference, std::abs (heard[i] - expected[i]));
        }
    }
    EXPECT_GT (peak, 0.01f);
    EXPECT_EQ (firstDifference, heard.size())
        << "the activated instance differs from run " << firstDifference / (2 * kRunSamples)
        << " on, by up to " << largestDifference << " at a peak of " << peak;
}

INSTANTIATE_TEST_SUITE_P (Lv2, Lv2ActivatedAgain,
                          ::testing::Values (ActivatedAgainCase{"Played", false, false},
                                             ActivatedAgainCase{"RestoredWhilePlaying", true, false},
                                             ActivatedAgainCase{"PlayedThenFreeWheeling", false, true}),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
