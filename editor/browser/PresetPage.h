#pragma once

#include "core/events/Event.h"
#include "presets/library/PresetFilterState.h"
#include "presets/library/PresetRecord.h"

namespace tw
{

class PresetManager;

// The rules of the browser's list page that every editor showing the list follows.

// Applies an event of the filter pane (the name and author searches, the tag, rating and
// approval menus) to the filter state; false, and nothing changed, for any other event.
bool applyFilterEvent (PresetFilterState& filter, const Event& event);

// Turns the manager to the page a list refresh shows: with jumpToCurrent the current preset's page
// (the first when the list does not hold it); a page that no longer exists (the last presets of
// the last page went) gives way to the last. Returns the number of pages.
int choosePresetPage (PresetManager& manager, bool jumpToCurrent);

// Whether the list offers a preset for deletion: one in the library that is the user's own or
// private; a published preset belongs to the community.
bool isOfferedForDeletion (const juce::String& hash, const PresetRecord& record);

} // namespace tw
