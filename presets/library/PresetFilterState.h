#pragma once

#include <juce_core/juce_core.h>

namespace tw
{

// Item ids of the browser's approval menu.
namespace ApprovalFilter
{
constexpr int approved = 1;  // verified by the service, or the user's own
constexpr int myPresets = 2; // only the user's own
constexpr int all = 3;       // no restriction
} // namespace ApprovalFilter

// Item ids of the browser's tag menu: 1 all presets, 2 untagged both by the user and by the
// community, 3..9 the PresetTag index item - 2 (the user's own tag when given, else the
// community's).
namespace TagFilter
{
constexpr int all = 1;
constexpr int untagged = 2;
constexpr int firstTag = 3;
constexpr int lastTag = 9;
} // namespace TagFilter

// Item ids of the browser's rating menu: 1 all presets, 2 unrated both by the user and by the
// community, 3..8 at least item - 2 stars (the user's own rating when given, else the
// community's).
namespace RatingFilter
{
constexpr int all = 1;
constexpr int unrated = 2;
constexpr int firstStars = 3;
constexpr int lastStars = 8;
} // namespace RatingFilter

// The browser list's selection, as the preset manager keeps it. The database turns it into a
// statement's condition with every text bound as a parameter, so no search text, user name or
// hash can change what a statement does. A preset is the user's own when its author is empty or
// equals userName.
//
// Every list hides presets the user rated below 0 and presets of a newer format than version 1.
struct PresetFilterState
{
    juce::String userName{};
    int approvalFilter = ApprovalFilter::approved;
    juce::String authorSearch{}; // part of the author's name; not used for "My presets"
    juce::String nameSearch{};   // part of the preset's name
    int tagFilter = TagFilter::all;
    int ratingFilter = RatingFilter::all;
    int page = 0;       // list page outside the family view (the database does not read it)
    int familyPage = 0; // list page in the family view (the database does not read it)
    // Family view: when not empty, the list is this preset, its children and familyAncestors,
    // whatever the other filters say.
    juce::String familyHash{};
    juce::StringArray familyAncestors{}; // nearest first
};

} // namespace tw
