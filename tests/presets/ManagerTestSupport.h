#pragma once

#include "PresetTestSupport.h"
#include "presets/manager/PresetManager.h"
#include "support/LibraryOpening.h"

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace tw
{
// Readable failures.
inline void PrintTo (const QueuedRequest& request, std::ostream* os)
{
    *os << request.kind << " " << request.subject;
    for (const auto& [key, value] : request.pairs)
        *os << " " << key << "=" << value;
}
} // namespace tw

namespace tw::test
{

// The plug-in side of a preset manager, with the user's answers scripted by the test: preset
// names are answered at once or held until the test answers; text questions take the next
// scripted answer (empty when none is left, as with no editor); confirmations are recorded.
class ScriptedHost : public PresetManagerHost
{
public:
    void askPresetName (const PresetNameRequest& request,
                        std::function<void (const PresetNameAnswer&)> onAnswer) override
    {
        nameRequests.push_back (request);
        if (holdNameDialog)
            pendingName = std::move (onAnswer);
        else
            onAnswer (nameAnswer);
    }

    juce::String askText (const TextRequest& request) override
    {
        const std::lock_guard<std::mutex> guard (mutex);
        textRequests.push_back (request);
        if (textAnswers.empty())
            return {};
        auto answer = textAnswers.front();
        textAnswers.pop_front();
        return answer;
    }

    void showConfirmation (ConfirmationRequest request) override
    {
        const std::lock_guard<std::mutex> guard (mutex);
        confirmations.push_back (std::make_shared<ConfirmationRequest> (std::move (request)));
    }

    void answerText (const juce::String& text)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        textAnswers.push_back (text);
    }
    std::vector<TextRequest> getTextRequests()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return textRequests;
    }
    std::vector<std::shared_ptr<ConfirmationRequest>> getConfirmations()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return confirmations;
    }

    // Message thread only.
    PresetNameAnswer nameAnswer{"Slow Sweep", true};
    bool holdNameDialog = false;
    std::function<void (const PresetNameAnswer&)> pendingName;
    std::vector<PresetNameRequest> nameRequests;

private:
    std::mutex mutex;
    std::deque<juce::String> textAnswers;
    std::vector<TextRequest> textRequests;
    std::vector<std::shared_ptr<ConfirmationRequest>> confirmations;
};

// The requests waiting in a library's queue, in order, without their row ids.
inline std::vector<QueuedRequest> readQueue (Database& database)
{
    std::vector<QueuedRequest> requests;
    for (int i = 0; i < database.countQueuedRequests(); ++i)
    {
        auto request = database.getQueuedRequest (i);
        request.rowId = 0;
        requests.push_back (request);
    }
    return requests;
}

// A processor-like owner: a dispatcher, the messages posted into it, a scripted host and a
// manager whose folder and preferences live in a scratch folder.
struct ManagerFixture
{
    explicit ManagerFixture (FactoryArchive archive = {})
    {
        settings.presetsFolder = scratch.presets();
        settings.preferencesFile = scratch.get().getChildFile ("preferences.settings");
        settings.factoryArchive = archive;
        manager = std::make_unique<PresetManager> (dispatcher, host, settings);
    }

    // A library holding the current tables and the given presets, made before the manager opens
    // it (so nothing is unpacked).
    void makeLibrary (const std::vector<PresetRow>& rows = {})
    {
        Database setup (dispatcher, settings.presetsFolder);
        ASSERT_EQ (setup.createCurrentTables(), 0);
        if (!rows.empty())
            insertPresets (setup, rows);
    }

    // A second connection to the manager's database, to look at what it stored.
    Database& inspect()
    {
        if (inspector == nullptr)
            inspector = std::make_unique<Database> (dispatcher, settings.presetsFolder);
        return *inspector;
    }

    std::vector<QueuedRequest> queue() { return readQueue (inspect()); }

    // Opens the library as an editor on screen has it opened (on its own thread); the operations
    // on the message thread find it open afterwards.
    void openLibrary() { EXPECT_TRUE (openLibraryAndWait (*manager)); }

    ScratchFolder scratch;
    EventDispatcherAudio dispatcher;
    MessageLog messages{dispatcher};
    ScriptedHost host;
    PresetManagerSettings settings;
    std::unique_ptr<PresetManager> manager;
    std::unique_ptr<Database> inspector;
};

// A program state of the right size whose bytes differ by the seed.
inline juce::MemoryBlock programState (int seed)
{
    juce::MemoryBlock state (33728, true);
    auto* bytes = static_cast<uint8_t*> (state.getData());
    bytes[0] = 1;
    for (size_t i = 28; i < state.getSize(); i += 97)
        bytes[i] = (uint8_t)(seed * 31 + (int)i);
    return state;
}

} // namespace tw::test
