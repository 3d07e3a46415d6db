// What a musician sees of the exchange, in the real editor of the real processor against the
// local exchange server: a name typed while the preset is being uploaded, a sound saved again
// after its preset was deleted, and the messages a synchronisation pass leaves, every one of them
// read, however long. The passes run on their own thread: "Concurrent" tests.

#include "editor/PresetDetailsTestSupport.h"

#include "editor/browser/PresetLine.h"
#include "editor/widgets/MessageScreen.h"
#include "editor/widgets/OkCancelDialog.h"
#include "editor/widgets/UploadDialog.h"
#include "editor/window/Footer.h"
#include "nodes/ParameterLayout.h"
#include "presets/WebTestSupport.h"
#include "presets/manager/PresetManagerHost.h"
#include "support/ExchangeTestServer.h"
#include "support/LibraryOpening.h"

namespace tw::test
{
namespace
{

using Item = AudioEditorExtended;
using Fault = ExchangeTestServer::Fault;
using Plan = ExchangeTestServer::FaultPlan;

constexpr const char* kEmail = "alice@example.org";
const juce::String kSetAsideTitle{"Error"};
const juce::String kSetAsideStart{"These changes cannot be uploaded and have been set aside:\n"};

class ExchangeEditorTest : public ProfileLibraryFixture
{
protected:
    void SetUp() override
    {
        ProfileLibraryFixture::SetUp();
        ASSERT_TRUE (server.start());
        server.addAccount (kEmail, "Alice", true);
        // The community has a preset of its own.
        ExchangeTestServer::Preset community;
        community.name = "Server Sweep";
        community.author = "Velko";
        community.verified = true;
        server.addPreset (community, programState (7));
        auto settings = manager().getSettings();
        settings.web = fastWebSettings (server.getUrl());
        ASSERT_TRUE (manager().configure (settings));
        ASSERT_TRUE (Preferences (settings.preferencesFile).write (kMailKey, kEmail));
    }

    void TearDown() override
    {
        ProfileLibraryFixture::TearDown();
        server.stop();
    }

    void open (const std::vector<PresetRow>& presets = {})
    {
        openEditorOn (presets, {});
        editor().openBrowserPage();
        settle();
    }

    void settle()
    {
        harness->deliverEvents();
        harness->pump (40);
        harness->deliverEvents();
    }

    MessageScreen& screen() { return *editor().getMessageScreen(); }
    juce::String hintLine() { return editor().getFooter().getHintLine().getText(); }

    // Closes the message shown with its OK button, as the user does.
    void clickOk()
    {
        mouse().click (screen().getOkButton());
        settle();
    }

    // The program as the user set it up, saved as a new preset through the menu and the save
    // dialog; the thanks are read. Returns the preset's hash.
    juce::String saveThroughTheEditor (const juce::String& name)
    {
        editor().mainMenuItemChosen (Item::savePresetItem);
        harness->pumpUntil (
            [this]
            { return editor().getUploadDialog() != nullptr && editor().getUploadDialog()->isAsking(); },
            2000);
        auto* dialog = editor().getUploadDialog();
        EXPECT_NE (dialog, nullptr);
        if (dialog == nullptr)
            return {};
        dialog->getTextField().setText (name);
        mouse().click (dialog->getOkButton());
        settle();
        if (screen().isVisible())
            clickOk();
        return manager().getCurrentHash();
    }

    // The shown row of that preset, or null.
    PresetLine* rowNamed (const juce::String& name)
    {
        for (int i = 0; i < kPresetsPerPage; ++i)
        {
            auto& row = editor().getPresetRow (i);
            if (row.isVisible() && row.getRecord() != nullptr && row.getRecord()->name == name)
                return &row;
        }
        return nullptr;
    }

    void type (const juce::String& text)
    {
        for (auto c : text)
            editor().getPeer()->handleKeyPress (juce::KeyPress ((int)c, {}, c));
        harness->pump (40);
        harness->deliverEvents();
    }

    // Sync from the main menu, as the user starts it.
    void startSync()
    {
        editor().mainMenuItemChosen (Item::syncItem);
        harness->deliverEvents();
        ASSERT_TRUE (editor().isSyncBusy());
    }

    // Waits for the pass to end, its messages to arrive and the list to show what it brought.
    bool waitForTheEndOfThePass()
    {
        const bool ended = harness->pumpUntil (
            [this] { return !editor().isSyncBusy() && !manager().isSyncRunning(); }, 30000);
        harness->waitForRefreshTicks (2);
        settle();
        return ended;
    }

    bool uploadArrived()
    {
        for (const auto& record : server.getRecords())
            if (record.action() == "queue")
                return true;
        return false;
    }

    // Presets of a community author the service does not list: a rating of one is refused.
    static std::vector<PresetRow> unlistedPresets (int count)
    {
        std::vector<PresetRow> rows;
        for (int i = 1; i <= count; ++i)
        {
            PresetRow row;
            row.hash = testHash (i);
            row.name = "Gone From The Service " + juce::String (i);
            row.author = "Velko";
            row.verified = "1";
            rows.push_back (row);
        }
        return rows;
    }

    ExchangeTestServer server;
};

// ---- a name typed while the preset is being uploaded ---------------------------------------------

// The service keeps the name it is sent and nothing renames an uploaded preset: a new name that
// ends its edit while the upload is on its way is refused, and the hint line says why, as it does
// once the preset is uploaded; the library and the service keep the name that was sent.
TEST_F (ExchangeEditorTest, ConcurrentANameTypedWhileItsPresetIsUploadedIsRefusedOnTheHintLine)
{
    open();
    const auto hash = saveThroughTheEditor ("Sent Name");
    ASSERT_TRUE (isContentHash (hash));
    auto* row = rowNamed ("Sent Name");
    ASSERT_NE (row, nullptr);
    auto& field = row->getNameField();
    ASSERT_FALSE (field.isLocked());

    // The edit begins while the pass asks for the account's name, before the upload, and ends
    // while the upload is on its way.
    // Both replies take long enough for the clicks even on a slow machine, and less than the
    // time the web access waits.
    server.injectFault (Plan::delayed (Fault::SlowReply, 2500).forAction ("get_username"));
    server.injectFault (Plan::delayed (Fault::SlowReply, 3000).forAction ("queue"));
    startSync();
    mouse().click (field);
    ASSERT_TRUE (field.hasKeyboardFocus (true));
    editor().getPeer()->handleKeyPress (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
    type ("Typed Meanwhile");
    ASSERT_FALSE (uploadArrived()) << "the edit began before the upload";
    ASSERT_TRUE (harness->pumpUntil ([this] { return uploadArrived(); }, 10000));
    mouse().click (editor().getBrowserPage(), {300, 575});
    settle();

    EXPECT_FALSE (field.hasKeyboardFocus (true));
    EXPECT_TRUE (hintLine().contains ("being uploaded")) << hintLine();
    EXPECT_EQ (field.getText(), "Sent Name");
    EXPECT_TRUE (field.isLocked());
    EXPECT_EQ (manager().getPreset (hash).name, "Sent Name");

    ASSERT_TRUE (waitForTheEndOfThePass());
    EXPECT_FALSE (screen().isVisible()) << screen().getTitle() << ": " << screen().getBody();
    ASSERT_TRUE (server.getPreset (hash).has_value());
    EXPECT_EQ (server.getPreset (hash)->name, "Sent Name");
    EXPECT_EQ (manager().getPreset (hash).name, "Sent Name");
    // Uploaded now: the field stays locked and says so, under the mouse.
    row = rowNamed ("Sent Name");
    ASSERT_NE (row, nullptr);
    mouse().moveTo (editor().getBrowserPage(), {300, 575});
    mouse().moveTo (row->getNameField());
    EXPECT_TRUE (harness->pumpUntil ([this] { return hintLine().contains ("uploaded already"); }, 5000))
        << hintLine();
    EXPECT_TRUE (row->getNameField().isLocked());
}

// The hint of a name the pointer rests on follows the upload: "being uploaded" while it is on its
// way, "uploaded already" once the pass has ended, without the pointer moving.
TEST_F (ExchangeEditorTest, ConcurrentTheHintOfANameUnderThePointerFollowsTheEndOfItsUpload)
{
    // The list keeps the preset in its row: the community's presets stay off it.
    manager().filter.approvalFilter = ApprovalFilter::myPresets;
    open();
    ASSERT_TRUE (isContentHash (saveThroughTheEditor ("Sent Name")));
    auto* row = rowNamed ("Sent Name");
    ASSERT_NE (row, nullptr);

    server.injectFault (Plan::delayed (Fault::SlowReply, 2000).forAction ("queue"));
    startSync();
    ASSERT_TRUE (harness->pumpUntil ([this] { return uploadArrived(); }, 10000));
    mouse().moveTo (row->getNameField());
    settle();
    ASSERT_TRUE (hintLine().contains ("being uploaded")) << hintLine();

    ASSERT_TRUE (waitForTheEndOfThePass());
    ASSERT_EQ (rowNamed ("Sent Name"), row) << "the pointer rests on the same preset";
    EXPECT_TRUE (harness->pumpUntil ([this] { return hintLine().contains ("uploaded already"); }, 5000))
        << hintLine();
}

// The preset manager of another instance on the same library, with nobody to answer it.
class UnattendedHost : public PresetManagerHost
{
public:
    void askPresetName (const PresetNameRequest&,
                        std::function<void (const PresetNameAnswer&)> onAnswer) override
    {
        onAnswer ({});
    }
    juce::String askText (const TextRequest&) override { return {}; }
    void showConfirmation (ConfirmationRequest) override {}
};

// Another instance on the same library uploads the preset the pointer rests on: the hint leaves
// "being uploaded" once that upload is over (the name fixed for good), without the pointer
// leaving the row, whether it only rests there or the user clicks the name meanwhile. This
// instance learns of the upload only through the library file.
class OtherInstanceUploadTest : public ExchangeEditorTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P (OtherInstanceUploadTest, ConcurrentTheHintFollowsTheEndOfTheOtherInstancesUpload)
{
    const bool clickTheName = GetParam();
    manager().filter.approvalFilter = ApprovalFilter::myPresets;
    open();
    ASSERT_TRUE (isContentHash (saveThroughTheEditor ("Sent Name")));
    auto* row = rowNamed ("Sent Name");
    ASSERT_NE (row, nullptr);

    EventDispatcherAudio otherDispatcher;
    UnattendedHost otherHost;
    PresetManager other (otherDispatcher, otherHost, manager().getSettings());
    ASSERT_TRUE (openLibraryAndWait (other));
    server.injectFault (Plan::delayed (Fault::SlowReply, 2000).forAction ("queue"));
    ASSERT_TRUE (other.startSync());
    ASSERT_TRUE (harness->pumpUntil ([this] { return uploadArrived(); }, 10000));
    mouse().moveTo (row->getNameField());
    settle();
    ASSERT_TRUE (hintLine().contains ("being uploaded")) << hintLine();
    if (clickTheName)
    {
        mouse().click (row->getNameField());
        settle();
        ASSERT_TRUE (hintLine().contains ("being uploaded")) << hintLine();
    }

    ASSERT_TRUE (harness->pumpUntil ([&] { return !other.isSyncRunning(); }, 30000));
    EXPECT_FALSE (editor().isSyncBusy()) << "this instance ran no pass of its own";
    EXPECT_TRUE (harness->pumpUntil ([this] { return hintLine().contains ("uploaded already"); }, 5000))
        << hintLine();
    EXPECT_EQ (rowNamed ("Sent Name"), row) << "the pointer rests on the same preset";
    EXPECT_TRUE (row->getNameField().isLocked());
    EXPECT_FALSE (row->getNameField().hasKeyboardFocus (true));
}

INSTANTIATE_TEST_SUITE_P (Pointer, OtherInstanceUploadTest, ::testing::Bool(),
                          [] (const auto& info) { return info.param ? "ClickedOnTheName" : "Resting"; });

// ---- a sound saved again after its preset was deleted -------------------------------------------

// The current preset is the parent of what is saved from it; saved, deleted and saved again under
// another name, a sound is that same preset, never its own parent, and the service takes it.
TEST_F (ExchangeEditorTest, ConcurrentASoundSavedAgainAfterItsPresetWasDeletedUploadsWithoutAParent)
{
    open();
    const auto first = saveThroughTheEditor ("First Take");
    ASSERT_TRUE (isContentHash (first));

    auto* row = rowNamed ("First Take");
    ASSERT_NE (row, nullptr);
    mouse().moveTo (*row);
    mouse().click (row->getDeleteButton());
    settle();
    ASSERT_TRUE (editor().getConfirmationDialog()->isAsking());
    mouse().click (editor().getConfirmationDialog()->getYesButton());
    settle();
    ASSERT_FALSE (inspect().presetExists (first));

    EXPECT_EQ (saveThroughTheEditor ("Second Take"), first) << "the same sound";
    EXPECT_EQ (inspect().getPreset (first).parentHash, "");
    EXPECT_EQ (inspect().getQueuedRequest (inspect().countQueuedRequests() - 2).getPair ("parent_hash"), "");

    EventLog shown (editor().getGuiDispatcher(), {EventId::ShowMessage});
    startSync();
    ASSERT_TRUE (waitForTheEndOfThePass());
    for (const auto& entry : shown.entries)
        ADD_FAILURE() << "said: " << entry.text;
    EXPECT_EQ (inspect().countQueuedRequests() + inspect().countSetAsideRequests(), 0);
    ASSERT_TRUE (server.getPreset (first).has_value());
    EXPECT_EQ (server.getPreset (first)->name, "Second Take");
    EXPECT_EQ (server.getPreset (first)->parentHash, "");
    EXPECT_NE (rowNamed ("Second Take"), nullptr);
}

// ---- every message of a pass -------------------------------------------------------------------

struct PassFailure
{
    const char* name;
    Fault fault;
    const char* message; // what the user reads after the refusal
};

void PrintTo (const PassFailure& failure, std::ostream* os)
{
    *os << failure.name;
}

class PassMessagesTest : public ExchangeEditorTest, public ::testing::WithParamInterface<PassFailure>
{
};

// A refused change is set aside and said once; then the catalogue does not come: a cut reply or a
// lost connection. Both are read, in the order they happened, one after the other.
TEST_P (PassMessagesTest, ConcurrentARefusalAndTheFailureAfterItAreBothRead)
{
    const auto& failure = GetParam();
    const auto presets = unlistedPresets (1);
    open (presets);
    ASSERT_TRUE (manager().setPresetRating (presets[0].hash, 4));
    server.injectFault (Plan::of (failure.fault).forAction ("get_db"), -1);

    startSync();
    ASSERT_TRUE (waitForTheEndOfThePass());

    ASSERT_TRUE (screen().isVisible());
    EXPECT_EQ (screen().getTitle(), kSetAsideTitle);
    EXPECT_EQ (screen().getBody(), kSetAsideStart + "the rating of the preset \"" + presets[0].name +
                                       "\": the server refused it (\"unknown preset\").");
    clickOk();
    ASSERT_TRUE (screen().isVisible()) << "the failure waits behind the refusal";
    EXPECT_EQ (screen().getTitle() + "\n" + screen().getBody(), failure.message);
    clickOk();
    EXPECT_FALSE (screen().isVisible());
}

INSTANTIATE_TEST_SUITE_P (
    Failures, PassMessagesTest,
    ::testing::Values (
        PassFailure{"CutReply", Fault::CutBody,
                    "Error\nThe reply from the server was incomplete: the connection closed before all of it "
                    "arrived.\n\nPlease try again or contact Quorvinta support."},
        PassFailure{
            "LostConnection", Fault::DropConnection,
            "Error\nUnable to connect to server.\n\nPlease make sure that your Internet connection is "
            "running and that the plugin is not blocked by a firewall (such as Avira's \"Web "
            "Protection\" feature)."}),
    [] (const auto& info) { return std::string (info.param.name); });

// ---- a long message ------------------------------------------------------------------------------

// Six changes set aside in one pass: the message is longer than the panel holds. Its text stays
// inside the panel and above the OK button, and scrolls to its last line.
TEST_F (ExchangeEditorTest, ConcurrentSixSetAsideChangesAreAllReadableInsideTheDialog)
{
    const auto presets = unlistedPresets (6);
    open (presets);
    for (const auto& preset : presets)
        ASSERT_TRUE (manager().setPresetRating (preset.hash, 3));

    startSync();
    ASSERT_TRUE (waitForTheEndOfThePass());
    ASSERT_TRUE (screen().isVisible());
    ASSERT_TRUE (screen().getBody().startsWith (kSetAsideStart));
    EXPECT_EQ (screen().getNumWaiting(), 0);
    for (const auto& preset : presets)
        EXPECT_TRUE (screen().getBody().contains ("\"" + preset.name + "\"")) << preset.name;

    const auto panel = DialogPanel (editor().getWidth(), editor().getHeight()).getBounds();
    const auto ok = screen().getOkButton().getBounds();
    const auto area = screen().getBodyArea();
    EXPECT_TRUE (panel.contains (area));
    EXPECT_LE (area.getBottom(), ok.getY());
    auto& view = screen().getBodyView();
    EXPECT_EQ (view.getBounds(), area);
    EXPECT_TRUE (view.getVerticalScrollBar().isVisible()) << "longer than the area: it scrolls";
    harness->snapshot ("MessageScreenSixSetAside");

    // The last line comes into the area.
    const auto* text = view.getViewedComponent();
    ASSERT_NE (text, nullptr);
    editor().getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::endKey));
    harness->pump (40);
    EXPECT_GT (view.getViewPositionY(), 0);
    EXPECT_EQ (view.getViewPositionY() + view.getViewHeight(), text->getHeight());
    harness->snapshot ("MessageScreenSixSetAsideEnd");
    clickOk();
    EXPECT_FALSE (screen().isVisible());
}

} // namespace
} // namespace tw::test
