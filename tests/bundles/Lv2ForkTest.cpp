// A host that starts another program after the plug-in is prepared (a host launching a tool; the
// framework starting gsettings from the host's process when an editor opens) forks its process:
// every page the parent had written becomes copy-on-write, and the next write to it faults, on
// whichever thread writes it. The pages the audio thread writes (the node tree, the parameter
// store and rings, the waves' tables and display copies, the rendering's memory) are kept out of
// the child, so the audio thread's runs after the fork take no more than the few faults of the
// host's own buffers and stack, and no run overruns its time.
//
// Through the built LV2 bundle over lilv, as a host drives it: 48 kHz, 256-sample runs, wave
// points automated in every run. Counted, not timed: the minor faults the audio thread takes
// inside the plug-in's runs (getrusage); and, as a generous bound, the runs whose own CPU time
// (not the wall clock: a busy machine does not count) exceeds the run's length of sound.

#include "bundles/Lv2TestHost.h"
#include "support/ProcessInspection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

namespace
{

using tw::test::HostedInstance;
using tw::test::startAndWaitForChild;
using tw::test::UridMap;
using tw::test::World;

constexpr double kSampleRate = 48000.0;
constexpr uint32_t kRunSamples = 256;
constexpr double kRunSeconds = kRunSamples / kSampleRate;
// Enough runs before the fork for every rendering the automation causes to have touched its
// memory, and for the plug-in's first-run work to be over.
constexpr int kRunsBeforeFork = 300;
constexpr int kRunsAfterFork = 1000;
// The pages that stay shared with a child: the host's audio buffers and output port that the
// plug-in writes, the framework's wrapper state around each run, the thread's stack; without the
// plug-in's pages kept out of the child the same runs took thousands.
constexpr long kFewFaults = 16;

struct ForkCase
{
    const char* name;
    int drawnWaves; // waves drawn by a restored state: 0 plays the start program (4 waves)
};

class Lv2Fork : public ::testing::TestWithParam<ForkCase>
{
protected:
    int index (HostedInstance& host, const std::string& name)
    {
        const int i = host.indexOfParameterNamed (name);
        EXPECT_GE (i, 0) << name;
        return i;
    }

    // A restored session whose program draws eight points on each of the first n waves.
    void restoreDrawnWaves (HostedInstance& host, int n)
    {
        auto state = host.savedPluginBlock();
        ASSERT_EQ (state.getSize(), tw::kPluginStateBytes);
        const auto set = [&] (const std::string& name, float v)
        {
            const int i = index (host, name);
            if (i >= 0)
                std::memcpy (static_cast<char*> (state.getData()) + HostedInstance::kFirstValueOffset +
                                 sizeof (float) * (size_t)i,
                             &v, sizeof (v));
        };
        for (int w = 0; w < n; ++w)
            for (int p = 0; p < 8; ++p)
            {
                const std::string point = "Wave" + std::to_string (w + 1) + "." + std::to_string (p + 1);
                set (point + " X", (float)p / 8.0f + 0.01f * (float)(w % 5));
                set (point + " Y", 0.5f + 0.4f * (float)std::sin (0.7 * p + 0.3 * w));
                set (point + " Type", p % 3 == 0 ? 1.0f : 0.25f);
            }
        ASSERT_TRUE (host.restorePluginBlock (state));
    }

    World world;
    UridMap urids;
};

TEST_P (Lv2Fork, AudioThreadRunsTakeFewFaultsAfterTheHostStartsAChild)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer maps its shadow memory as the program first touches its own";
#endif
    ASSERT_NE (world.plugin, nullptr) << "the bundle " << TW_LV2_BUNDLE << " does not load";
    HostedInstance host (world, urids, kSampleRate, kRunSamples);
    ASSERT_TRUE (host.isValid());
    ASSERT_EQ (host.numAudioInputs(), 2);
    if (GetParam().drawnWaves > 0)
        restoreDrawnWaves (host, GetParam().drawnWaves);

    // Two points of two waves in use (the first slot's and the third slot's first LFO, both drawn
    // in the start program), and a cutoff.
    const int movedA = index (host, "Wave1.2 Y");
    const int movedB = index (host, "Wave13.3 Y");
    const int cutoff = index (host, "Filter 1 Cutoff");
    ASSERT_FALSE (HasFailure());

    long faults = 0, majorFaults = 0;
    int over = 0;
    double worst = 0.0;
    for (int run = 0; run < kRunsBeforeFork + kRunsAfterFork; ++run)
    {
        if (run == kRunsBeforeFork)
        {
            ASSERT_TRUE (startAndWaitForChild()) << "the host could not start /bin/true";
        }
        for (uint32_t i = 0; i < kRunSamples; ++i)
        {
            const double n = (double)(run * (int)kRunSamples + (int)i);
            host.audioInput (0)[i] = (float)(0.5 * std::sin (2.0 * M_PI * 220.0 * n / kSampleRate));
            host.audioInput (1)[i] = (float)(0.5 * std::sin (2.0 * M_PI * 331.0 * n / kSampleRate));
        }
        host.setInNextRun ({{movedA, 0.3f + 0.4f * (float)(run % 89) / 89.0f},
                            {movedB, 0.7f - 0.4f * (float)(run % 61) / 61.0f},
                            {cutoff, 0.4f + 0.2f * (float)(run % 37) / 37.0f}});
        host.run (4096);
        if (run < kRunsBeforeFork)
            continue;
        const auto& cost = host.lastRunCost();
        faults += cost.minorFaults;
        majorFaults += cost.majorFaults;
        worst = std::max (worst, cost.cpuSeconds);
        over += cost.cpuSeconds > kRunSeconds ? 1 : 0;
    }
    RecordProperty ("faults", (int)faults);
    RecordProperty ("worst_run_us", (int)(1e6 * worst));
    EXPECT_LE (faults, kFewFaults) << "minor page faults of the audio thread in " << kRunsAfterFork
                                   << " runs after the fork";
    EXPECT_EQ (majorFaults, 0);
    EXPECT_EQ (over, 0) << "runs over their " << 1000.0 * kRunSeconds << " ms; the worst took "
                        << 1000.0 * worst << " ms of CPU";
}

INSTANTIATE_TEST_SUITE_P (Programs, Lv2Fork,
                          ::testing::Values (ForkCase{"StartProgram", 0}, ForkCase{"SixtyDrawnWaves", 60}),
                          [] (const ::testing::TestParamInfo<ForkCase>& info)
                          { return std::string (info.param.name); });

} // namespace
