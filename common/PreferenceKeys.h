#pragma once

#include <juce_core/juce_core.h>

namespace tw
{

// The preference key of the exchange account's user name.
inline const juce::String kUsernameKey { "Username" };

} // namespace tw
