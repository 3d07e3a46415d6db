// The preset manager's operations on single presets of the library and the small queries the
// browser needs besides the list (message thread).

#include "presets/exchange/AccountTexts.h"
#include "presets/manager/PresetManager.h"

#include <set>

namespace tw
{

namespace
{
// Parent links come from the service's catalogue too: a family is followed no further than this.
constexpr int kMaxAncestors = 256;
} // namespace

bool PresetManager::queueChange (const juce::String& kind, const juce::String& hash,
                                 const juce::String& value)
{
    // The newer change of a kind replaces a waiting one for the same preset, whatever its value.
    return replaceAndEnqueue (QueuedRequest::make (kind, hash, {{"value", value}}));
}

bool PresetManager::replaceAndEnqueue (const QueuedRequest& request)
{
    auto* db = database();
    if (db == nullptr)
        return false;

    // All or nothing: a change that fails leaves the library and the queue as they were, and the
    // database has said why. One a damaged library could not take is kept for the start that
    // repairs it, and still fails here: it is not in the library the browser lists.
    return makeOrHold (
        *db, {request},
        [&] { return db->dropSupersededRequests (request) == 0 && db->enqueueRequest (request) == 0; });
}

bool PresetManager::makeOrHold (Database& db, const std::vector<QueuedRequest>& requests,
                                const std::function<bool()>& write, bool* kept)
{
    // The failure and the keeping are one step for this instance: nothing it does comes between.
    const Database::ScopedLock sl (db);
    // A library salvaged elsewhere meanwhile takes the change itself, once.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (db.runInTransaction (write, false) == 0)
            return true;
        const auto held = db.isDamaged() ? db.holdChanges (requests) : Database::HoldResult::lost;
        if (kept != nullptr)
            *kept = held == Database::HoldResult::kept;
        if (held != Database::HoldResult::replaced)
            return false;
    }
    return false;
}

bool PresetManager::setPresetTag (const juce::String& hash, int tagIndex)
{
    return queueChange (RequestKind::setTag, hash, tagWord (tagIndex));
}

bool PresetManager::setPresetRating (const juce::String& hash, int rating)
{
    return queueChange (RequestKind::setRating, hash, juce::String (juce::jlimit (0, 6, rating)));
}

bool PresetManager::setPresetPrivate (const juce::String& hash, bool isPrivate)
{
    return queueChange (RequestKind::setPublic, hash, isPrivate ? "0" : "1");
}

bool PresetManager::deletePreset (const juce::String& hash)
{
    auto* db = database();
    if (db == nullptr)
        return false;

    // A waiting publication of a preset that goes is never sent; its other waiting changes stay,
    // in their order. Both or neither.
    const bool deleted = makeOrHold (
        *db, {QueuedRequest::make (RequestKind::deletePreset, hash)},
        [&]
        {
            return db->dropSupersededRequests (
                       QueuedRequest::make (RequestKind::setPublic, hash, {{"value", {}}})) == 0 &&
                   db->enqueueRequest (QueuedRequest::make (RequestKind::deletePreset, hash)) == 0;
        });

    if (deleted && isFamilyViewOn() && db->countPresets (getQueryFilter()) <= 1)
        showPresetFamily ({});
    return deleted;
}

bool PresetManager::renameQueuedPreset (const juce::String& hash, const juce::String& name)
{
    auto* db = database();
    const auto filtered = filterPresetName (name);
    if (db == nullptr || filtered.isEmpty())
        return false;
    return db->renameQueuedPreset (hash, filtered) == 0;
}

bool PresetManager::isPresetRenamable (const juce::String& hash)
{
    auto* db = database();
    if (db == nullptr || hash.isEmpty())
        return false;
    // A page being filled is answered by its reading; a row asks again when the pointer reaches
    // it, since an upload may have begun since.
    if (const auto* given = answersFor (false))
        if (const auto found = given->renamable.find (hash); found != given->renamable.end())
            return found->second;
    return db->isRequestQueued (RequestKind::newPreset, hash) && !db->isUploadUnderWay (hash);
}

bool PresetManager::isPresetUploading (const juce::String& hash)
{
    auto* db = database();
    if (db == nullptr || hash.isEmpty())
        return false;
    // A page being filled is answered by its reading, which has every mark in the library.
    if (const auto* given = answersFor (false))
        return given->uploading.count (hash) != 0;
    return db->isUploadUnderWay (hash);
}

void PresetManager::showPresetFamily (const juce::String& hash)
{
    filter.familyHash = hash;
    if (hash.isEmpty())
        return;

    filter.familyAncestors.clear();
    auto* db = database();
    if (db == nullptr)
        return;

    // Nearest first, up to the first ancestor missing from the library. A parent seen before is
    // a cycle of links: the walk ends there.
    std::set<juce::String> seen{hash};
    auto parent = db->getPreset (hash).parentHash;
    while (parent.isNotEmpty() && filter.familyAncestors.size() < kMaxAncestors)
    {
        if (!seen.insert (parent).second || !db->presetExists (parent))
            break;
        filter.familyAncestors.add (parent);
        parent = db->getPreset (parent).parentHash;
    }
}

int PresetManager::countChildren (const juce::String& hash)
{
    auto* db = database();
    if (const auto* given = db != nullptr ? answersFor (false) : nullptr)
        if (const auto found = given->children.find (hash); found != given->children.end())
            return found->second;
    return db != nullptr ? db->countChildren (hash) : 0;
}

bool PresetManager::getAdjacentPreset (bool next, juce::String& hashOut, juce::String& nameOut)
{
    auto* db = databaseForList();
    PresetRecord found;
    if (db == nullptr || !db->getAdjacentPreset (next, getQueryFilter(), currentHash, found))
        return false;
    hashOut = found.hash;
    nameOut = found.name;
    return true;
}

juce::String PresetManager::getUserField (const juce::String& user, const juce::String& column)
{
    auto* db = database();
    if (const auto* given = db != nullptr ? answersFor (false) : nullptr)
        if (const auto found = given->userFields.find ({user, column}); found != given->userFields.end())
            return found->second;
    return db != nullptr ? db->getUserField (user, column) : juce::String();
}

bool PresetManager::queueUserInfo (const juce::String& column, const juce::String& value)
{
    if (!isProfileFieldColumn (column))
        return false;
    return replaceAndEnqueue (
        QueuedRequest::make (RequestKind::setUserInfo, getUserName(), {{column, value}}));
}

} // namespace tw
