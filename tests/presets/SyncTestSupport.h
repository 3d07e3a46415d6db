#pragma once

#include "ManagerTestSupport.h"
#include "WebTestSupport.h"
#include "common/PreferenceKeys.h"
#include "presets/exchange/SyncThread.h"
#include "support/ExchangeTestServer.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>

namespace tw::test
{

// Records what the synchronisation tells the editor (from the synchronisation thread).
class SyncRecorder : public PresetListener
{
public:
    void syncStarted() override { started++; }
    void syncFinished() override { finished++; }
    void syncProgressChanged (float progress) override
    {
        const std::lock_guard<std::mutex> guard (mutex);
        progresses.push_back (progress);
    }
    void syncStatusChanged (const juce::String& status) override
    {
        const std::lock_guard<std::mutex> guard (mutex);
        statuses.add (status);
    }

    juce::StringArray getStatuses()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return statuses;
    }
    std::vector<float> getProgresses()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return progresses;
    }

    std::atomic<int> started{0}, finished{0};

private:
    std::mutex mutex;
    juce::StringArray statuses;
    std::vector<float> progresses;
};

// An 80 x 80 PNG picture whose pixels depend on the seed.
inline juce::MemoryBlock pictureBytes (int seed)
{
    juce::Image image (juce::Image::RGB, 80, 80, true);
    image.clear (image.getBounds(), juce::Colour ((juce::uint32) (0xff000000 | (seed * 0x3a5f17))));
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// A manager of one account talking to a local exchange server.
struct SyncFixture : ManagerFixture
{
    static constexpr const char* kEmail = "wren@example.org";

    explicit SyncFixture (FactoryArchive archive = {}) : ManagerFixture (archive)
    {
        EXPECT_TRUE (server.start());
        settings.web = fastWebSettings (server.getUrl());
        settings.web.maxHoldPolls = 3;
        EXPECT_TRUE (manager->configure (settings));
        manager->attachListener (&recorder);
    }

    ~SyncFixture()
    {
        manager->detachListener (&recorder);
        manager.reset();
        server.stop();
    }

    // A verified account with a name, its address confirmed in the preferences.
    void signIn (const juce::String& userName = "Wren")
    {
        server.addAccount (kEmail, userName, true);
        // As an earlier pass left them.
        ASSERT_TRUE (Preferences (settings.preferencesFile).write (kMailKey, kEmail));
        ASSERT_TRUE (Preferences (settings.preferencesFile).write (kUsernameKey, userName));
    }

    // Runs one pass to its end; false when it did not end in time.
    bool runPass()
    {
        const int finishedBefore = recorder.finished;
        if (!manager->startSync())
            return false;
        return waitUntil ([&] { return recorder.finished > finishedBefore && !manager->isSyncRunning(); },
                          30000);
    }

    juce::String preference (const juce::String& key)
    {
        return Preferences (settings.preferencesFile).read (key);
    }

    juce::StringArray liveHashes()
    {
        auto hashes = inspect().readColumn (SchemaTable::presets4, "hash");
        hashes.sort (false);
        return hashes;
    }

    juce::StringArray actions()
    {
        juce::StringArray names;
        for (const auto& record : server.getRecords())
            names.add (record.action());
        return names;
    }

    // The kinds of the uploads the server received, in order.
    juce::StringArray uploadedKinds()
    {
        juce::StringArray kinds;
        for (const auto& record : server.getRecords())
            if (record.action() == "queue")
                for (const auto& [name, value] : record.fields)
                    if (name.startsWith ("key0_"))
                        kinds.add (name.substring (5));
        return kinds;
    }

    ExchangeTestServer server;
    SyncRecorder recorder;
};

} // namespace tw::test
