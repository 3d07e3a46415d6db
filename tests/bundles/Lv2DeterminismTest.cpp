// The LV2 bundle over lilv, driven the way a host drives it: 48 kHz, 256-sample runs, a sine in,
// wave points and other parameters moved by patch:Set events run by run from the very first run,
// from a new instance or right after a restored state. The same input, changes and run sizes must
// give the same output whether the host runs paced like a sound card (twice), as fast as it can
// without saying so, or freewheeling (a bounce): the plug-in's sound may depend on nothing but
// what the host sends, never on the wall clock.

#include "bundles/Lv2TestHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{

using tw::test::HostedInstance;
using tw::test::UridMap;
using tw::test::World;

constexpr double kSampleRate = 48000.0;
constexpr uint32_t kRunSamples = 256;
// About 1.07 s of sound: all of it within the 1.2 s after the start in which a program's load
// used to hold the host's automation back by the clock.
constexpr int kRuns = 200;
// How long a paced host takes between restoring the state and its first run: the plug-in's
// message thread ticks meanwhile.
constexpr auto kPacedStartDelay = std::chrono::milliseconds (100);

enum class Pace
{
    paced,       // one run per 256 samples of wall-clock time, as a sound card asks
    unpaced,     // as fast as the host can, without telling the plug-in (no freewheel)
    freeWheeling // a bounce: lv2:freeWheeling set
};

const char* nameOf (Pace pace)
{
    switch (pace)
    {
    case Pace::paced:
        return "paced";
    case Pace::unpaced:
        return "unpaced";
    case Pace::freeWheeling:
        return "freewheeling";
    }
    return "?";
}

enum class Start
{
    newInstance,
    restoredState
};

// What a host sends in each run: parameter index -> value.
using Automation = std::vector<std::map<int, float>>;

struct Played
{
    std::vector<uint64_t> runHashes;        // one per run, both output channels
    uint64_t hash = 1469598103934665603ull; // of the whole output
};

uint64_t fnv1a (const void* data, size_t bytes, uint64_t hash)
{
    const auto* p = static_cast<const unsigned char*> (data);
    for (size_t i = 0; i < bytes; ++i)
        hash = (hash ^ p[i]) * 1099511628211ull;
    return hash;
}

class Lv2Determinism : public ::testing::TestWithParam<Start>
{
protected:
    void SetUp() override
    {
        ASSERT_NE (world.plugin, nullptr) << "the bundle " << TW_LV2_BUNDLE << " does not load";
        HostedInstance probe (world, urids, kSampleRate, kRunSamples);
        ASSERT_TRUE (probe.isValid());
        ASSERT_TRUE (probe.hasFreeWheelingPort());
        ASSERT_EQ (probe.numAudioInputs(), 2);
        ASSERT_EQ (probe.numAudioOutputs(), 2);

        const auto index = [&probe] (const std::string& name)
        {
            const int i = probe.indexOfParameterNamed (name);
            EXPECT_GE (i, 0) << name;
            return i;
        };
        // Wave 1 is the wave of the first slot's first LFO, audible in the start program.
        const int movedY = index ("Wave1.2 Y");
        const int addedX = index ("Wave1.6 X"), addedY = index ("Wave1.6 Y"),
                  addedType = index ("Wave1.6 Type");
        const int resonance = index ("Filter 1 Resonance");
        ASSERT_FALSE (::testing::Test::HasFailure());

        automation.assign (kRuns, {});
        for (int run = 0; run < kRuns; ++run)
        {
            automation[(size_t)run][movedY] = 0.5f + 0.45f * (float)std::sin (0.11 * run);
            if (run % 16 == 7)
                automation[(size_t)run][resonance] = 0.2f + 0.01f * (float)(run % 40);
        }
        automation[3][addedX] = 0.9f;
        automation[3][addedY] = 0.05f;
        automation[3][addedType] = 1.0f;

        // A saved session whose program differs from the start program in its first waves and
        // LFOs, so the restore itself changes the sound.
        state = probe.savedPluginBlock();
        ASSERT_EQ (state.getSize(), tw::kPluginStateBytes);
        const auto set = [this] (int i, float v)
        {
            std::memcpy (static_cast<char*> (state.getData()) + HostedInstance::kFirstValueOffset +
                             sizeof (float) * (size_t)i,
                         &v, sizeof (v));
        };
        for (int p = 0; p < 8; ++p)
        {
            set (index ("Wave1." + std::to_string (p + 1) + " X"), (float)p / 8.0f);
            set (index ("Wave1." + std::to_string (p + 1) + " Y"), p % 2 == 0 ? 0.9f : 0.15f);
            set (index ("Wave1." + std::to_string (p + 1) + " Type"), p % 3 == 0 ? 1.0f : 0.25f);
        }
        set (index ("Filter 1 Drive"), 0.7f);
        set (index ("Filter 2 Cutoff"), 0.35f);
    }

    // A new instance (with the saved state restored when the case says so) plays the sine with the
    // automation, or without it.
    Played play (Pace pace, bool automated)
    {
        Played played;
        HostedInstance host (world, urids, kSampleRate, kRunSamples);
        if (!host.isValid())
            return played;
        if (GetParam() == Start::restoredState)
        {
            EXPECT_TRUE (host.restorePluginBlock (state));
        }
        host.setFreeWheeling (pace == Pace::freeWheeling);

        using Clock = std::chrono::steady_clock;
        const auto runTime = std::chrono::duration_cast<Clock::duration> (
            std::chrono::duration<double> (kRunSamples / kSampleRate));
        if (pace == Pace::paced)
            std::this_thread::sleep_for (kPacedStartDelay);
        const auto start = Clock::now();

        for (int run = 0; run < kRuns; ++run)
        {
            for (uint32_t i = 0; i < kRunSamples; ++i)
            {
                const double n = (double)(run * (int)kRunSamples + (int)i);
                host.audioInput (0)[i] = (float)(0.5 * std::sin (2.0 * M_PI * 220.0 * n / kSampleRate));
                host.audioInput (1)[i] = (float)(0.5 * std::sin (2.0 * M_PI * 331.0 * n / kSampleRate));
            }
            if (automated)
                host.setInNextRun (automation[(size_t)run]);
            // Room for the plug-in's announcements of its values, as a host that shows them gives.
            host.run (1 << 16);

            uint64_t hash = 1469598103934665603ull;
            for (int ch = 0; ch < 2; ++ch)
                hash = fnv1a (host.audioOutput (ch), sizeof (float) * kRunSamples, hash);
            played.runHashes.push_back (hash);
            played.hash = fnv1a (&hash, sizeof (hash), played.hash);

            if (pace == Pace::paced)
                std::this_thread::sleep_until (start + runTime * (run + 1));
        }
        return played;
    }

    // The first run whose output differs between two plays, or -1.
    static int firstDifferentRun (const Played& a, const Played& b)
    {
        for (size_t run = 0; run < a.runHashes.size() && run < b.runHashes.size(); ++run)
            if (a.runHashes[run] != b.runHashes[run])
                return (int)run;
        return a.runHashes.size() == b.runHashes.size()
                   ? -1
                   : (int)std::min (a.runHashes.size(), b.runHashes.size());
    }

    World world;
    UridMap urids;
    Automation automation;
    juce::MemoryBlock state;
};

TEST_P (Lv2Determinism, PacedUnpacedAndFreeWheelingSoundTheSame)
{
    // Without automation: what the wave changes are heard against.
    const auto still = play (Pace::freeWheeling, false);
    const auto reference = play (Pace::freeWheeling, true);
    ASSERT_EQ (reference.runHashes.size(), (size_t)kRuns);
    const int heardAt = firstDifferentRun (reference, still);
    ASSERT_GE (heardAt, 0) << "the automation is never heard";
    std::printf ("freewheeling: output %016llx, automation first heard in run %d\n",
                 (unsigned long long)reference.hash, heardAt);

    for (Pace pace : {Pace::paced, Pace::paced, Pace::unpaced})
    {
        const auto played = play (pace, true);
        ASSERT_EQ (played.runHashes.size(), (size_t)kRuns);
        std::printf ("%s: output %016llx\n", nameOf (pace), (unsigned long long)played.hash);
        EXPECT_EQ (firstDifferentRun (played, still), heardAt)
            << nameOf (pace) << ": the automation is first heard in another run than in a bounce";
        EXPECT_EQ (firstDifferentRun (played, reference), -1)
            << nameOf (pace) << " sounds different from a bounce from this run on";
    }
}

INSTANTIATE_TEST_SUITE_P (From, Lv2Determinism, ::testing::Values (Start::newInstance, Start::restoredState),
                          [] (const auto& info) {
                              return info.param == Start::newInstance ? std::string ("NewInstance")
                                                                      : std::string ("RestoredState");
                          });

} // namespace
