/*
 * Maps tag indices to stored words and display names through one table ordered like PresetTag,
 * with index 0 as the fallback for anything unknown.
 */
#include "presets/library/PresetTag.h"

namespace tw
{

namespace
{
struct TagNames
{
    const char* word;
    const char* displayName;
};

// Entry i must match PresetTag value i, because indices held in records and menus look up this
// table directly.
constexpr TagNames kTagNames[kNumPresetTags] = {{"untagged", "Untagged"},         {"basic", "Basic"},
                                                {"sidechain", "Sidechain"},       {"character", "Character"},
                                                {"rhythmic", "Rhythmic"},         {"beat", "Beat"},
                                                {"experimental", "Experimental"}, {"midi", "MIDI-Triggered"}};

bool isTagIndex (int index) noexcept
{
    return index >= 0 && index < kNumPresetTags;
}
} // namespace

int tagIndexFromWord (const juce::String& word)
{
    // A case-sensitive linear search over the table's words.
    for (int i = 0; i < kNumPresetTags; ++i)
        if (word == kTagNames[i].word)
            return i;
    return 0;
}

juce::String tagWord (int index)
{
    return kTagNames[isTagIndex (index) ? index : 0].word;
}

juce::String tagDisplayName (int index)
{
    return kTagNames[isTagIndex (index) ? index : 0].displayName;
}

} // namespace tw
