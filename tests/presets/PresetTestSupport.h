#pragma once

#include "core/events/EventDispatcher.h"
#include "core/events/EventHandler.h"
#include "presets/library/Database.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace tw::test
{

// A folder of its own under the system's temporary folder, removed with everything in it. Named
// uniquely: test processes run side by side.
class ScratchFolder
{
public:
    ScratchFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("tw-presets-test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }
    ~ScratchFolder() { folder.deleteRecursively(); }

    const juce::File& get() const noexcept { return folder; }
    juce::File presets() const { return folder.getChildFile ("presets"); }

private:
    juce::File folder;
};

// Collects the message texts the presets layer shows (a database, the web access), posted from
// any thread.
class MessageLog : public EventHandler
{
public:
    explicit MessageLog (EventDispatcher& dispatcher) : EventHandler (dispatcher)
    {
        subscribe (EventId::ShowMessage);
    }

    void handleEvent (const Event& event) override
    {
        const std::lock_guard<std::mutex> guard (mutex);
        texts.add (event.getString());
    }

    // The texts so far.
    juce::StringArray get() const
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return texts;
    }

    // The texts so far, forgetting them.
    juce::StringArray take()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        auto taken = texts;
        texts.clear();
        return taken;
    }

private:
    mutable std::mutex mutex;
    juce::StringArray texts;
};

// A presets folder with a database holding the current tables, and the messages it posted.
struct DatabaseFixture
{
    DatabaseFixture()
    {
        database = std::make_unique<Database> (dispatcher, scratch.presets());
        EXPECT_EQ (database->createCurrentTables(), 0);
    }

    ScratchFolder scratch;
    EventDispatcherAudio dispatcher;
    MessageLog messages{dispatcher};
    std::unique_ptr<Database> database;
};

// A content hash for a test preset number.
inline juce::String testHash (int number)
{
    return md5Hex ("preset " + juce::String (number));
}

// A presets_4 row in column order, with the fields tests vary and neutral values for the rest.
struct PresetRow
{
    juce::String hash{}, parentHash{}, name{}, author{}, createdOn = "2014-01-01";
    juce::String communityTag = "untagged", userTag = "untagged";
    juce::String communityRating = "0", userRating = "0", verified = "0", version = "1", isPrivate = "0";

    juce::StringArray columns() const
    {
        return {hash,    parentHash,      name,       author,   createdOn, communityTag,
                userTag, communityRating, userRating, verified, version,   isPrivate};
    }
};

inline void insertPresets (Database& database, const std::vector<PresetRow>& rows)
{
    TableRows table{SchemaTable::presets4, {}};
    for (const auto& row : rows)
        table.rows.push_back (row.columns());
    ASSERT_EQ (database.insertRows ({table}), 0);
}

// Every listed preset, whoever made it.
inline PresetFilterState allPresets()
{
    return PresetFilterState{.approvalFilter = ApprovalFilter::all};
}

inline juce::StringArray presetHashes (const PresetPage& page)
{
    juce::StringArray hashes;
    for (int i = 0; i < page.count; ++i)
        hashes.add (page.records[static_cast<size_t> (i)].hash);
    return hashes;
}

} // namespace tw::test
