/*
 * These are stateless helpers for the list page. Each one touches only the filter state or manager
 * it is given. They map filter-pane events onto the filter, pick the page a refresh turns to, and
 * decide which rows offer deletion.
 */
#include "editor/browser/PresetPage.h"

#include "presets/library/PresetFiles.h"
#include "presets/manager/PresetManager.h"

namespace tw
{

bool applyFilterEvent (PresetFilterState& filter, const Event& event)
{
    switch (event.id)
    {
    case EventId::NameSearchChanged:
        filter.nameSearch = event.getString();
        return true;
    case EventId::AuthorSearchChanged:
        filter.authorSearch = event.getString();
        return true;
    case EventId::TagFilterChanged:
        filter.tagFilter = event.getInt();
        return true;
    case EventId::RatingFilterChanged:
        filter.ratingFilter = event.getInt();
        return true;
    case EventId::ApprovalFilterChanged:
        filter.approvalFilter = event.getInt();
        return true;
    default:
        return false;
    }
}

int choosePresetPage (PresetManager& manager, bool jumpToCurrent)
{
    const int pages = manager.countPages();
    if (jumpToCurrent)
    {
        const auto& current = manager.getCurrentHash();
        const int found = current.isNotEmpty() ? manager.findPresetPage (current) : -1;
        // A found value of -1 comes from an empty current hash or a preset on no page. jmax turns
        // it into page 0.
        manager.setPage (juce::jmax (0, found));
    }
    // This clamps after the jump as well. For example, page 4 with four pages (0..3) becomes 3.
    if (manager.getPage() >= pages)
        manager.setPage (pages - 1);
    return pages;
}

bool isOfferedForDeletion (const juce::String& hash, const PresetRecord& record)
{
    // Empty records and hashes that are not content hashes never qualify. An empty author marks
    // the user's own preset.
    return isContentHash (hash) && !record.isEmpty() && (record.author.isEmpty() || record.isPrivate);
}

} // namespace tw
