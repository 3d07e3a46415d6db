#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace tw
{

// One row of the preset catalogue (presets_4) in memory. An empty record (empty hash) stands for
// "no such preset".
struct PresetRecord
{
    juce::String hash;
    juce::String parentHash; // empty: no parent (also for the stored texts "None" and " ")
    juce::String name;
    juce::String author;          // empty: the local user's own preset, not yet published
    juce::String createdOn;       // "%Y-%m-%d"
    int communityTag = 0;         // PresetTag index
    int userTag = 0;              // PresetTag index
    float communityRating = 0.0f; // stars, 0..6
    int userRating = 0;           // 0 = not rated; below 0 hides the preset from every list
    bool verified = false;
    int version = 0;
    bool isPrivate = false;

    bool isEmpty() const noexcept { return hash.isEmpty(); }

    // A record from the twelve column texts of a presets_4 row, in stored order.
    static PresetRecord fromColumns (const juce::StringArray& columns);
};

constexpr int kPresetsPerPage = 19;

// One page of the browser's list: up to 19 records of a filtered list.
struct PresetPage
{
    std::array<PresetRecord, kPresetsPerPage> records;
    int count = 0;
};

} // namespace tw
