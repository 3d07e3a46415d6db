#pragma once

#include <juce_core/juce_core.h>

namespace tw
{

// The library's tag vocabulary, in index order. The stored word is what the tables and the
// request queue hold (user_tag, community_tag); the display name is what the browser shows.
enum class PresetTag : int
{
    untagged = 0,
    basic = 1,
    sidechain = 2,
    character = 3,
    rhythmic = 4,
    beat = 5,
    experimental = 6,
    midi = 7
};

constexpr int kNumPresetTags = 8;

// The index of a stored word; any other word, the empty text and other capitalisations included,
// gives 0 (untagged).
int tagIndexFromWord (const juce::String& word);

// The stored word of an index; an index outside 0..7 gives "untagged".
juce::String tagWord (int index);

// The display name of an index; an index outside 1..7 gives "Untagged".
juce::String tagDisplayName (int index);

} // namespace tw
