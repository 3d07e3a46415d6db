// A presets.db found damaged while an instance uses it: the user's changes made meanwhile are kept
// beside it until a start has repaired the library.

#include "presets/library/AtomicFile.h"
#include "presets/library/Database.h"

namespace tw
{

namespace
{
// The changes as the file keeps them: a list of {kind, subject, pairs}.
juce::var toVar (const QueuedRequest& request)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("kind", request.kind);
    object->setProperty ("subject", request.subject);
    auto* pairs = new juce::DynamicObject();
    for (const auto& [key, value] : request.pairs)
        pairs->setProperty (key, value);
    object->setProperty ("pairs", juce::var (pairs));
    return juce::var (object);
}

QueuedRequest fromVar (const juce::var& item)
{
    QueuedRequest request;
    request.kind = item["kind"].toString();
    request.subject = item["subject"].toString();
    if (auto* pairs = item["pairs"].getDynamicObject())
        for (const auto& property : pairs->getProperties())
            request.setPair (property.name.toString(), property.value.toString());
    return request;
}

// The kept changes, in the order they were made; none when the file is missing or unreadable.
juce::Array<juce::var> readHeld (const juce::File& file)
{
    juce::Array<juce::var> held;
    if (!file.existsAsFile())
        return held;
    const auto parsed = juce::JSON::parse (file.loadFileAsString());
    if (const auto* items = parsed.getArray())
        held = *items;
    return held;
}
} // namespace

bool Database::isDamaged()
{
    const ScopedLock sl (*this);
    return damaged;
}

juce::File Database::heldChangesFile() const
{
    return presetsFolder.getChildFile (".presets-held-changes");
}

bool Database::holdChanges (const std::vector<QueuedRequest>& requests)
{
    const ScopedLock sl (*this);
    auto held = readHeld (heldChangesFile());
    for (const auto& request : requests)
        held.add (toVar (request));
    const auto text = juce::JSON::toString (juce::var (held), true).toStdString();
    if (writeFileAtomically (heldChangesFile(), text.data(), text.size()))
        return true;
    report ("Preset Library Damaged\nThis change could not be kept beside the damaged preset library either" +
            describeWriteFailure (errno) +
            ", so it is lost. Please make it again once the library has been "
            "repaired.");
    return false;
}

void Database::applyHeldChanges()
{
    const auto file = heldChangesFile();
    const auto held = readHeld (file);
    if (held.isEmpty())
    {
        file.deleteFile();
        return;
    }
    const ScopedLock sl (*this);
    const int applied = runInTransaction (
        [&]
        {
            for (const auto& item : held)
            {
                const auto request = fromVar (item);
                if (request.isEmpty())
                    continue;
                // A save made again since, or carried by the salvage, is there already.
                if (request.kind == RequestKind::newPreset && presetExists (request.subject))
                    continue;
                // As the change was made: a deletion withdraws a waiting publication, a newer
                // change of a kind replaces a waiting one.
                if (request.kind == RequestKind::deletePreset &&
                    dropSupersededRequests (
                        QueuedRequest::make (RequestKind::setPublic, request.subject, {{"value", {}}})) != 0)
                    return false;
                if (dropSupersededRequests (request) != 0 || enqueueRequest (request) != 0)
                    return false;
            }
            return true;
        },
        false);
    // Kept for the next start when they could not be made now (the database said why).
    if (applied == 0)
        file.deleteFile();
}

} // namespace tw
