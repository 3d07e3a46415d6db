#pragma once

#include "editor/window/AudioEditor.h"
#include "product/AudioProcessor.h"
#include "support/MouseDriver.h"
#include "support/Snapshot.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tw::test
{

// The real product processor and its real editor, in this process, held as a host holds them:
// the processor is built and prepared (and has announced its start program), the editor is created through
// the processor and shown in a window (the tests run under xvfb-run), and the message loop is run on demand
// so that the editor's dispatcher (30 ms) and refresh timer (50 ms) fire.
//
// Message thread only.
class EditorHarness
{
public:
    EditorHarness();
    ~EditorHarness(); // closes the editor first, as a host does

    // Creates the editor through the processor, as a host asks for it; inWindow puts it on the
    // desktop so the mouse driver can reach it, and waits until the preset library, which opens
    // once the window is on screen, is listed. Returns the editor.
    AudioEditor& openEditor (bool inWindow = true);
    // Deletes the editor as a host closes it; the processor lives on.
    void closeEditor();
    bool isEditorOpen() const noexcept { return editor != nullptr; }

    AudioProcessor& getProcessor() noexcept { return *processor; }
    AudioEditor& getEditor();
    // The driver of the open window (openEditor with inWindow).
    MouseDriver& getMouse();

    // Runs the message loop for a time, or until done() holds (returns done()).
    static void pump (int milliseconds);
    static bool pumpUntil (const std::function<bool()>& done, int limitMilliseconds);

    // Runs the message loop until the editor's refresh timer has ticked `count` more times
    // (every parameter change queued before shows by then); false if it did not within 2 s.
    bool waitForRefreshTicks (int count = 1);
    // Runs the message loop until the editor's dispatcher has delivered what is queued now.
    void deliverEvents();

    // Runs the processor over host blocks of 512 samples of a slow sine, as a host playing audio
    // does (the waves render, the oscilloscope records, the LFOs move), then lets the editor
    // show it. The sine goes on where the last call left it.
    void play (int blocks);

    // A picture of the whole editor, also written to <build>/tests/snapshots/<name>.png.
    juce::Image snapshot (const juce::String& name);

private:
    std::unique_ptr<AudioProcessor> processor;
    std::unique_ptr<AudioEditor> editor;
    std::unique_ptr<MouseDriver> mouse;
    long playedSamples = 0;
};

// A test fixture with an open editor in a window: derive tests from it (TEST_F) and reach the
// parts through its accessors.
class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    EditorHarness& harness() { return *editorHarness; }
    AudioEditor& editor() { return editorHarness->getEditor(); }
    AudioProcessor& processor() { return editorHarness->getProcessor(); }
    MouseDriver& mouse() { return editorHarness->getMouse(); }

    std::unique_ptr<EditorHarness> editorHarness;
};

// Records the events of the given ids that a dispatcher delivers, in delivery order.
class EventLog : public EventHandler
{
public:
    EventLog (EventDispatcher& dispatcher, std::initializer_list<EventId> ids);

    void handleEvent (const Event& event) override;

    int count (EventId id) const;
    void clear();

    struct Entry
    {
        EventId id;
        juce::String text;
        int value;
    };
    std::vector<Entry> entries;
};

} // namespace tw::test
