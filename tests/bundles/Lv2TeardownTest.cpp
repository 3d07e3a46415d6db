// The LV2 bundle's instances freed by the host's thread while the plug-in's own message thread runs
// their timers, as a host frees one when it closes a session or removes the plug-in: each round
// creates an instance, plays it while the host's automation draws into its empty waves (so its
// timers and threads have the waves' memory to see to), and frees it a moment later, at a
// different moment each round. Nothing may crash or be left running. TW_TEARDOWN_ROUNDS raises
// the rounds for a longer run by hand (hundreds).
//
// This executable links no JUCE code of the product: the bundle carries its own.

#include "bundles/Lv2TestHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace
{

using tw::test::HostedInstance;
using tw::test::UridMap;
using tw::test::World;

int rounds()
{
    if (const char* text = std::getenv ("TW_TEARDOWN_ROUNDS"))
        return std::max (1, std::atoi (text));
    return 12;
}

TEST (Lv2Teardown, InstancesFreedByTheHostWhileThePluginsTimersRun)
{
    World world;
    ASSERT_NE (world.plugin, nullptr) << "the bundle " << TW_LV2_BUNDLE << " does not load";
    UridMap urids;
    constexpr uint32_t kBlock = 256;
    const int total = rounds();
    for (int round = 0; round < total; ++round)
    {
        auto host = std::make_unique<HostedInstance> (world, urids, 48000.0, kBlock);
        ASSERT_TRUE (host->isValid());
        std::map<std::string, int> indexOf;
        auto index = [&] (const std::string& name)
        {
            const auto it = indexOf.find (name);
            if (it != indexOf.end())
                return it->second;
            return indexOf[name] = host->indexOfParameterNamed (name);
        };
        // Two empty waves drawn every run, a point each, until every wave has some.
        for (int run = 0; run < 40; ++run)
        {
            std::map<int, float> values;
            for (int w : {(2 * run) % 60, (2 * run + 1) % 60})
            {
                const std::string point =
                    "Wave" + std::to_string (w + 1) + "." + std::to_string (run / 30 + 1);
                values[index (point + " X")] = 0.1f + 0.02f * (float)(run % 30);
                values[index (point + " Y")] = 0.5f + 0.4f * std::sin (0.3f * (float)run);
                values[index (point + " Type")] = 0.5f;
            }
            host->setInNextRun (values);
            for (uint32_t i = 0; i < kBlock; ++i)
                host->audioInput (0)[i] = host->audioInput (1)[i] = 0.3f * std::sin (0.05f * (float)i);
            host->run (4096);
        }
        // A different moment of the plug-in's timer period (50 ms) each round.
        std::this_thread::sleep_for (std::chrono::milliseconds ((round * 7) % 60));
        host.reset();
    }
}

} // namespace
