// The LV2 bundle in a lilv host whose automation draws into the program's empty waves: two wave
// points every run, across the 60 waves: after a few quiet runs, every run brings two empty waves to
// life at first, then one more comes to life every 64 ms while points of the waves drawn before
// move. Runs are paced in real time (a run starts no earlier than a block's time after the last),
// as a host's audio thread calls them. The
// host's thread counts, for each run, the page faults and the CPU time the plug-in's part cost
// it: a wave brought to life must meet resident memory (a reserve the plug-in refills on a thread
// of its own), not fresh pages that cost a fault each and can make a run longer than its block.
//
// A program that draws no wave is no exception: the reserve and the rendering's memory are
// resident from the prepare whatever the program, so the first wave the host draws into it meets
// no fresh page either. Its runs are counted apart (first_wave_faults, first_wave_worst_run_us).
//
// This executable links no JUCE code of the product: the bundle carries its own.

#include "bundles/Lv2TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <thread>

namespace
{

using tw::test::HostedInstance;
using tw::test::UridMap;
using tw::test::World;

constexpr double kSampleRate = 48000.0;
constexpr int kRuns = 1000;
// Runs a first wave's rendering may span at 64 samples (its work takes about 400 samples of
// budget), with time for the plug-in's thread to answer.
constexpr int kFirstWaveRuns = 40;
// Runs before the automation starts: the plug-in's first run meets its own first use, which is not
// counted, so the first wave is drawn after it.
constexpr int kQuietRuns = 8;

struct AutomationCase
{
    const char* name;
    bool emptyProgram; // every wave of the start program emptied: no wave in use at the prepare
    uint32_t block;
};

struct Counts
{
    long faults = 0;          // after the first run (after the first wave's runs, for an empty program)
    long firstWaveFaults = 0; // in the runs of the first wave, for an empty program
    int over = 0;             // runs whose CPU time exceeded their block's time
    double worst = 0.0, total = 0.0;
    double firstWaveWorst = 0.0; // the worst run of the first wave's, for an empty program
};

class Lv2AutomatedWaves : public ::testing::TestWithParam<AutomationCase>
{
protected:
    int index (HostedInstance& host, const std::string& name)
    {
        const auto it = indices.find (name);
        if (it != indices.end())
            return it->second;
        const int i = host.indexOfParameterNamed (name);
        EXPECT_GE (i, 0) << name;
        return indices[name] = i;
    }

    void emptyEveryWave (HostedInstance& host)
    {
        auto state = host.savedPluginBlock();
        ASSERT_EQ (state.getSize(), tw::kPluginStateBytes);
        const float none = 0.0f;
        for (int w = 0; w < 60; ++w)
            for (int p = 0; p < 40; ++p)
            {
                const int i =
                    index (host, "Wave" + std::to_string (w + 1) + "." + std::to_string (p + 1) + " Type");
                std::memcpy (static_cast<char*> (state.getData()) + HostedInstance::kFirstValueOffset +
                                 sizeof (float) * (size_t)i,
                             &none, sizeof (none));
            }
        ASSERT_TRUE (host.restorePluginBlock (state));
    }

    Counts play (const AutomationCase& c)
    {
        Counts counts;
        HostedInstance host (world, urids, kSampleRate, c.block);
        EXPECT_TRUE (host.isValid());
        if (!host.isValid())
            return counts;
        if (c.emptyProgram)
        {
            emptyEveryWave (host);
            // The host prepares again after the restore.
            lilv_instance_deactivate (host.get());
            lilv_instance_activate (host.get());
        }
        const auto period = std::chrono::duration<double> ((double)c.block / kSampleRate);
        const double blockSeconds = period.count();
        auto next = std::chrono::steady_clock::now();
        // Waves brought to life: two every run at first (20 waves in 10 runs), then one every 64 ms,
        // longer than the plug-in's 50 ms timer period, so each meets the waves' memory as the
        // first of its kind.
        const int spacing = (int)std::ceil (0.064 / blockSeconds);
        int drawn = 0;
        auto setPoint = [&] (std::map<int, float>& values, int w, int p, float y)
        {
            const std::string point = "Wave" + std::to_string (w + 1) + "." + std::to_string (p + 1);
            values[index (host, point + " X")] = (float)p / 40.0f + 0.003f * (float)w;
            values[index (host, point + " Y")] = y;
            values[index (host, point + " Type")] = 0.25f + 0.25f * (float)(p % 3);
        };
        for (int run = 0; run < kRuns; ++run)
        {
            const int automated = run - kQuietRuns;
            // Two wave points every run: new waves' first points, or points of waves drawn before.
            std::map<int, float> values;
            int points = 0;
            const bool dense = automated >= 0 && automated < 10;
            if (automated >= 0 && (dense || (automated - 10) % spacing == 0) && drawn < 60)
                for (int n = dense ? 2 : 1; n > 0 && drawn < 60; --n, ++points)
                    setPoint (values, drawn++, 0, 0.8f);
            for (; points < 2 && drawn > 0; ++points)
            {
                const int w = (run * (points == 0 ? 1 : 7)) % drawn;
                setPoint (values, w, 1 + run % 3, 0.5f + 0.45f * std::sin (0.37f * (float)(run + w)));
            }
            host.setInNextRun (values);
            for (uint32_t i = 0; i < c.block; ++i)
            {
                const double n = (double)(run * (int)c.block + (int)i);
                host.audioInput (0)[i] = (float)(0.5 * std::sin (2.0 * M_PI * 220.0 * n / kSampleRate));
                host.audioInput (1)[i] = (float)(0.5 * std::sin (2.0 * M_PI * 331.0 * n / kSampleRate));
            }
            // Real time: no earlier than a block after the last run (a late run is not caught up
            // by a burst).
            std::this_thread::sleep_until (next);
            host.run (4096);
            next = std::max (next + std::chrono::duration_cast<std::chrono::steady_clock::duration> (period),
                             std::chrono::steady_clock::now());

            const auto& cost = host.lastRunCost();
            if (run == 0)
                continue; // the plug-in's first run meets its own first use
            if (c.emptyProgram && run < kQuietRuns + kFirstWaveRuns)
            {
                counts.firstWaveFaults += cost.minorFaults + cost.majorFaults;
                counts.firstWaveWorst = std::max (counts.firstWaveWorst, cost.cpuSeconds);
            }
            else
                counts.faults += cost.minorFaults + cost.majorFaults;
            counts.worst = std::max (counts.worst, cost.cpuSeconds);
            counts.total += cost.cpuSeconds;
            counts.over += cost.cpuSeconds > blockSeconds ? 1 : 0;
        }
        return counts;
    }

    World world;
    UridMap urids;
    std::map<std::string, int> indices;
};

TEST_P (Lv2AutomatedWaves, WavesBroughtToLifeMeetNoFreshPageOnTheAudioThread)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer maps its shadow memory as the program first touches its own";
#endif
    ASSERT_NE (world.plugin, nullptr) << "the bundle " << TW_LV2_BUNDLE << " does not load";
    const auto& c = GetParam();
    // The plug-in's thread answers within a millisecond or two; a machine so busy that it does not
    // get the processor for a whole rendering's time is given another try (a plug-in without the
    // reserve faults on every wave, every try).
    Counts counts;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        counts = play (c);
        if (HasFatalFailure() || (counts.faults == 0 && counts.firstWaveFaults == 0 && counts.over == 0))
            break;
    }
    RecordProperty ("faults", (int)counts.faults);
    RecordProperty ("first_wave_faults", (int)counts.firstWaveFaults);
    RecordProperty ("first_wave_worst_run_us", (int)(1e6 * counts.firstWaveWorst));
    RecordProperty ("worst_run_us", (int)(1e6 * counts.worst));
    RecordProperty ("mean_run_us", (int)(1e6 * counts.total / (kRuns - 1)));
    EXPECT_EQ (counts.faults, 0) << "page faults of the audio thread in the runs after the first"
                                 << (c.emptyProgram ? " wave's" : "");
    EXPECT_EQ (counts.firstWaveFaults, 0) << "the first wave of a program without waves";
    EXPECT_EQ (counts.over, 0) << "runs over their block's time; the worst took " << 1000.0 * counts.worst
                               << " ms of CPU";
}

INSTANTIATE_TEST_SUITE_P (Programs, Lv2AutomatedWaves,
                          ::testing::Values (AutomationCase{"StartProgram256", false, 256},
                                             AutomationCase{"StartProgram64", false, 64},
                                             AutomationCase{"NoWaveDrawn256", true, 256},
                                             AutomationCase{"NoWaveDrawn64", true, 64}),
                          [] (const ::testing::TestParamInfo<AutomationCase>& info)
                          { return std::string (info.param.name); });

} // namespace
