#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace juce
{
// The message loop's single step, as the framework's own dispatch loop runs it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace tw::test
{

// Runs the message loop until done() or the time limit; returns done().
inline bool pumpMessagesUntil (const std::function<bool()>& done, int limitMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)limitMs;
    while (!done() && (int)(end - juce::Time::getMillisecondCounter()) > 0)
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    return done();
}

} // namespace tw::test
