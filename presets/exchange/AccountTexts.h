#pragma once

#include <juce_core/juce_core.h>

namespace tw
{

// Checks of the texts the exchange account is made of. Free functions without state; any thread.

// Whether an e-mail address may be sent to the service: checked over its UTF-8 bytes (no byte
// of 128 or more). The local part is ordinary characters (33..126 except the specials
// ()<>@,;:\"[]) and quoted parts (opened by a double quote at the start or after a dot; a
// backslash escapes the next byte); it is not empty and does not end with a dot. After the "@"
// comes a domain of ordinary characters with at least one dot, none first and never two in a row.
bool isValidEmailAddress (const juce::String& address);

// Whether a community user name may be stored and shown: 1 to 24 characters of the preset-name
// alphabet (letters, digits, space, parentheses, hyphen), so no control character or quote.
bool isValidUserName (const juce::String& name);

// A preset name as the name fields take it: characters outside the preset-name alphabet dropped,
// cut at 24 characters, trimmed.
juce::String filterPresetName (const juce::String& text);

} // namespace tw
