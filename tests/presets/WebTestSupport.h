#pragma once

#include "presets/exchange/WebAccess.h"

#include <functional>

namespace tw::test
{

// Waits, without the message loop, until the condition holds or the limit passes; the result is
// the condition's last answer.
inline bool waitUntil (const std::function<bool()>& done, int limitMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)limitMs;
    while (!done() && (int)(end - juce::Time::getMillisecondCounter()) > 0)
        juce::Thread::sleep (2);
    return done();
}

// The product's rules for a local exchange server, with every wait shortened.
inline WebAccessSettings fastWebSettings (const juce::String& url)
{
    WebAccessSettings settings;
    settings.url = url;
    settings.timeOutMs = 5000;
    settings.linePollMs = 1;
    settings.waitSliceMs = 1;
    settings.noConnectionWaitMs = 1;
    settings.timeoutWaitMs = 1;
    settings.brokenAnswerWaitMs = 1;
    settings.holdWaitMs = 1;
    return settings;
}

} // namespace tw::test
