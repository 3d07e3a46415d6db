// The profile dialog over the real editor, on a real library through the processor's preset
// manager: a chosen picture cut to 80 x 80 and stored under its image hash, the changes OK sends
// to the manager's request queue, and a picture that cannot be stored. The framework's file
// chooser cannot be clicked in a test: a scripted chooser answers in its place.

#include "editor/PresetDetailsTestSupport.h"
#include "presets/PictureTestSupport.h"

#include "editor/browser/ProfileDialog.h"
#include "editor/browser/ProfileImage.h"
#include "editor/widgets/MessageScreen.h"
#include "presets/pictures/ProfileImageDecoder.h"
#include "support/MessagePump.h"

namespace tw::test
{
namespace
{

// What the scripted chooser was asked, and the answer the test gives later.
struct ChooserScript
{
    int questions = 0;
    std::function<void (const juce::File&)> pending;

    void answer (const juce::File& file)
    {
        ASSERT_TRUE (pending != nullptr) << "no question is open";
        auto callback = std::move (pending);
        pending = nullptr;
        callback (file);
    }
};

class ScriptedPictureChooser : public ProfileDialog::PictureChooser
{
public:
    explicit ScriptedPictureChooser (ChooserScript& s) : script (s) {}

    void choose (std::function<void (const juce::File&)> onChosen) override
    {
        ++script.questions;
        script.pending = std::move (onChosen);
    }

private:
    ChooserScript& script;
};

const juce::Colour kStoredColour (0xFF3A7BD5);
const juce::Colour kTopColour (0xFF2050F0);
const juce::Colour kBottomColour (0xFFF0D020);
const juce::Colour kOutsideColour (0xFFE01010);

class ProfileDialogTest : public ProfileLibraryFixture
{
protected:
    void SetUp() override
    {
        ProfileLibraryFixture::SetUp();
        storedHash = storePicture (filledImage (80, 80, kStoredColour));
        openEditorOn ({}, {{"Alice", "Hello", storedHash, "None", "alice-sounds", "", ""}});

        auto& editorRef = editor();
        dialog = &editorRef.ownWidget (std::make_unique<ProfileDialog> (editorRef, editorRef.getWidth(),
                                                                        editorRef.getHeight(), folder()));
        editorRef.addChildComponent (*dialog);
        dialog->setPictureChooser (std::make_unique<ScriptedPictureChooser> (chooser));
        // As the editor opens it from the main menu.
        dialog->showProfile (AuthorProfile::read (manager(), "Alice"));
        harness->pump (30);
    }

    // A picture file of 300 x 200: the centred 200 x 200 square blue above yellow, red outside it.
    juce::File writeWidePicture()
    {
        juce::Image source (juce::Image::RGB, 300, 200, false);
        source.clear (source.getBounds(), kOutsideColour);
        source.clear ({50, 0, 200, 100}, kTopColour);
        source.clear ({50, 100, 200, 100}, kBottomColour);
        const auto file = scratch.get().getChildFile ("wide.png");
        juce::FileOutputStream out (file);
        EXPECT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (source, out));
        return file;
    }

    // Answers the chooser with the file; waits until the dialog has read it, unless told not to.
    void choosePicture (const juce::File& file, bool waitForIt = true)
    {
        const int asked = chooser.questions;
        mouse().click (dialog->getPictureButton());
        ASSERT_EQ (chooser.questions, asked + 1);
        chooser.answer (file);
        if (waitForIt)
        {
            ASSERT_TRUE (pumpMessagesUntil ([this] { return !dialog->isReadingPicture(); }, 20000));
        }
    }

    // OK's events reach the preset manager through the editor's delivery.
    void pressOk()
    {
        mouse().click (dialog->getOkButton());
        harness->deliverEvents();
    }

    std::vector<QueuedRequest> queuedRequests() { return readQueue (inspect()); }

    void type (const juce::String& text)
    {
        for (auto c : text)
            editor().getPeer()->handleKeyPress (juce::KeyPress ((int)c, {}, c));
        harness->pump (20);
    }

    static bool isClose (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) < 8 && std::abs (a.getGreen() - b.getGreen()) < 8 &&
               std::abs (a.getBlue() - b.getBlue()) < 8;
    }

    // The five fields in their order on the panel.
    std::vector<juce::TextEditor*> fields()
    {
        return {&dialog->getTeaserField(), &dialog->getLinkField (PresetDetails::website),
                &dialog->getLinkField (PresetDetails::soundcloud),
                &dialog->getLinkField (PresetDetails::facebook),
                &dialog->getLinkField (PresetDetails::twitter)};
    }

    ChooserScript chooser;
    ProfileDialog* dialog = nullptr;
    juce::String storedHash;
};

TEST_F (ProfileDialogTest, ConcurrentCutsAWidePictureTo80x80StoresItUnderItsHashAndQueuesTheHashOnOk)
{
    ASSERT_TRUE (dialog->isVisible());
    EXPECT_EQ (dialog->getProfileImage().getImageHash(), storedHash);
    EXPECT_EQ (dialog->getPanelBounds(), juce::Rectangle<int> (175, 105, 600, 384));

    // A cancelled choice and a file that is no picture change nothing.
    const auto notAPicture = scratch.get().getChildFile ("notes.png");
    ASSERT_TRUE (notAPicture.replaceWithText ("just words"));
    for (const auto& file : {juce::File(), notAPicture})
    {
        choosePicture (file);
        EXPECT_EQ (dialog->getProfileImage().getImageHash(), storedHash);
    }
    // The file that is no picture was reported; the user's click on the message closes it.
    harness->deliverEvents();
    auto* message = editor().getMessageScreen();
    ASSERT_TRUE (message != nullptr && message->isVisible());
    message->setVisible (false);

    const auto wide = writeWidePicture();
    choosePicture (wide);
    harness->snapshot ("ProfileDialog");

    // The dialog shows the new picture, stored under the hash of its file's bytes.
    const auto& image = dialog->getProfileImage();
    const auto hash = image.getImageHash();
    ASSERT_TRUE (isContentHash (hash));
    EXPECT_NE (hash, storedHash);
    EXPECT_FALSE (image.showsDefaultPicture());
    const auto file = getHashedFile (folder(), hash);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    EXPECT_EQ (imageHash (bytes), hash);

    // 80 x 80 of the centred square only: blue above yellow, nothing of the red outside it.
    const auto stored = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
    ASSERT_EQ (stored.getBounds(), juce::Rectangle<int> (0, 0, 80, 80));
    for (int x = 0; x < 80; ++x)
    {
        EXPECT_TRUE (isClose (stored.getPixelAt (x, 10), kTopColour)) << x;
        EXPECT_TRUE (isClose (stored.getPixelAt (x, 70), kBottomColour)) << x;
        for (int y = 0; y < 80; ++y)
        {
            const auto pixel = stored.getPixelAt (x, y);
            ASSERT_LT (pixel.getRed() - pixel.getGreen(), 60) << "red at " << x << ", " << y;
        }
    }

    // The same picture again finds its file and leaves it alone.
    const juce::Time old (2001, 0, 1, 0, 0);
    ASSERT_TRUE (file.setLastModificationTime (old));
    choosePicture (wide);
    EXPECT_EQ (image.getImageHash(), hash);
    EXPECT_EQ (file.getLastModificationTime(), old);

    // OK sends the one change, which the manager queues for the user's profile.
    EXPECT_TRUE (queuedRequests().empty());
    pressOk();
    EXPECT_FALSE (dialog->isVisible());
    const auto requests = queuedRequests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0], QueuedRequest::make (RequestKind::setUserInfo, "Alice", {{"image_hash", hash}}));
    EXPECT_EQ (manager().getUserField ("Alice", "image_hash"), hash);

    // A choice answered after the editor closed finds no dialog.
    dialog->showProfile (AuthorProfile::read (manager(), "Alice"));
    mouse().click (dialog->getPictureButton());
    harness->closeEditor();
    chooser.answer (wide);
}

TEST_F (ProfileDialogTest, ConcurrentAPictureThatCannotBeStoredIsReportedAndThePreviousOneStays)
{
    // The picture's file cannot be made: a folder that is not empty holds its place.
    juce::MemoryOutputStream png;
    const auto source = ProfileImageDecoder::decodeFile (writeWidePicture());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (ProfileDialog::makeProfilePicture (source), png));
    const auto blocked = getHashedFile (folder(), imageHash (png.getMemoryBlock()));
    ASSERT_TRUE (blocked.getChildFile ("occupied").create());

    EventLog messages (editor().getGuiDispatcher(), {EventId::ShowMessage});
    choosePicture (scratch.get().getChildFile ("wide.png"));
    harness->deliverEvents();

    ASSERT_EQ (messages.entries.size(), 1u);
    EXPECT_TRUE (messages.entries[0].text.startsWith ("Error\n"));
    const auto& image = dialog->getProfileImage();
    EXPECT_EQ (image.getImageHash(), storedHash);
    EXPECT_FALSE (image.showsDefaultPicture());
    EXPECT_TRUE (isClose (image.getPicture().getPixelAt (40, 40), kStoredColour));

    pressOk();
    EXPECT_TRUE (queuedRequests().empty());
}

// A picture the user picks that cannot be used says why; the picture shown stays.
TEST_F (ProfileDialogTest, ConcurrentAPictureThatCannotBeUsedSaysWhy)
{
    using Problem = ProfileImageDecoder::Problem;
    const std::pair<const char*, juce::MemoryBlock> pictures[] = {
        {"gif", juce::MemoryBlock ("GIF89a\x02\x00\x02\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff;", 20)},
        {"cmyk", encodeJpeg (32, 32, JCS_CMYK, 4, false)},
        {"cut", juce::MemoryBlock (encodeJpeg (64, 64, JCS_RGB, 3, false).getData(), 100)},
    };
    const Problem expected[] = {Problem::unknownFormat, Problem::colourModel, Problem::damaged};

    for (size_t i = 0; i < std::size (pictures); ++i)
    {
        const auto file = scratch.get().getChildFile (juce::String ("picture-") + pictures[i].first);
        ASSERT_TRUE (file.replaceWithData (pictures[i].second.getData(), pictures[i].second.getSize()));
        EventLog messages (editor().getGuiDispatcher(), {EventId::ShowMessage});
        choosePicture (file);
        harness->deliverEvents();

        ASSERT_EQ (messages.entries.size(), 1u) << pictures[i].first;
        EXPECT_EQ (messages.entries[0].text, ProfileDialog::unusablePictureMessage (expected[i]));
        const auto& image = dialog->getProfileImage();
        EXPECT_EQ (image.getImageHash(), storedHash);
        EXPECT_FALSE (image.showsDefaultPicture());
        editor().getMessageScreen()->setVisible (false); // as the user's click on it does
    }
    EXPECT_TRUE (ProfileDialog::unusablePictureMessage (Problem::colourModel).contains ("CMYK"));
    EXPECT_NE (ProfileDialog::unusablePictureMessage (Problem::unknownFormat),
               ProfileDialog::unusablePictureMessage (Problem::damaged));
}

TEST_F (ProfileDialogTest, ConcurrentOkSendsOnlyTheChangedValuesTrimmedAndCancelSendsNothing)
{
    // Unchanged: nothing.
    pressOk();
    EXPECT_FALSE (dialog->isVisible());
    EXPECT_TRUE (queuedRequests().empty());

    // A website typed with spaces around it (and a character the link fields refuse), and the
    // picture removed.
    dialog->showProfile (AuthorProfile::read (manager(), "Alice"));
    auto& website = dialog->getLinkField (PresetDetails::website);
    EXPECT_EQ (website.getText(), "");
    mouse().click (website);
    type ("  example.org/alice&  ");
    mouse().click (dialog->getRemoveButton());
    EXPECT_TRUE (dialog->getProfileImage().showsDefaultPicture());
    pressOk();
    EXPECT_EQ (
        queuedRequests(),
        (std::vector<QueuedRequest>{
            QueuedRequest::make (RequestKind::setUserInfo, "Alice", {{"image_hash", ""}}),
            QueuedRequest::make (RequestKind::setUserInfo, "Alice", {{"website", "example.org/alice"}})}));

    // Cancel keeps what was typed to itself.
    dialog->showProfile (AuthorProfile::read (manager(), "Alice"));
    EXPECT_EQ (dialog->getTeaserField().getText(), "Hello");
    mouse().click (dialog->getTeaserField());
    type (" again");
    mouse().click (dialog->getCancelButton());
    EXPECT_FALSE (dialog->isVisible());
    EXPECT_EQ (queuedRequests().size(), 2u);
}

// A chosen 256 x 256 PNG whose compressed data went on to inflate to gigabytes of zeros froze the
// editor for up to a minute: the dialog decoded it on the message thread. It is read on a thread
// of the dialog's own, no further than its own rows; the previous picture shows meanwhile.
TEST_F (ProfileDialogTest, ConcurrentAChosenPictureIsReadOffTheMessageThread)
{
    const auto padded = zeroPaddedPng (filledImage (256, 256, kTopColour), 64);
    const auto file = scratch.get().getChildFile ("padded.png");
    ASSERT_TRUE (file.replaceWithData (padded.getData(), padded.getSize()));

    DecodeThreads decodes;
    choosePicture (file, false);
    const auto& image = dialog->getProfileImage();
    EXPECT_TRUE (dialog->isReadingPicture()) << "read where it was chosen";
    EXPECT_EQ (image.getImageHash(), storedHash);
    EXPECT_TRUE (isClose (image.getPicture().getPixelAt (40, 40), kStoredColour));

    ASSERT_TRUE (pumpMessagesUntil ([this] { return !dialog->isReadingPicture(); }, 20000));
    EXPECT_NE (image.getImageHash(), storedHash);
    EXPECT_FALSE (image.showsDefaultPicture());
    EXPECT_TRUE (isClose (image.getPicture().getPixelAt (40, 40), kTopColour));
    EXPECT_TRUE (getHashedFile (folder(), image.getImageHash()).existsAsFile());
    EXPECT_EQ (DecodeThreads::onMessageThread(), 0);
    EXPECT_GE (DecodeThreads::elsewhere(), 1);

    // Removing the picture while a choice is read drops the choice.
    const auto wide = writeWidePicture();
    choosePicture (wide, false);
    mouse().click (dialog->getRemoveButton());
    EXPECT_FALSE (dialog->isReadingPicture());
    harness->pump (200);
    EXPECT_TRUE (image.showsDefaultPicture());
    EXPECT_EQ (image.getImageHash(), "");

    // A choice still being read when the editor closes reaches nothing.
    choosePicture (file, false);
    harness->closeEditor();
    harness->pump (50);
}

// Holds every picture decode at its start, on whatever thread it runs, until it is opened (or
// goes).
class DecodeGate
{
public:
    DecodeGate()
    {
        gate().reset();
        ProfileImageDecoder::setDecodeHook (&waitAtTheGate);
    }
    ~DecodeGate()
    {
        open();
        ProfileImageDecoder::setDecodeHook (nullptr);
    }
    void open() { gate().signal(); }

private:
    static juce::WaitableEvent& gate()
    {
        static juce::WaitableEvent event (true);
        return event;
    }
    static void waitAtTheGate() { gate().wait(); }
};

// OK pressed while the chosen picture is still read: the dialog waits for it, showing it is busy,
// then saves the chosen picture, or says why it cannot be used and stays open. (OK used to close
// the dialog at once and keep the old picture, without a word.)
struct HeldPictureCase
{
    const char* name;
    // Writes the chosen file into the folder; returns it.
    std::function<juce::File (const juce::File& folder)> write;
    // The message the user gets, empty for a picture that is saved.
    juce::String message;
};

void PrintTo (const HeldPictureCase& c, std::ostream* os)
{
    *os << c.name;
}

class HeldPictureTest : public ProfileDialogTest, public ::testing::WithParamInterface<HeldPictureCase>
{
};

TEST_P (HeldPictureTest, ConcurrentOkWhileThePictureIsReadWaitsForIt)
{
    const auto& param = GetParam();
    const auto file = param.write (scratch.get());
    EventLog messages (editor().getGuiDispatcher(), {EventId::ShowMessage});
    {
        DecodeGate held;
        choosePicture (file, false);
        ASSERT_TRUE (dialog->isReadingPicture());
        pressOk();
        EXPECT_TRUE (dialog->isVisible()) << "OK waits for the picture being read";
        EXPECT_EQ (dialog->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::WaitCursor))
            << "and shows that it is busy";
        harness->snapshot ("ProfileDialogWaitingForPicture");
        EXPECT_TRUE (queuedRequests().empty());
    }
    ASSERT_TRUE (pumpMessagesUntil ([this] { return !dialog->isReadingPicture(); }, 20000));
    harness->deliverEvents();

    const auto hash = dialog->getProfileImage().getImageHash();
    if (param.message.isEmpty())
    {
        EXPECT_FALSE (dialog->isVisible()) << "the waiting OK is carried out";
        ASSERT_NE (hash, storedHash);
        EXPECT_TRUE (getHashedFile (folder(), hash).existsAsFile());
        EXPECT_EQ (queuedRequests(), (std::vector<QueuedRequest>{QueuedRequest::make (
                                         RequestKind::setUserInfo, "Alice", {{"image_hash", hash}})}));
        EXPECT_TRUE (messages.entries.empty());
    }
    else
    {
        EXPECT_TRUE (dialog->isVisible()) << "the dialog stays, so the user can choose another";
        EXPECT_EQ (hash, storedHash);
        EXPECT_TRUE (queuedRequests().empty());
        ASSERT_EQ (messages.entries.size(), 1u);
        EXPECT_EQ (messages.entries[0].text, param.message);
    }
    EXPECT_NE (dialog->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::WaitCursor));
}

INSTANTIATE_TEST_SUITE_P (
    ChosenPictures, HeldPictureTest,
    ::testing::Values (HeldPictureCase{"Usable",
                                       [] (const juce::File& folder)
                                       {
                                           const auto file = folder.getChildFile ("square.png");
                                           juce::FileOutputStream out (file);
                                           EXPECT_TRUE (out.openedOk() &&
                                                        juce::PNGImageFormat().writeImageToStream (
                                                            filledImage (120, 120, kTopColour), out));
                                           return file;
                                       },
                                       {}},
                       HeldPictureCase{
                           "CutShort",
                           [] (const juce::File& folder)
                           {
                               const auto file = folder.getChildFile ("cut.jpg");
                               const juce::MemoryBlock cut (encodeJpeg (64, 64, JCS_RGB, 3, false).getData(),
                                                            100);
                               EXPECT_TRUE (file.replaceWithData (cut.getData(), cut.getSize()));
                               return file;
                           },
                           ProfileDialog::unusablePictureMessage (ProfileImageDecoder::Problem::damaged)}),
    [] (const auto& info) { return std::string (info.param.name); });

// Where the caret goes from a field of the open dialog, after the user typed there. Escape in any
// field cancels the dialog as Cancel does; nothing else takes the caret out of it: Return and Tab
// move it to the next field (Shift+Tab to the previous one, the last field's on to the first), and
// a click on the dialog outside its fields leaves it where it was. What the user types next goes
// to that field.
struct CaretCase
{
    const char* name;
    int startField; // 0 the teaser, then the website, SoundCloud, Facebook and Twitter fields
    // Done to the dialog (panel: its panel's bounds) through the window's peer.
    std::function<void (ProfileDialog&, juce::Rectangle<int> panel, MouseDriver&, juce::ComponentPeer&)> act;
    int caretField; // where typing goes after it; -1: the dialog is closed
};

void PrintTo (const CaretCase& c, std::ostream* os)
{
    *os << c.name;
}

auto pressing (int keyCode, juce::ModifierKeys modifiers = {})
{
    return [=] (ProfileDialog&, juce::Rectangle<int>, MouseDriver&, juce::ComponentPeer& peer)
    { peer.handleKeyPress (juce::KeyPress (keyCode, modifiers, 0)); };
}

// A click on the dialog at an offset from its panel's corner.
auto clickingPanelAt (int x, int y)
{
    return [=] (ProfileDialog& dialog, juce::Rectangle<int> panel, MouseDriver& mouse, juce::ComponentPeer&)
    { mouse.click (dialog, panel.getPosition() + juce::Point<int> (x, y)); };
}

class ProfileDialogCaretTest : public ProfileDialogTest, public ::testing::WithParamInterface<CaretCase>
{
};

TEST_P (ProfileDialogCaretTest, ConcurrentTheCaretStaysInTheDialogUntilEscapeCancelsIt)
{
    const auto& param = GetParam();
    auto& start = *fields()[(size_t)param.startField];
    mouse().click (start);
    ASSERT_TRUE (start.hasKeyboardFocus (false));
    type ("ab");

    param.act (*dialog, dialog->getPanelBounds(), mouse(), *editor().getPeer());
    harness->pump (40);
    type ("Qz");

    if (param.caretField < 0)
    {
        EXPECT_FALSE (dialog->isVisible()) << "Escape cancels";
        EXPECT_TRUE (editor().getKeyboardHome().hasKeyboardFocus (false));
        harness->deliverEvents();
        EXPECT_TRUE (queuedRequests().empty()) << "cancelled: nothing is sent";
        dialog->showProfile (AuthorProfile::read (manager(), "Alice"));
        EXPECT_EQ (dialog->getTeaserField().getText(), "Hello");
        EXPECT_EQ (dialog->getLinkField (PresetDetails::soundcloud).getText(), "alice-sounds");
        return;
    }
    EXPECT_TRUE (dialog->isVisible());
    auto& caret = *fields()[(size_t)param.caretField];
    EXPECT_TRUE (caret.hasKeyboardFocus (false));
    EXPECT_TRUE (caret.getText().contains ("Qz"))
        << "typed into the field with the caret: " << caret.getText();
    EXPECT_TRUE (start.getText().contains ("ab")) << "the edit kept its text";
}

// Offsets from the panel's corner: the backdrop left of it, the title bar, a caption, the note and
// the picture.
INSTANTIATE_TEST_SUITE_P (
    Keys, ProfileDialogCaretTest,
    ::testing::Values (CaretCase{"EscapeInTheTeaserCancels", 0, pressing (juce::KeyPress::escapeKey), -1},
                       CaretCase{"EscapeInALinkCancels", 3, pressing (juce::KeyPress::escapeKey), -1},
                       CaretCase{"ReturnMovesToTheNextField", 0, pressing (juce::KeyPress::returnKey), 1},
                       CaretCase{"TabMovesToTheNextField", 2, pressing (juce::KeyPress::tabKey), 3},
                       CaretCase{"ShiftTabMovesBack", 1,
                                 pressing (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier), 0},
                       CaretCase{"ReturnInTheLastFieldGoesToTheFirst", 4,
                                 pressing (juce::KeyPress::returnKey), 0},
                       CaretCase{"AClickOnTheBackdropKeepsIt", 0, clickingPanelAt (-50, 10), 0},
                       CaretCase{"AClickOnTheTitleBarKeepsIt", 1, clickingPanelAt (300, 25), 1},
                       CaretCase{"AClickOnACaptionKeepsIt", 2, clickingPanelAt (100, 153), 2},
                       CaretCase{"AClickOnTheNoteKeepsIt", 4, clickingPanelAt (100, 340), 4},
                       CaretCase{"AClickOnThePictureKeepsIt", 3, clickingPanelAt (540, 100), 3}),
    [] (const auto& info) { return std::string (info.param.name); });

// Where the caret stands in a filled field the keyboard reaches: at the end of the stored text,
// however it got there, so that what the user types next goes after it.
struct CaretPlaceCase
{
    const char* name;
    int startField; // clicked first (-1: the dialog as it opened)
    std::function<void (ProfileDialog&, MouseDriver&, juce::ComponentPeer&, ChooserScript&)> act;
    int typedField;
    const char* expectedText; // of that field after typing "zz"
};

void PrintTo (const CaretPlaceCase& c, std::ostream* os)
{
    *os << c.name;
}

auto pressingKey (int keyCode, juce::ModifierKeys modifiers = {})
{
    return [=] (ProfileDialog&, MouseDriver&, juce::ComponentPeer& peer, ChooserScript&)
    { peer.handleKeyPress (juce::KeyPress (keyCode, modifiers, 0)); };
}

// The picture chooser's window takes the display's focus until the user cancels it.
void cancellingThePictureChooser (ProfileDialog& dialog, MouseDriver& mouse, juce::ComponentPeer& peer,
                                  ChooserScript& chooser)
{
    mouse.click (dialog.getPictureButton());
    peer.handleFocusLoss();
    pumpMessagesUntil ([] { return false; }, 50);
    chooser.answer ({});
    peer.handleFocusGain();
}

class ProfileDialogCaretPlaceTest : public ProfileDialogTest,
                                    public ::testing::WithParamInterface<CaretPlaceCase>
{
};

TEST_P (ProfileDialogCaretPlaceTest, ConcurrentTypingGoesAfterTheStoredText)
{
    const auto& param = GetParam();
    if (param.startField >= 0)
    {
        mouse().click (*fields()[(size_t)param.startField]);
        ASSERT_TRUE (fields()[(size_t)param.startField]->hasKeyboardFocus (false));
    }
    if (param.act)
        param.act (*dialog, mouse(), *editor().getPeer(), chooser);
    harness->pump (40);
    type ("zz");

    auto& field = *fields()[(size_t)param.typedField];
    EXPECT_TRUE (field.hasKeyboardFocus (false));
    EXPECT_EQ (field.getText(), param.expectedText);
}

// The fields: 0 the teaser ("Hello"), 1 the website, 2 SoundCloud ("alice-sounds"), 3 Facebook
// and 4 Twitter (the last three but SoundCloud empty).
INSTANTIATE_TEST_SUITE_P (
    Ways, ProfileDialogCaretPlaceTest,
    ::testing::Values (
        CaretPlaceCase{"TheDialogOpens", -1, nullptr, 0, "Hellozz"},
        CaretPlaceCase{"Tab", 1, pressingKey (juce::KeyPress::tabKey), 2, "alice-soundszz"},
        CaretPlaceCase{"ReturnFromTheLastToTheFirst", 4, pressingKey (juce::KeyPress::returnKey), 0,
                       "Hellozz"},
        CaretPlaceCase{"ShiftTab", 3, pressingKey (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier),
                       2, "alice-soundszz"},
        CaretPlaceCase{"ShiftTabToTheFirst", 1,
                       pressingKey (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier), 0, "Hellozz"},
        CaretPlaceCase{"ThePictureChooserCancelled", 2, cancellingThePictureChooser, 2, "alice-soundszz"}),
    [] (const auto& info) { return std::string (info.param.name); });

} // namespace
} // namespace tw::test
