#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "ThreadStartGuard.h"

// Every test process starts JUCE's message manager once, as a host does before it loads a
// plug-in; tests that need the message loop pump it themselves.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    ::testing::InitGoogleTest (&argc, argv);
    tw::test::installThreadStartGuard();
    const int result = RUN_ALL_TESTS();
    return tw::test::threadStartGuardFailed() ? 1 : result;
}
