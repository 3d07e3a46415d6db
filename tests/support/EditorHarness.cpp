#include "support/EditorHarness.h"

#include "editor/widgets/TimerSlave.h"
#include "support/Display.h"
#include "support/MessagePump.h"

#include <cmath>

namespace tw::test
{

namespace
{
// Counts the editor's refresh ticks.
class TickCounter : public TimerSlave
{
public:
    using TimerSlave::TimerSlave;
    void tick() override { ++ticks; }
    int ticks = 0;
};
} // namespace

EditorHarness::EditorHarness()
{
    ignoreDisplayErrors();
    processor = std::make_unique<AudioProcessor>();
    processor->prepareToPlay (44100.0, 512);

    // The processor announces its start program (ProgramLoaded) from its own timer soon after it
    // is built, as it has long before a user opens the window. An editor opened before that
    // hears the announcement late, in the middle of what its test does (a program load drops the
    // wave editors' selections): the processor settles first. A condition, not a time: however
    // slowly the machine runs, the announcement has come before the editor opens.
    EventLog announcements (processor->getDispatcher(), {EventId::ProgramLoaded});
    pumpMessagesUntil ([&] { return announcements.count (EventId::ProgramLoaded) > 0; }, 20000);
}

EditorHarness::~EditorHarness()
{
    closeEditor();
    processor->releaseResources();
    processor.reset();
}

AudioEditor& EditorHarness::openEditor (bool inWindow)
{
    closeEditor();
    auto* created = dynamic_cast<AudioEditor*> (processor->createEditorIfNeeded());
    jassert (created != nullptr);
    editor.reset (created);

    if (inWindow)
    {
        // The real pointer of the display rests off the window, so it never mixes its own moves
        // with the driver's.
        juce::Desktop::getInstance().setMousePosition ({4000, 4000});
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        mouse = std::make_unique<MouseDriver> (*editor);
        pump (60);
        // The library opens on a thread of its own once the window is on screen; the browser
        // lists it when it is open.
        pumpUntil ([this] { return editor->isLibraryReady(); }, 20000);
    }
    return *editor;
}

void EditorHarness::closeEditor()
{
    if (editor == nullptr)
        return;
    mouse.reset();
    processor->editorBeingDeleted (editor.get());
    editor.reset();
}

AudioEditor& EditorHarness::getEditor()
{
    jassert (editor != nullptr);
    return *editor;
}

MouseDriver& EditorHarness::getMouse()
{
    jassert (mouse != nullptr);
    return *mouse;
}

void EditorHarness::pump (int milliseconds)
{
    pumpMessagesUntil ([] { return false; }, milliseconds);
}

bool EditorHarness::pumpUntil (const std::function<bool()>& done, int limitMilliseconds)
{
    return pumpMessagesUntil (done, limitMilliseconds);
}

void EditorHarness::play (int blocks)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float v = 0.5f * std::sin ((float)(playedSamples++) * 0.0143f);
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, 0.7f * v);
        }
        processor->processBlock (buffer, midi);
    }
    waitForRefreshTicks (2);
}

bool EditorHarness::waitForRefreshTicks (int count)
{
    TickCounter counter (getEditor());
    return pumpMessagesUntil ([&] { return counter.ticks >= count; }, 2000);
}

void EditorHarness::deliverEvents()
{
    auto& dispatcher = getEditor().getGuiDispatcher();
    pumpMessagesUntil (
        [&]
        {
            for (auto kind : {EventKind::Action, EventKind::Int, EventKind::MidiLearn, EventKind::String})
                if (dispatcher.getNumQueued (kind) > 0)
                    return false;
            return true;
        },
        2000);
}

juce::Image EditorHarness::snapshot (const juce::String& name)
{
    return saveSnapshot (getEditor(), name);
}

// ---- EditorFixture ------------------------------------------------------------------------

void EditorFixture::SetUp()
{
    editorHarness = std::make_unique<EditorHarness>();
    editorHarness->openEditor();
}

void EditorFixture::TearDown()
{
    editorHarness.reset();
}

// ---- EventLog -----------------------------------------------------------------------------

EventLog::EventLog (EventDispatcher& dispatcher, std::initializer_list<EventId> ids)
    : EventHandler (dispatcher)
{
    for (auto id : ids)
        subscribe (id);
}

void EventLog::handleEvent (const Event& event)
{
    entries.push_back ({event.id, event.getString(), event.getInt()});
}

int EventLog::count (EventId id) const
{
    return (int)std::count_if (entries.begin(), entries.end(), [id] (const Entry& e) { return e.id == id; });
}

void EventLog::clear()
{
    entries.clear();
}

} // namespace tw::test
