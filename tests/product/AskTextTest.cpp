/*
 * Tests askTextFromEditor against a stub editor whose text dialog either answers at once with its
 * preset answer joined to the request title, or holds the callback until the editor is deleted.
 * Each test creates the editor through the processor and asks from a std::async task, a
 * juce::Thread or the test thread itself, while the test thread pumps messages. It then tells the
 * processor the editor is going and deletes it. The answer is empty with no editor, on the message
 * thread, when the editor closes mid-dialog, and when the asking thread is told to exit.
 */
#include "ProcessorFixture.h"

#include "core/editorlink/TextAsker.h"
#include "support/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <future>

namespace tw::test
{
namespace
{

// An editor whose text dialog answers as the test says, or never.
class AskingEditor : public juce::AudioProcessorEditor, public TextAsker
{
public:
    explicit AskingEditor (AudioProcessorBase& p) : juce::AudioProcessorEditor (p), owner (p)
    {
        owner.attachEditor();
    }
    ~AskingEditor() override
    {
        owner.detachEditor();
        if (pendingClose)
            pendingClose ({}); // a dialog closed with its editor answers the empty text
    }

    void askForText (const TextRequest& request, std::function<void (const juce::String&)> onClose) override
    {
        lastRequest = request;
        if (answer.isNotEmpty())
            onClose (answer + ":" + request.title);
        else
            pendingClose = std::move (onClose);
    }

    AudioProcessorBase& owner;
    juce::String answer;
    TextRequest lastRequest;
    // Non-null only while a dialog waits; tests poll it to know the asker has reached the dialog.
    std::function<void (const juce::String&)> pendingClose;
};

class AskingProcessor : public RecordingProcessor
{
public:
    juce::AudioProcessorEditor* createEditor() override { return new AskingEditor (*this); }
};

class AskTextFixture : public ::testing::Test
{
protected:
    // Runs the message loop until the future is ready (the asking thread waits on it).
    template <typename T> T pumpUntil (std::future<T>& result)
    {
        // Polls with a zero timeout so the message loop keeps running, since the dialog is shown
        // there.
        pumpMessagesUntil (
            [&] { return result.wait_for (std::chrono::milliseconds (0)) == std::future_status::ready; },
            4000);
        // Checked before get(), which would otherwise block on an unfinished task.
        EXPECT_EQ (result.wait_for (std::chrono::seconds (0)), std::future_status::ready);
        return result.get();
    }

    AskingProcessor processor;
};

// The tests in which a background thread asks: the ThreadSanitizer stage runs them.
class AskTextConcurrency : public AskTextFixture
{
};

TEST_F (AskTextFixture, WithoutAnEditorTheAnswerIsEmptyAtOnce)
{
    EXPECT_EQ (askTextFromEditor (processor, {"Mail", "Your e-mail address", {}, {}, 64, "abc"}), "");
}

TEST_F (AskTextConcurrency, TheOpenEditorsDialogAnswersABackgroundThread)
{
    auto* editor = dynamic_cast<AskingEditor*> (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->answer = "someone@example.com";

    auto result = std::async (
        std::launch::async,
        [this] {
            return askTextFromEditor (processor, {"Mail", "Your e-mail address", {}, "", 64, "abc"});
        });
    EXPECT_EQ (pumpUntil (result), "someone@example.com:Mail");
    EXPECT_EQ (editor->lastRequest.maximumLength, 64);
    processor.editorBeingDeleted (editor);
    delete editor;
}

TEST_F (AskTextFixture, OnTheMessageThreadTheAnswerIsEmptyAtOnce)
{
    // Waiting there would wait for the very thread that has to show the dialog.
    auto* editor = dynamic_cast<AskingEditor*> (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->answer = "never shown";
    // The answer is set, yet the result is empty: the call returns without showing the dialog.
    EXPECT_EQ (askTextFromEditor (processor, {"Mail", "?", {}, "", 64, "abc"}), "");
    processor.editorBeingDeleted (editor);
    delete editor;
}

TEST_F (AskTextConcurrency, ClosingTheEditorDuringTheDialogAnswersEmpty)
{
    auto* editor = dynamic_cast<AskingEditor*> (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    auto result =
        std::async (std::launch::async,
                    [this] {
                        return askTextFromEditor (processor, {"Name", "Your user name", {}, "", 24, "abc"});
                    });
    // Waits until the request has reached the dialog, so the deletion below closes an open dialog.
    pumpMessagesUntil ([&] { return editor->pendingClose != nullptr; }, 2000);
    ASSERT_TRUE (editor->pendingClose != nullptr);
    processor.editorBeingDeleted (editor);
    delete editor;
    // The destructor answered the held callback with empty text, which releases the async task.
    EXPECT_EQ (pumpUntil (result), "");
}

TEST_F (AskTextConcurrency, AThreadAskedToExitStopsWaiting)
{
    auto* editor = dynamic_cast<AskingEditor*> (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    struct Asker : juce::Thread
    {
        explicit Asker (AudioProcessorBase& p) : juce::Thread ("sync"), owner (p) {}
        void run() override { answer = askTextFromEditor (owner, {"Mail", "?", {}, "", 64, "abc"}); }
        AudioProcessorBase& owner;
        // Starts as "unset" so an empty value proves askTextFromEditor returned.
        juce::String answer = "unset";
    } asker (processor);

    asker.startThread();
    pumpMessagesUntil ([&] { return editor->pendingClose != nullptr; }, 2000);
    // No answer is set, so the dialog never answers; only the exit signal can end the wait, and
    // waitForThreadToExit bounds it at 5000.
    asker.signalThreadShouldExit();
    EXPECT_TRUE (asker.waitForThreadToExit (5000));
    EXPECT_EQ (asker.answer, "");

    processor.editorBeingDeleted (editor);
    delete editor;
}

} // namespace
} // namespace tw::test
