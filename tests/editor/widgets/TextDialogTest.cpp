// The text dialog, the upload dialog and the in-place text field over the real editor, typed at
// through the window's key handling: questions from background threads (the processor's text and
// preset-name questions), every way a question ends, the editor closing during a question, and
// texts kept to the field's alphabet and length whether typed or given as the default.

#include "support/EditorHarness.h"

#include "common/TextAlphabets.h"
#include "editor/widgets/ModalTextEditor.h"
#include "editor/widgets/TextDialog.h"
#include "editor/widgets/UploadDialog.h"
#include "support/MessagePump.h"

#include <future>

namespace tw::test
{
namespace
{

const TextRequest kMailQuestion{"Community Account",
                                "Please enter your e-mail address:",
                                "It is used to confirm your account.",
                                "me@example.com",
                                64,
                                "abcdefghijklmnopqrstuvwxyz0123456789@.-_"};

class TextDialogTest : public EditorFixture
{
protected:
    TextDialog& dialog() { return *editor().getTextDialog(); }

    void pressKey (const juce::KeyPress& key)
    {
        editor().getPeer()->handleKeyPress (key);
        harness().pump (20);
    }
    // Each character as a key of its own, as typing sends them.
    void type (const juce::String& text)
    {
        for (auto c : text)
            editor().getPeer()->handleKeyPress (juce::KeyPress ((int)c, {}, c));
        harness().pump (20);
    }

    template <typename T> T waitFor (std::future<T>& result)
    {
        const bool answered = harness().pumpUntil (
            [&] { return result.wait_for (std::chrono::milliseconds (0)) == std::future_status::ready; },
            4000);
        EXPECT_TRUE (answered) << "the question was not answered";
        // Closing the editor answers a question still open with the empty text, so the asking
        // thread ends and the test fails instead of waiting for it forever.
        if (!answered && harness().isEditorOpen())
            harness().closeEditor();
        return result.get();
    }
};

// The synchronisation thread asks for the e-mail address and blocks until the user answers.
TEST_F (TextDialogTest, ConcurrentQuestionOfABackgroundThreadIsAnsweredWithTheTypedText)
{
    auto result =
        std::async (std::launch::async, [this] { return askTextFromEditor (processor(), kMailQuestion); });
    if (!harness().pumpUntil ([this] { return dialog().isVisible(); }, 2000))
    {
        ADD_FAILURE() << "the question was not shown";
        waitFor (result);
        return;
    }

    EXPECT_EQ (dialog().getTitle(), kMailQuestion.title);
    EXPECT_EQ (dialog().getPrompt(), kMailQuestion.prompt);
    EXPECT_EQ (dialog().getNote(), kMailQuestion.secondText);
    auto& field = dialog().getTextField();
    EXPECT_TRUE (field.hasKeyboardFocus (false));
    EXPECT_EQ (field.getText(), "me@example.com");
    EXPECT_EQ (field.getHighlightedRegion(), juce::Range<int> (0, field.getTotalNumChars()));
    // The prompt's one line moves the field and the buttons down by its height.
    const auto panel = DialogPanel (editor().getWidth(), editor().getHeight()).getBounds();
    EXPECT_GT (field.getY(), panel.getY() + 64);
    EXPECT_EQ (dialog().getOkButton().getY() - field.getY(), 30);
    harness().snapshot ("TextDialog");

    // Typing replaces the selected default; the alphabet drops the capital and the "!".
    type ("Bob!@example.org");
    EXPECT_EQ (field.getText(), "ob@example.org");
    harness().pump (100); // what the editor still had queued from its opening comes first
    mouse().click (dialog().getOkButton());
    EXPECT_EQ (waitFor (result), "ob@example.org");
    EXPECT_FALSE (dialog().isVisible());
}

// ---- how a question ends --------------------------------------------------------------------

enum class Ending
{
    Return,
    OkPress,
    Escape,
    CancelPress,
    OtherComponentTakesFocus,
    NewQuestion
};

struct EndingCase
{
    const char* name;
    Ending ending;
    const char* typed;
    const char* expected;
};

class TextDialogEndingTest : public TextDialogTest, public ::testing::WithParamInterface<EndingCase>
{
};

TEST_P (TextDialogEndingTest, EndsWithTheTrimmedTextOrEmpty)
{
    const auto& param = GetParam();
    std::vector<juce::String> answers;
    const TextRequest question{"Name", "Your user name:", "", "Default", 24, kPresetNameCharacters};
    dialog().run (question, [&] (const juce::String& text) { answers.push_back (text); });
    harness().pump (20);
    type (param.typed);

    // A click on the backdrop takes no focus and changes nothing; nor does the user turning to
    // the host's window and back.
    mouse().click (dialog(), {5, 5});
    editor().getPeer()->handleFocusLoss();
    harness().pump (20);
    ASSERT_TRUE (dialog().isAsking());
    editor().getPeer()->handleFocusGain();
    harness().pump (20);
    ASSERT_TRUE (dialog().isAsking());
    ASSERT_TRUE (dialog().getTextField().hasKeyboardFocus (false));

    juce::TextEditor other;
    switch (param.ending)
    {
    case Ending::Return:
        pressKey (juce::KeyPress (juce::KeyPress::returnKey));
        break;
    case Ending::OkPress:
        mouse().moveTo (dialog().getOkButton());
        mouse().press(); // at the press, before the release
        EXPECT_FALSE (dialog().isAsking());
        mouse().release();
        break;
    case Ending::Escape:
        pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
        break;
    case Ending::CancelPress:
        mouse().click (dialog().getCancelButton());
        break;
    case Ending::OtherComponentTakesFocus:
        // As a closing menu hands the focus back to where it came from: the question stays with
        // its text and takes the keyboard back, so typing goes on in the field.
        other.setBounds (0, 0, 50, 20);
        editor().addAndMakeVisible (other);
        other.grabKeyboardFocus();
        harness().pump (50);
        EXPECT_TRUE (dialog().isAsking());
        EXPECT_TRUE (dialog().getTextField().hasKeyboardFocus (false));
        EXPECT_EQ (dialog().getTextField().getText(), "typed");
        // The window's own focus events may select the text again at any time: the caret goes to
        // the end right before the typing, with no message handled in between.
        dialog().getTextField().moveCaretToEnd();
        type (" more");
        editor().removeChildComponent (&other);
        pressKey (juce::KeyPress (juce::KeyPress::returnKey));
        break;
    case Ending::NewQuestion:
        dialog().run (question, [] (const juce::String&) {});
        harness().pump (20);
        EXPECT_TRUE (dialog().isAsking());
        dialog().cancel();
        break;
    }

    harness().pump (50);
    EXPECT_FALSE (dialog().isVisible());
    EXPECT_EQ (answers, (std::vector<juce::String>{param.expected}));
}

INSTANTIATE_TEST_SUITE_P (
    Endings, TextDialogEndingTest,
    ::testing::Values (EndingCase{"Return", Ending::Return, "  Anna Lee  ", "Anna Lee"},
                       EndingCase{"OkPressReturnsTheOneLetterTyped", Ending::OkPress, "x", "x"},
                       EndingCase{"OkOnSpacesOnly", Ending::OkPress, "   ", ""},
                       EndingCase{"Escape", Ending::Escape, "typed", ""},
                       EndingCase{"Cancel", Ending::CancelPress, "typed", ""},
                       EndingCase{"FocusTakenElsewhereComesBack", Ending::OtherComponentTakesFocus, "typed",
                                  "typed more"},
                       EndingCase{"ReplacedByANewQuestion", Ending::NewQuestion, "typed", ""}),
    [] (const auto& info) { return std::string (info.param.name); });

// The host closes the editor while a background thread waits for its answer: the thread gets the
// empty text, and the dialog answers its callback once, with the empty text, whatever was typed.
TEST_F (TextDialogTest, ConcurrentClosingTheEditorDuringAQuestionAnswersEmpty)
{
    auto result =
        std::async (std::launch::async, [this] { return askTextFromEditor (processor(), kMailQuestion); });
    ASSERT_TRUE (harness().pumpUntil ([this] { return dialog().isVisible(); }, 2000));
    type ("typed");
    harness().closeEditor();
    EXPECT_EQ (waitFor (result), "");

    harness().openEditor();
    std::vector<juce::String> answers;
    editor().askForText (kMailQuestion, [&] (const juce::String& text) { answers.push_back (text); });
    type ("typed");
    harness().closeEditor();
    EXPECT_EQ (answers, (std::vector<juce::String>{""}));
}

// Setting a text skips the field's rules: the default comes in filtered, and the answer keeps to
// them even when code put other text in the field.
TEST_F (TextDialogTest, TheDefaultTextAndTheAnswerKeepToTheAlphabetAndLength)
{
    struct Case
    {
        const char* defaultText;
        int maximumLength;
        const char* shown;
    };
    for (const auto& c :
         {Case{"Old Preset; \"quoted\" & <tagged> name, too long", 24, "Old Preset quoted  tagge"},
          Case{"it's", 24, "its"},
          Case{"abcdefghijklmnopqrstuvwxyz0123456789", 0, "abcdefghijklmnopqrstuvwxyz0123456789"}})
    {
        juce::String answer = "unset";
        dialog().run ({"Set Preset Name", "", "", c.defaultText, c.maximumLength, kPresetNameCharacters},
                      [&] (const juce::String& text) { answer = text; });
        EXPECT_EQ (dialog().getTextField().getText(), c.shown) << c.defaultText;
        pressKey (juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_EQ (answer, juce::String (c.shown).trim()) << c.defaultText;
    }

    // Typing stops at the maximum length.
    dialog().run ({"Set Preset Name", "", "", "", 5, kPresetNameCharacters}, [] (const juce::String&) {});
    type ("abcdefgh");
    EXPECT_EQ (dialog().getTextField().getText(), "abcde");

    // Text put in by code, past the field's own filter.
    juce::String answer;
    dialog().run ({"Set Preset Name", "", "", "", 8, kPresetNameCharacters},
                  [&] (const juce::String& text) { answer = text; });
    dialog().getTextField().setText ("Drop'; DELETE", false);
    pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (answer, "Drop DEL");
}

// ---- the upload dialog ----------------------------------------------------------------------

TEST_F (TextDialogTest, ConcurrentUploadDialogReturnsTheNameAndThePrivateSwitch)
{
    auto askName = [this]
    {
        return std::async (std::launch::async,
                           [this]
                           {
                               return processor().askPresetNameFromEditor (
                                   "Set Preset Name", "Please enter a name for your preset:",
                                   "Presets that are not private are shared with the community.", "Init");
                           });
    };
    auto shownDialog = [this] { return editor().getUploadDialog(); };

    auto first = askName();
    ASSERT_TRUE (
        harness().pumpUntil ([&] { return shownDialog() != nullptr && shownDialog()->isVisible(); }, 2000));
    auto* upload = shownDialog();
    EXPECT_TRUE (upload->getPrivateSwitch().getToggleState());
    EXPECT_EQ (upload->getTextField().getText(), "Init");
    EXPECT_EQ (editor().getIndexOfChildComponent (upload), editor().getNumChildComponents() - 1);
    harness().snapshot ("UploadDialog");

    // Typing stops at 24 characters; the switch toggles and leaves the field focused.
    type ("A very long name for a preset");
    EXPECT_EQ (upload->getTextField().getText(), "A very long name for a p");
    mouse().click (upload->getPrivateSwitch());
    EXPECT_FALSE (upload->getPrivateSwitch().getToggleState());
    EXPECT_TRUE (upload->isAsking());
    EXPECT_TRUE (upload->getTextField().hasKeyboardFocus (false));
    mouse().click (upload->getOkButton());
    auto answer = waitFor (first);
    EXPECT_EQ (answer.name, "A very long name for a p");
    EXPECT_FALSE (answer.isPrivate);
    // The dialog goes once it has answered.
    EXPECT_TRUE (harness().pumpUntil ([&] { return shownDialog() == nullptr; }, 1000));

    // Each question starts with the switch on; a cancelled one answers empty and not private.
    for (bool accept : {true, false})
    {
        auto next = askName();
        ASSERT_TRUE (harness().pumpUntil (
            [&] { return shownDialog() != nullptr && shownDialog()->isVisible(); }, 2000));
        EXPECT_TRUE (shownDialog()->getPrivateSwitch().getToggleState());
        type ("Slow Sweep");
        pressKey (juce::KeyPress (accept ? juce::KeyPress::returnKey : juce::KeyPress::escapeKey));
        answer = waitFor (next);
        EXPECT_EQ (answer.name, accept ? "Slow Sweep" : "");
        EXPECT_EQ (answer.isPrivate, accept);
    }
}

// ---- the in-place text field ----------------------------------------------------------------

enum class EditEnd
{
    ClickOnParent,
    Escape,
    Return
};

struct FieldCase
{
    const char* name;
    bool allowEmpty;
    const char* typed; // replaces the whole text; empty leaves the field empty
    EditEnd end;
    const char* expected;
};

class ModalTextEditorTest : public TextDialogTest, public ::testing::WithParamInterface<FieldCase>
{
};

TEST_P (ModalTextEditorTest, AnEditEndsAsAnInPlaceEditorDoes)
{
    const auto& param = GetParam();
    juce::Component row;
    row.setBounds (100, 100, 300, 40);
    ModalTextEditor field (row, param.allowEmpty);
    field.setBounds (10, 10, 200, 18);
    row.addAndMakeVisible (field);
    editor().getBackground().addAndMakeVisible (row);
    field.setText ("Before", false);

    mouse().click (field);
    ASSERT_TRUE (field.hasKeyboardFocus (false));
    EXPECT_EQ (field.getRememberedText(), "Before");
    // Several changes: Escape still brings back the text of the moment the focus came.
    type ("Be");
    pressKey (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
    pressKey (juce::KeyPress (juce::KeyPress::backspaceKey));
    type (param.typed);

    switch (param.end)
    {
    case EditEnd::ClickOnParent:
        mouse().click (row, {280, 30});
        break;
    case EditEnd::Escape:
        pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
        break;
    case EditEnd::Return:
        pressKey (juce::KeyPress (juce::KeyPress::returnKey));
        break;
    }
    harness().pump (50);
    EXPECT_FALSE (field.hasKeyboardFocus (false));
    EXPECT_EQ (field.getText(), param.expected);
    EXPECT_TRUE (field.getHighlightedRegion().isEmpty());
    editor().getBackground().removeChildComponent (&row);
}

INSTANTIATE_TEST_SUITE_P (
    Edits, ModalTextEditorTest,
    ::testing::Values (FieldCase{"EmptiedWithoutAllowEmpty", false, "", EditEnd::ClickOnParent, "Before"},
                       FieldCase{"EmptiedWithAllowEmpty", true, "", EditEnd::ClickOnParent, ""},
                       FieldCase{"EditedAndLeftByClick", false, "After", EditEnd::ClickOnParent, "After"},
                       FieldCase{"Escape", false, "After", EditEnd::Escape, "Before"},
                       FieldCase{"Return", true, "After", EditEnd::Return, "After"}),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (TrimmedEditorText, SkipsLeadingControlWhiteSpaceAndTrailingWhiteSpace)
{
    juce::TextEditor field;
    field.setMultiLine (true);
    field.setText ("\t\r\n \v\fName with  inner spaces \t\n", false);
    EXPECT_EQ (getTrimmedEditorText (field), "Name with  inner spaces");
}

} // namespace
} // namespace tw::test
