#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace tw::factory
{

// One preset of the factory library, as the archive builder needs it. The archive builder names
// the preset file by its preset hash and writes the catalogue row from the other fields.
struct FactoryPreset
{
    juce::String name;         // preset-name alphabet, at most the program name's length
    juce::String author;       // user name of one of the factory authors
    juce::String communityTag; // stored tag word: "basic", "rhythmic", "midi", ...
    int communityRating = 0;   // stars times 100, 150..600
    juce::String createdOn;    // "%Y-%m-%d"
    bool verified = true;
    juce::MemoryBlock programState; // one program state (33728 bytes) with its name field empty
};

// One factory author profile; the picture is stored under its image hash.
struct FactoryAuthor
{
    juce::String name;
    juce::String teaser;
    juce::String website;
    juce::String soundcloud;
    juce::String facebook;
    juce::String twitter;
    juce::MemoryBlock picturePng; // 80 x 80 PNG
};

// The factory library's content, built from the recipes in content/. Deterministic:
// the same build gives the same bytes.
std::vector<FactoryPreset> makeFactoryPresets();
std::vector<FactoryAuthor> makeFactoryAuthors();

} // namespace tw::factory
