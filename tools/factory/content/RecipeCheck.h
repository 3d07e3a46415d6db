#pragma once

#include <juce_core/juce_core.h>

namespace tw::factory
{

// A recipe that asks for something the product cannot hold (a level outside 0..1, a 41st wave
// point, an unknown parameter) is a fault in the factory content itself: the content is built at
// build time and by the tests, so it stops there with the reason rather than shipping a damaged
// preset.
[[noreturn]] void failRecipe (const juce::String& reason);

inline void checkRecipe (bool condition, const char* reason)
{
    if (!condition)
        failRecipe (reason);
}

} // namespace tw::factory
