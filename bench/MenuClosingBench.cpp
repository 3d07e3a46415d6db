// What a choice in one of the editor's popup menus costs the message thread, and how long the menu
// stays on the display after it.
//
// The list of the 19 filter types opens under its menu on the editor, in the editor's window, and
// an item is chosen with the keys, as the window system delivers them. "choice_ms" is the time the
// message thread spends on the choice itself (the Return that makes it), "choice_cpu_ms" the
// message thread's CPU time in it (what a busy machine does not inflate); "gone_ms" the time from
// the choice until the menu's window is off the display, with the message loop running as a
// host's does. Arg 0 is the framework's own choice, the baseline: the window goes when the
// framework's posted end of the menu comes. Arg 1 is the editor's (closeMenuOnChoice): the window
// goes within the choice, and what lay under it is painted then. Each reports the mean and the
// worst choice ("..._worst_ms") and the machine's load average ("load_avg").
//
// Needs a display: run under xvfb-run -a.

#include "bench/support/Timing.h"

#include "editor/widgets/Menu.h"
#include "editor/widgets/MenuClosing.h"
#include "editor/window/AudioEditor.h"
#include "nodes/ParameterLayout.h"
#include "product/AudioProcessor.h"
#include "support/Display.h"
#include "support/MessagePump.h"
#include "support/ScopedHome.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace
{
using namespace tw;
using bench::Clock;
using bench::msSince;

juce::Component* shownMenuWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && isMenuWindow (*c) && c->isVisible())
            return c;
    return nullptr;
}

void BM_MenuChoice (benchmark::State& state)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return state.SkipWithError ("no display: run under xvfb-run -a");
    const bool closing = state.range (0) != 0;

    const test::ScopedHome home;
    test::ignoreDisplayErrors();
    auto processor = std::make_unique<AudioProcessor>();
    processor->prepareToPlay (44100.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    // The window has the display's focus, as the one a user works in: a menu that finds no window
    // of the plug-in focused closes by itself.
    test::pumpMessagesUntil (
        [&editor]
        {
            editor->grabKeyboardFocus();
            return editor->getPeer() != nullptr && editor->getPeer()->isFocused();
        },
        10000);
    test::pumpMessagesUntil ([] { return false; }, 500);

    auto& audioEditor = dynamic_cast<AudioEditor&> (*editor);
    auto* list =
        dynamic_cast<Menu*> (audioEditor.getBoundControls (ParameterIndices::filter1Type)[0]->getComponent());
    auto* peer = editor->getPeer();
    if (list == nullptr || peer == nullptr)
        return state.SkipWithError ("no filter type list");

    double choiceTotal = 0.0, choiceWorst = 0.0, cpuTotal = 0.0, cpuWorst = 0.0, goneTotal = 0.0,
           goneWorst = 0.0;
    int runs = 0;
    for (auto _ : state)
    {
        auto menu = *list->getRootMenu();
        menu.setLookAndFeel (&audioEditor.getLayout());
        if (closing)
            closeMenuOnChoice (menu);
        int chosen = -1;
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (list),
                            [&chosen] (int itemId) { chosen = itemId; });
        juce::Component::SafePointer<juce::Component> window (shownMenuWindow());
        if (window == nullptr)
            return state.SkipWithError ("the menu did not open");
        // Drawn, and an item other than the first highlighted.
        for (int i = 0; i < 3; ++i)
            peer->handleKeyPress (juce::KeyPress (juce::KeyPress::downKey));
        test::pumpMessagesUntil ([] { return false; }, 100);
        if (window == nullptr || !window->isVisible())
            return state.SkipWithError ("the menu closed by itself");

        const auto start = Clock::now();
        const double cpuStart = bench::threadCpuSeconds();
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        const double choiceMs = msSince (start);
        const double choiceCpuMs = 1000.0 * (bench::threadCpuSeconds() - cpuStart);
        test::pumpMessagesUntil ([&window] { return window == nullptr || !window->isVisible(); }, 10000);
        const double goneMs = msSince (start);
        test::pumpMessagesUntil ([&] { return chosen >= 0 && window == nullptr; }, 10000);
        if (chosen <= 0)
            return state.SkipWithError ("no item was chosen");

        state.SetIterationTime (choiceMs / 1000.0);
        choiceTotal += choiceMs;
        goneTotal += goneMs;
        choiceWorst = juce::jmax (choiceWorst, choiceMs);
        cpuTotal += choiceCpuMs;
        cpuWorst = juce::jmax (cpuWorst, choiceCpuMs);
        goneWorst = juce::jmax (goneWorst, goneMs);
        ++runs;
    }

    state.counters["choice_ms"] = choiceTotal / juce::jmax (1, runs);
    state.counters["choice_worst_ms"] = choiceWorst;
    state.counters["choice_cpu_ms"] = cpuTotal / juce::jmax (1, runs);
    state.counters["choice_cpu_worst_ms"] = cpuWorst;
    state.counters["gone_ms"] = goneTotal / juce::jmax (1, runs);
    state.counters["gone_worst_ms"] = goneWorst;
    double load[1] = {};
    if (getloadavg (load, 1) == 1)
        state.counters["load_avg"] = load[0];

    processor->editorBeingDeleted (editor.get());
    editor.reset();
    processor->releaseResources();
}
BENCHMARK (BM_MenuChoice)->Arg (0)->Arg (1)->Iterations (30)->UseManualTime()->Unit (benchmark::kMillisecond);

} // namespace
