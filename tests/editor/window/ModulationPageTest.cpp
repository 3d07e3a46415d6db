// The modulation page on the real editor: "Visible Modulation" and the panel on show in step both
// ways with the cross-fade, every panel's controls bound to the parameters the processor's layout
// and slot records give, the speed type showing its controls, the LFO copy / paste / connect /
// disconnect buttons reaching the processor with their hints following the clipboard and links,
// a wave edited in a panel writing its point parameters, and pictures of the page.

#include "editor/ControlTestSupport.h"

#include "core/scope/OscilloscopeProcessor.h"
#include "editor/wave/WaveControl.h"
#include "editor/widgets/Button.h"
#include "editor/widgets/ButtonRow.h"
#include "editor/widgets/Knob.h"
#include "editor/widgets/Label.h"
#include "editor/widgets/Menu.h"
#include "editor/widgets/ParamDisplay.h"
#include "editor/window/MidiSetupPanel.h"
#include "editor/window/ModulationUnderlay.h"
#include "nodes/ParameterLayout.h"
#include "nodes/ParameterRecord.h"

namespace tw::test
{
namespace
{

namespace Index = ParameterIndices;
using Page = AudioEditorUnifiedModulation;

constexpr int kFadeTicks = Page::kCrossFadeTicks;

class ModulationPageTest : public ClockedEditorFixture
{
protected:
    void SetUp() override
    {
        ClockedEditorFixture::SetUp();
        // The opening round shows the stored group and its fade ends.
        ASSERT_TRUE (harness().waitForRefreshTicks (kFadeTicks + 1));
    }

    Page& page() { return editor(); }

    // A host change of a stepped parameter to a step, shown by the editor.
    void hostSetsStep (int index, int step)
    {
        const int steps = processor().getParameterRecord (index)->numSteps;
        hostSets (index, ((float)step + 0.5f) / (float)steps);
    }

    int hostStep (int index)
    {
        return stepOfValue (processor().getParameterValue (index),
                            processor().getParameterRecord (index)->numSteps);
    }

    // Shows a group as the user does and lets the processor apply it and the fade end.
    void showGroup (int group)
    {
        page().selectModulationGroup (group);
        processBlock();
        ASSERT_TRUE (harness().waitForRefreshTicks (kFadeTicks + 1));
    }

    // What the framework does when the user picks an item in the open list.
    void choose (Menu& menu, int itemId)
    {
        menu.setSelectedId (itemId);
        harness().pump (30); // the combo box tells its listeners asynchronously
    }

    // The one control bound to a parameter that lies in a component, or null.
    template <typename Widget> Widget* boundIn (juce::Component& panel, int parameterIndex)
    {
        for (auto* control : editor().getBoundControls (parameterIndex))
            if (auto* component = control->getComponent();
                component != nullptr && panel.isParentOf (component))
                if (auto* widget = dynamic_cast<Widget*> (control))
                    return widget;
        return nullptr;
    }

    ButtonWithHint& lfoButton (int u, int which)
    {
        auto* button = dynamic_cast<ButtonWithHint*> (page().getLfoButton (u, which));
        EXPECT_NE (button, nullptr);
        return *button;
    }

    juce::String slotName (int slot)
    {
        return processor().getParameterNameAt (kModulationTargets[(size_t)slot]);
    }

    // The points of a wave as the processor's host parameters hold them: x step, type step, y.
    struct Point
    {
        int x, type;
        float y;
        bool operator== (const Point& o) const { return x == o.x && type == o.type && y == o.y; }
    };
    std::vector<Point> pointsOf (int wave)
    {
        std::vector<Point> points;
        for (int slot = 0; slot < kPointsPerWave; ++slot)
            points.push_back ({hostStep (wavePointIndex (wave, slot, 0)),
                               hostStep (wavePointIndex (wave, slot, 2)),
                               processor().getParameterValue (wavePointIndex (wave, slot, 1))});
        return points;
    }
};

bool shows (juce::Component* c)
{
    return c != nullptr && c->isVisible();
}

// ---- the panel on show ----------------------------------------------------------------------------

TEST_F (ModulationPageTest, ASlotGroupFadesItsPanelInOverFiveTicksAndASubGroupShowsAtOnce)
{
    const int stored = hostStep (Index::visibleModulation);
    ASSERT_LT (stored, 10);
    EXPECT_EQ (page().getShownGroup(), stored);
    for (int group = 0; group < kNumModulationGroups; ++group)
        EXPECT_EQ (shows (page().getModulationPanel (group)), group == stored) << "group " << group;

    const int next = (stored + 3) % 10;
    processBlock(); // a host is playing: the processor applies changes in its blocks only
    page().selectModulationGroup (next);
    EXPECT_EQ (hostStep (Index::visibleModulation), next) << "the click writes the parameter";
    auto* oldPanel = page().getModulationPanel (stored);
    auto* newPanel = page().getModulationPanel (next);
    for (int tick = 1; tick <= kFadeTicks; ++tick)
    {
        ASSERT_TRUE (harness().waitForRefreshTicks (1));
        // The processor applies the change and echoes it, as a host's next block does: the fade
        // goes on.
        if (tick == 1)
            processBlock();
        EXPECT_NEAR (newPanel->getAlpha(), 0.2f * (float)tick, 0.01f);
        EXPECT_TRUE (newPanel->isVisible());
        EXPECT_GT (newPanel->getParentComponent()->getIndexOfChildComponent (newPanel),
                   oldPanel->getParentComponent()->getIndexOfChildComponent (oldPanel))
            << "the new panel fades in in front of the old one";
        EXPECT_EQ (oldPanel->isVisible(), tick < kFadeTicks) << "tick " << tick;
    }
    EXPECT_FALSE (page().isFading());
    EXPECT_EQ (page().getShownGroup(), next);

    // Back to the panel on show in the middle of a fade: it stays as it is, the other goes.
    page().selectModulationGroup (stored);
    ASSERT_TRUE (harness().waitForRefreshTicks (2));
    page().selectModulationGroup (next);
    ASSERT_TRUE (harness().waitForRefreshTicks (1));
    EXPECT_FALSE (page().isFading());
    EXPECT_TRUE (newPanel->isVisible());
    EXPECT_EQ (newPanel->getAlpha(), 1.0f);
    EXPECT_FALSE (oldPanel->isVisible());
    processBlock();

    // Group 10 + 4k + 2m + 1: the sub-LFO on the Speed of LFO m + 1 of slot k, chosen through the
    // modulate button of that LFO's Speed knob; its slot panel fades in and it shows at once.
    const int slot = (next + 4) % 10;
    const int sub = modulationGroupOfSubModulation (slot, 0, SubModulationKind::Speed);
    ASSERT_EQ (sub, 10 + 4 * slot + 1);
    showGroup (slot);
    hostSetsStep (lfoSettingIndex (slot, 0, LfoSetting::SpeedType),
                  1); // "Hertz (Synced)" shows the Speed knob
    auto* speedKnob = page().getGroupKnob (sub);
    ASSERT_NE (speedKnob, nullptr);
    ASSERT_NE (speedKnob->getLinkedButton(), nullptr);
    mouse().click (*speedKnob->getLinkedButton());
    EXPECT_EQ (hostStep (Index::visibleModulation), sub);
    EXPECT_TRUE (shows (page().getModulationPanel (sub))) << "at once";
    EXPECT_TRUE (speedKnob->isModulationHighlighted());
    EXPECT_TRUE (speedKnob->getLinkedButton()->getToggleState());
    EXPECT_FALSE (page().isFading()) << "the slot was on show already";
    harness().snapshot ("modulation-sub-panel");

    // A second click on the button that is on keeps the group.
    mouse().click (*speedKnob->getLinkedButton());
    EXPECT_EQ (hostStep (Index::visibleModulation), sub);
    EXPECT_TRUE (speedKnob->getLinkedButton()->getToggleState());

    // A host change to another sub group of another slot: both panels follow.
    const int other = modulationGroupOfSubModulation ((slot + 1) % 10, 1, SubModulationKind::Intensity);
    processBlock(); // the clicks reach the processor, as the host's next block takes them
    hostSetsStep (Index::visibleModulation, other);
    EXPECT_TRUE (shows (page().getModulationPanel (other)));
    EXPECT_FALSE (shows (page().getModulationPanel (sub)));
    EXPECT_FALSE (speedKnob->isModulationHighlighted());
    EXPECT_TRUE (page().getGroupKnob (other)->isModulationHighlighted());
    ASSERT_TRUE (harness().waitForRefreshTicks (kFadeTicks));
    EXPECT_EQ (page().getShownGroup(), (slot + 1) % 10);
    EXPECT_FALSE (shows (page().getModulationPanel (slot)));

    // The sub panel's back button returns to its slot panel.
    Button* back = nullptr;
    for (auto* child : page().getModulationPanel (other)->getChildren())
        if (auto* button = dynamic_cast<Button*> (child); button != nullptr && button->getX() == 574)
            back = button;
    ASSERT_NE (back, nullptr);
    mouse().click (*back);
    EXPECT_EQ (hostStep (Index::visibleModulation), (slot + 1) % 10);
    EXPECT_FALSE (shows (page().getModulationPanel (other)));
    EXPECT_FALSE (page().isFading()) << "the slot on show starts no fade";
}

TEST_F (ModulationPageTest, AMainPageKnobSelectsItsSlotAndGetsTheGlow)
{
    // The main window makes the ten slot knobs with the page's factory: Filter 1's resonance knob
    // is a small one.
    const int slot = 1;
    auto* record = processor().getParameterRecord (kModulationTargets[(size_t)slot]);
    auto* knob = page().getGroupKnob (slot);
    ASSERT_NE (knob, nullptr);
    ASSERT_EQ (knob->getParameterIndex(), record->index);
    // It shows the processor's recording of its parameter's modulation; a knob of a parameter
    // the processor records none for shows none.
    ASSERT_NE (processor().getModulationDisplay (record->index), nullptr);
    EXPECT_NE (knob->getPortView(), nullptr);
    auto* unrecorded = processor().getParameterRecord (followerBaseIndex (9));
    ASSERT_EQ (processor().getModulationDisplay (unrecorded->index), nullptr);
    auto* plain = page().createKnobWithModulation (*unrecorded, {}, 860, 250, formatPercent, 0.5f, 9, false,
                                                   {}, nullptr);
    EXPECT_EQ (plain->getPortView(), nullptr);
    plain->setVisible (false);
    plain->getLinkedButton()->setVisible (false);
    showGroup ((slot + 1) % 10);
    EXPECT_FALSE (knob->isModulationHighlighted());
    const auto before = harness().snapshot ("modulation-knob-at-rest");

    mouse().click (*knob->getLinkedButton());
    EXPECT_EQ (hostStep (Index::visibleModulation), slot);
    EXPECT_TRUE (knob->isModulationHighlighted());
    EXPECT_EQ (page().getUnderlay().getTarget(), knob->getBounds()) << "the glow goes under the knob";
    ASSERT_TRUE (harness().waitForRefreshTicks (kFadeTicks + 1));
    const auto after = harness().snapshot ("modulation-knob-on-show");
    const auto glow = page().getUnderlay().getGlowBounds().translated (0, page().getUnderlay().getY());
    EXPECT_EQ (glow.getWidth(), 79) << "a small knob's glow";
    // Beside the knob, where only the glow changes the page.
    const juce::Rectangle<int> beside (glow.getX() + 2, glow.getY() + 2, 6, 6);
    EXPECT_GT (largestDifference (after, before, beside), 4) << "the glow shows";
    EXPECT_LE (largestDifference (after, before, {0, 0, 951, 23}), 2) << "above the underlay nothing changed";
}

// ---- every panel's controls on the right parameters -----------------------------------------------

// kind: -1 the LFO of a slot panel, 0 or 1 the sub panel on its Intensity or Speed.
struct PanelCase
{
    int slot;
    int lfo;
    int kind;
};

void PrintTo (const PanelCase& c, std::ostream* os)
{
    *os << "slot " << c.slot << " LFO " << c.lfo + 1
        << (c.kind < 0    ? ""
            : c.kind == 0 ? " Intensity"
                          : " Speed");
}

class PanelBindingTest : public ModulationPageTest, public ::testing::WithParamInterface<PanelCase>
{
};

TEST_P (PanelBindingTest, KnobsMenusReadoutsAndTheWaveEditorShowTheLayoutsParameters)
{
    const auto c = GetParam();
    const bool sub = c.kind >= 0;
    const auto kind = static_cast<SubModulationKind> (juce::jmax (0, c.kind));
    const int group = sub ? (int)modulationGroupOfSubModulation (c.slot, c.lfo, kind) : c.slot;
    auto* panel = page().getModulationPanel (group);
    ASSERT_NE (panel, nullptr);

    // The layout's indices, and the processor's slot records agree with them.
    const int lfoBase = sub ? subModulationBaseIndex (c.slot, c.lfo, kind) : lfoBaseIndex (c.slot, c.lfo);
    const int followerBase = sub ? lfoBase + kSubModulationFollowerOffset : followerBaseIndex (c.slot);
    const auto& records = processor().getModulationSlot (c.slot);
    const auto& lfo = records.lfo[c.lfo];
    const ParameterRecord* oscillator[4] = {lfo.intensity, lfo.speedType, lfo.loopLength, lfo.speed};
    const ParameterRecord* const* follower = records.envelope;
    if (sub)
    {
        const auto& subRecords = c.kind == 0 ? lfo.onIntensity : lfo.onSpeed;
        std::copy (subRecords.lfo, subRecords.lfo + 4, oscillator);
        follower = subRecords.envelope;
    }
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_EQ (oscillator[i]->index, lfoBase + i);
        ASSERT_EQ (follower[i]->index, followerBase + i);
    }

    auto* intensity = boundIn<Knob> (*panel, lfoBase + (int)LfoSetting::Intensity);
    auto* speedType = boundIn<Menu> (*panel, lfoBase + (int)LfoSetting::SpeedType);
    auto* loopLength = boundIn<Menu> (*panel, lfoBase + (int)LfoSetting::LoopLength);
    auto* speed = boundIn<Knob> (*panel, lfoBase + (int)LfoSetting::Speed);
    ASSERT_TRUE (intensity && speedType && loopLength && speed);
    EXPECT_EQ (intensity->getTitleLabel()->getText(), "Intensity");
    EXPECT_EQ (speed->getTitleLabel()->getText(), "Speed");
    EXPECT_EQ (speedType->getNumItems(), 7);
    EXPECT_EQ (speedType->getItemText (3), sub ? "Hertz (Retrig.)" : "Hertz (Retrig.) *");
    EXPECT_EQ (loopLength->getNumItems(), 18);

    // A slot LFO's Intensity and Speed knobs select their sub panels.
    auto* intensityModulated = dynamic_cast<KnobWithModulation*> (intensity);
    auto* speedModulated = dynamic_cast<KnobWithModulation*> (speed);
    EXPECT_EQ (intensityModulated != nullptr, !sub);
    EXPECT_EQ (speedModulated != nullptr, !sub);
    if (!sub)
    {
        const int onIntensity = modulationGroupOfSubModulation (c.slot, c.lfo, SubModulationKind::Intensity);
        const int onSpeed = modulationGroupOfSubModulation (c.slot, c.lfo, SubModulationKind::Speed);
        EXPECT_EQ (intensityModulated->getSelectorStep(), onIntensity);
        EXPECT_EQ (page().getGroupKnob (onIntensity), intensityModulated);
        EXPECT_EQ (speedModulated->getSelectorStep(), onSpeed);
        EXPECT_EQ (page().getGroupKnob (onSpeed), speedModulated);
    }
    // Plain percent with "Set to 0 to save CPU." only on an Intensity sub panel's knobs.
    const bool unipolar = c.kind == 0;
    EXPECT_EQ (intensity->isCentred(), !unipolar);

    auto* followerIntensity = boundIn<Knob> (*panel, followerBase + (int)FollowerSetting::Intensity);
    ASSERT_NE (followerIntensity, nullptr);
    EXPECT_EQ (followerIntensity->isCentred(), !unipolar);
    for (auto setting : {FollowerSetting::Attack, FollowerSetting::Hold, FollowerSetting::Decay})
        EXPECT_NE (boundIn<ParamDisplay> (*panel, followerBase + (int)setting), nullptr);

    // The wave editor of the LFO (r = 0) or of the sub-LFO (r = 1 + kind), on its 120 parameters.
    const int wave = waveIndexOf (lfoIndexOf (c.slot, c.lfo), sub ? 1 + c.kind : 0);
    auto* waveControl = page().getWaveControl (wave);
    ASSERT_NE (waveControl, nullptr);
    EXPECT_TRUE (panel->isParentOf (waveControl));
    EXPECT_EQ (waveControl->getWaveIndex(), wave);
    for (int point : {0, 19, 20, 39})
        for (int field = 0; field < 3; ++field)
            EXPECT_EQ (boundIn<WaveControl> (*panel, wavePointIndex (wave, point, field)), waveControl);

    // Its MIDI setup button, and the copy / paste / connect buttons on slot LFOs only.
    auto* midiButton = page().getMidiSetupButton (sub ? 2 * group : 2 * c.slot + c.lfo);
    ASSERT_NE (midiButton, nullptr);
    EXPECT_TRUE (panel->isParentOf (midiButton));
    const int u = lfoIndexOf (c.slot, c.lfo);
    for (int which = 0; which < Page::kNumLfoButtons; ++which)
        EXPECT_TRUE (panel->isParentOf (page().getLfoButton (u, which)) != sub);

    // The titles.
    juce::StringArray titles;
    for (auto* child : panel->getChildren())
        if (auto* label = dynamic_cast<Label*> (child))
            titles.add (label->getText());
    const juce::String n (c.lfo + 1);
    if (sub)
    {
        EXPECT_TRUE (
            titles.contains ("LFO (for LFO " + n + (c.kind == 1 ? " Speed)" : " Intensity Multiplier)")));
        EXPECT_TRUE (titles.contains ("Env. Fol. (for LFO " + n + (c.kind == 1 ? " Speed)" : " Intensity)")));
    }
    else
    {
        EXPECT_TRUE (titles.contains (slotName (c.slot) + " LFO " + n));
        EXPECT_TRUE (titles.contains (slotName (c.slot) + " Envelope Follower"));
    }
}

INSTANTIATE_TEST_SUITE_P (Panels, PanelBindingTest,
                          ::testing::Values (PanelCase{0, 0, -1}, PanelCase{4, 1, -1}, PanelCase{9, 1, -1},
                                             PanelCase{4, 0, 0}, PanelCase{3, 1, 1}, PanelCase{9, 1, 0}));

TEST_F (ModulationPageTest, ThePageIsCompleteAndNumberedAsTheLayout)
{
    EXPECT_EQ (page().getWaveControlCount(), kNumWaves);
    // The sub-LFO on the Intensity of LFO 1 of slot 4 edits wave 25, and MIDI setup button 20 is
    // that of sub panel 10.
    EXPECT_TRUE (page().getModulationPanel (10 + 4 * 4)->isParentOf (page().getWaveControl (25)));
    EXPECT_TRUE (page().getModulationPanel (10)->isParentOf (page().getMidiSetupButton (20)));
    EXPECT_EQ (page().getMidiSetupButton (21), nullptr);
    ASSERT_NE (page().getMidiSetupPanel(), nullptr);
    int panels = 0;
    for (auto* child : editor().getChildren())
        panels += dynamic_cast<MidiSetupPanel*> (child) != nullptr ? 1 : 0;
    EXPECT_EQ (panels, 1) << "one MIDI setup panel for every button";
}

// The glow under the cutoff knob on show stays off its neighbours: the drive knob below it looks
// the same whether the cutoff's slot or another one is on show.
TEST_F (ModulationPageTest, TheCutoffGlowLeavesTheDriveKnobAlone)
{
    auto& drive = *editor().getBoundControls (7)[0]->getComponent();
    const auto driveArea = editor().getLocalArea (drive.getParentComponent(), drive.getBounds());
    showGroup (2); // filter 1's pan: its glow lies far from the drive knob
    const auto otherShown = harness().snapshot ("glow-elsewhere");
    showGroup (0); // filter 1's cutoff
    const auto cutoffShown = harness().snapshot ("glow-cutoff");
    EXPECT_LE (largestDifference (otherShown, cutoffShown, driveArea), 2);
}

// Enlarged to the whole window, a wave editor covers the top bar too: none of its buttons peeks
// out above the enlarged editor.
TEST_F (ModulationPageTest, AnEnlargedWaveEditorCoversTheTopBar)
{
    auto* frame = page().getWaveFrame (0);
    ASSERT_NE (frame, nullptr);
    frame->setWaveSize (ResizableWaveControl::WaveSize::Large);
    const auto area = editor().getLocalArea (frame, frame->getLocalBounds());
    EXPECT_EQ (area.getY(), 0);
    for (auto* topBarButton : {&editor().getBrowserButton(), &editor().getMainMenuButton (true),
                               &editor().getStepButton (true, false), &editor().getStepButton (true, true)})
        EXPECT_TRUE (area.contains (editor().getLocalArea (topBarButton, topBarButton->getLocalBounds())));
    frame->setWaveSize (ResizableWaveControl::WaveSize::Small);
}

TEST_F (ModulationPageTest, TheFollowerTitleKeepsTheMarginOfTheLfoTitles)
{
    for (int k = 0; k < 10; ++k)
    {
        auto* panel = page().getModulationPanel (k);
        int left = -1, right = -1;
        for (auto* child : panel->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
            {
                if (label->getText().endsWith (" LFO 1"))
                    left = label->getX();
                if (label->getText().endsWith (" Envelope Follower"))
                    right = panel->getWidth() - label->getRight();
            }
        EXPECT_EQ (left, 13) << k;
        EXPECT_EQ (right, left) << k << ": as far from the right edge as the LFO title from the left";
    }
}

TEST_F (ModulationPageTest, TheTracesBehindTheWavesAreSweptInStepWithTheirLfos)
{
    // Built into the panels, every buffer of the three traces follows its LFO's phase.
    for (int t = 0; t < 3; ++t)
    {
        auto* trace = processor().getScopeTrace (t);
        ASSERT_NE (trace, nullptr);
        for (int b = 0; b < ScopeTrace::kNumBuffers; ++b)
            EXPECT_FALSE (trace->buffer (b).isFreeRunning()) << t << "/" << b;
    }

    // A processor without an editor lets them run free; the first editor built locks them.
    EditorHarness fresh;
    for (int t = 0; t < 3; ++t)
        EXPECT_TRUE (fresh.getProcessor().getScopeTrace (t)->buffer (0).isFreeRunning()) << t;
    fresh.openEditor (false);
    for (int t = 0; t < 3; ++t)
        EXPECT_FALSE (fresh.getProcessor().getScopeTrace (t)->buffer (0).isFreeRunning()) << t;
}

// ---- speed types ----------------------------------------------------------------------------------------

TEST_F (ModulationPageTest, TheSpeedTypeShowsTheSpeedKnobOrTheLoopLengthAndTheMidiButton)
{
    const int slot = 2, m = 1;
    showGroup (slot);
    auto* panel = page().getModulationPanel (slot);
    const int base = lfoBaseIndex (slot, m);
    auto* menu = boundIn<Menu> (*panel, base + (int)LfoSetting::SpeedType);
    auto* speed = boundIn<KnobWithModulation> (*panel, base + (int)LfoSetting::Speed);
    auto* loop = boundIn<Menu> (*panel, base + (int)LfoSetting::LoopLength);
    auto* midiButton = page().getMidiSetupButton (2 * slot + m);
    ASSERT_TRUE (menu && speed && loop && midiButton);

    struct Expected
    {
        const char* item;
        bool speedShown, speedEnabled, loopShown, midiShown;
    };
    for (const auto& e : {Expected{"Beat (Synced)", false, true, true, false},
                          Expected{"Hertz (Synced)", true, true, false, false},
                          Expected{"Beat (Retrig.)", false, true, true, true},
                          Expected{"Hertz (Retrig.) *", true, true, false, true},
                          Expected{"Pitch -> Rate *", true, false, false, true},
                          Expected{"Beat (1-Shot)", false, true, true, true},
                          Expected{"Hertz (1-Shot) *", true, true, false, true}})
    {
        int id = 0;
        for (int i = 0; i < menu->getNumItems(); ++i)
            if (menu->getItemText (i) == e.item)
                id = menu->getItemId (i);
        ASSERT_GT (id, 0) << e.item;
        choose (*menu, id);
        EXPECT_EQ (hostStep (base + (int)LfoSetting::SpeedType), id - 1) << e.item;
        EXPECT_EQ (speed->isVisible(), e.speedShown) << e.item;
        EXPECT_EQ (speed->getLinkedButton()->isVisible(), e.speedShown) << "its modulate button too";
        if (e.speedShown)
        {
            EXPECT_EQ (speed->isEnabled(), e.speedEnabled) << e.item;
        }
        EXPECT_EQ (loop->isVisible(), e.loopShown) << e.item;
        EXPECT_EQ (midiButton->isVisible(), e.midiShown) << e.item;
    }

    // The MIDI setup button opens the one MIDI setup panel.
    mouse().click (*midiButton);
    EXPECT_TRUE (page().getMidiSetupPanel()->isVisible());

    // A sub-LFO follows a host change the same way, with its own button.
    const int sub = modulationGroupOfSubModulation (7, 0, SubModulationKind::Intensity);
    const int subBase = subModulationBaseIndex (7, 0, SubModulationKind::Intensity);
    auto* subPanel = page().getModulationPanel (sub);
    hostSetsStep (subBase + (int)LfoSetting::SpeedType, 5); // "Beat (1-Shot)"
    EXPECT_FALSE (boundIn<Knob> (*subPanel, subBase + (int)LfoSetting::Speed)->isVisible());
    EXPECT_TRUE (boundIn<Menu> (*subPanel, subBase + (int)LfoSetting::LoopLength)->isVisible());
    EXPECT_TRUE (page().getMidiSetupButton (2 * sub)->isVisible());
    hostSetsStep (subBase + (int)LfoSetting::SpeedType, 1); // "Hertz (Synced)"
    EXPECT_TRUE (boundIn<Knob> (*subPanel, subBase + (int)LfoSetting::Speed)->isVisible());
    EXPECT_FALSE (page().getMidiSetupButton (2 * sub)->isVisible());
}

// ---- clipboard and links ----------------------------------------------------------------------------------

TEST_F (ModulationPageTest, CopyPasteConnectAndDisconnectReachTheProcessorAndTheHintsFollow)
{
    const int slot = 4;
    const int u1 = lfoIndexOf (slot, 0), u2 = lfoIndexOf (slot, 1);
    showGroup (slot);
    const juce::String name ("Filter 2 Cutoff");
    ASSERT_EQ (slotName (slot), name);

    for (int u = 0; u < kNumLfos; ++u)
    {
        EXPECT_FALSE (lfoButton (u, 1).isVisible()) << "nothing to paste yet";
        EXPECT_FALSE (lfoButton (u, 2).isVisible());
        EXPECT_FALSE (lfoButton (u, 3).isVisible());
    }

    // LFO 2 gets settings of its own, then the user copies it.
    const int speedType2 = lfoSettingIndex (slot, 1, LfoSetting::SpeedType);
    const int speedType1 = lfoSettingIndex (slot, 0, LfoSetting::SpeedType);
    const int intensity1 = lfoSettingIndex (slot, 0, LfoSetting::Intensity);
    hostSetsStep (speedType2, 6);
    const float intensityBefore = processor().getParameterValue (intensity1);
    ASSERT_NE (hostStep (speedType1), 6);
    mouse().click (*page().getLfoButton (u2, 0));
    harness().deliverEvents();
    ASSERT_TRUE (processor().getLfoClipboard().valid);
    EXPECT_EQ (processor().getLfoClipboard().source, u2);

    const auto source = "Currently in the clipboard:\nLFO 2 from " + name;
    for (int u = 0; u < kNumLfos; ++u)
    {
        EXPECT_TRUE (lfoButton (u, 1).isVisible());
        EXPECT_EQ (lfoButton (u, 1).getHintText(),
                   source + "\n\nClick to paste ALL settings (except for the Intensity control) from the "
                            "clipboard to this LFO.");
        EXPECT_EQ (lfoButton (u, 2).isVisible(), u != u2) << "LFO " << u;
        if (u != u2)
        {
            EXPECT_EQ (lfoButton (u, 2).getHintText(),
                       source + "\n\nClick to paste and connect it to this LFO.");
        }
    }

    // Paste into LFO 1: every setting but its Intensity.
    mouse().click (lfoButton (u1, 1));
    processBlock();
    EXPECT_EQ (hostStep (speedType1), 6);
    EXPECT_EQ (processor().getParameterValue (intensity1), intensityBefore);

    // Connect LFO 1 with the copied LFO 2: both list each other, their waves carry the mark.
    mouse().click (lfoButton (u1, 2));
    harness().deliverEvents();
    EXPECT_NE (processor().getLfoLinks().mask (u1) & (1u << u2), 0u);
    for (int u = 0; u < kNumLfos; ++u)
    {
        const bool linked = u == u1 || u == u2;
        EXPECT_EQ (lfoButton (u, 3).isVisible(), linked) << "LFO " << u;
        EXPECT_EQ (lfoButton (u, 2).isVisible(), !linked) << "LFO " << u;
        for (int r = 0; r < kWavesPerLfo; ++r)
            EXPECT_EQ (page().getWaveControl (waveIndexOf (u, r))->isHighlighted(), linked) << "LFO " << u;
    }
    EXPECT_EQ (lfoButton (u1, 3).getHintText(),
               "This LFO is connected to:\n- LFO 2 from " + name + "\n\nClick to disconnect it.");
    EXPECT_EQ (lfoButton (u2, 3).getHintText(),
               "This LFO is connected to:\n- LFO 1 from " + name + "\n\nClick to disconnect it.");
    harness().snapshot ("modulation-linked");

    // Disconnect LFO 1: no links are left.
    mouse().click (lfoButton (u1, 3));
    harness().deliverEvents();
    EXPECT_EQ (processor().getLfoLinks().mask (u1), 0u);
    EXPECT_EQ (processor().getLfoLinks().mask (u2), 0u);
    EXPECT_FALSE (lfoButton (u1, 3).isVisible());
    EXPECT_FALSE (lfoButton (u2, 3).isVisible());
    EXPECT_TRUE (lfoButton (u1, 2).isVisible());
    EXPECT_FALSE (page().getWaveControl (waveIndexOf (u1, 0))->isHighlighted());
}

TEST_F (ModulationPageTest, ALinkListsEveryConnectedLfoInOrder)
{
    // LFO 3 (slot 1, LFO 2) joins LFO 0 (slot 0, LFO 1), then LFO 5 joins them, by the buttons.
    showGroup (0);
    mouse().click (*page().getLfoButton (0, 0));
    showGroup (1);
    mouse().click (lfoButton (3, 2));
    showGroup (2);
    mouse().click (lfoButton (5, 2));
    harness().deliverEvents();
    EXPECT_EQ (lfoButton (5, 3).getHintText(), "This LFO is connected to:\n- LFO 1 from " + slotName (0) +
                                                   "\n- LFO 2 from " + slotName (1) +
                                                   "\n\nClick to disconnect it.");
}

// ---- a wave edited in its panel
// ------------------------------------------------------------------------------

TEST_F (ModulationPageTest, AWaveEditedInItsPanelWritesItsPointParameters)
{
    const int slot = 6, m = 0;
    showGroup (slot);
    const int wave = waveIndexOf (lfoIndexOf (slot, m), 0);
    auto& control = *page().getWaveControl (wave);
    auto& frame = *page().getWaveFrame (wave);
    ASSERT_EQ (&frame.getWaveControl(), &control);
    const auto before = pointsOf (wave);

    // A click on the wave adds a point in the lowest free slot.
    const juce::Point<int> at (200, 30);
    mouse().click (control, at);
    processBlock();
    const auto after = pointsOf (wave);
    int added = -1;
    for (int slotIndex = 0; slotIndex < kPointsPerWave; ++slotIndex)
        if (!(after[(size_t)slotIndex] == before[(size_t)slotIndex]))
        {
            EXPECT_EQ (added, -1) << "one point changed";
            added = slotIndex;
        }
    ASSERT_GE (added, 0);
    EXPECT_EQ (before[(size_t)added].type, 0);
    const auto area = control.getArea();
    EXPECT_EQ (after[(size_t)added].x, area.xFromPixel (at.x));
    EXPECT_NEAR (after[(size_t)added].y, area.yFromPixel (at.y), 1.0e-6f);
    EXPECT_NE (after[(size_t)added].type, 0);

    // The tool row's undo takes it back; its sine and square write whole waves.
    auto* row = dynamic_cast<ButtonRow*> (frame.getToolRow());
    ASSERT_NE (row, nullptr);
    ASSERT_EQ (row->getNumButtons(), 12);
    mouse().click (*row->getButton (10));
    processBlock();
    EXPECT_EQ (pointsOf (wave), before);
    mouse().click (*row->getButton (5));
    processBlock();
    const auto square = pointsOf (wave);
    mouse().click (*row->getButton (3));
    processBlock();
    const auto sine = pointsOf (wave);
    int points = 0;
    for (const auto& p : sine)
        points += p.type != 0 ? 1 : 0;
    EXPECT_GE (points, 3);
    EXPECT_FALSE (sine == square);

    // Opened over the panel, a point being dragged: the picture of wave editing.
    mouse().click (*[&]
                   {
                       for (auto* child : page().getModulationPanel (slot)->getChildren())
                           if (auto* b = dynamic_cast<Button*> (child); b != nullptr && b->getX() == 30 + 311)
                               return b;
                       return static_cast<Button*> (nullptr);
                   }());
    ASSERT_EQ (frame.getWaveSize(), ResizableWaveControl::WaveSize::Medium);
    int first = -1;
    for (int slotIndex = 0; slotIndex < kPointsPerWave && first < 0; ++slotIndex)
        if (sine[(size_t)slotIndex].type != 0 && sine[(size_t)slotIndex].x > 1000)
            first = slotIndex;
    ASSERT_GE (first, 0);
    const auto wideArea = control.getArea();
    mouse().moveTo (control, {(int)wideArea.pixelX (sine[(size_t)first].x),
                              (int)wideArea.pixelY (sine[(size_t)first].y)});
    mouse().press();
    mouse().dragBy ({40, 25}, 4);
    harness().play (12);
    harness().snapshot ("modulation-wave-editing");
    mouse().release();
    processBlock();
    EXPECT_FALSE (pointsOf (wave)[(size_t)first] == sine[(size_t)first]) << "the dragged point was written";

    // Showing a group puts every wave editor back into its panel.
    page().selectModulationGroup (slot);
    EXPECT_EQ (frame.getWaveSize(), ResizableWaveControl::WaveSize::Small);
}

TEST_F (ModulationPageTest, TheMainPageWithAPanelOpen)
{
    showGroup (3);
    harness().play (12);
    const auto shown = harness().snapshot ("modulation-page");
    // The panel covers the page's modulation area: its title's place now shows the slot's title.
    auto* panel = page().getModulationPanel (3);
    EXPECT_EQ (editor().getLocalArea (panel, panel->getLocalBounds()),
               juce::Rectangle<int> (0, 332, 951, 225));
    EXPECT_GT (inkShare (shown, {13, 334, 150, 20}, shown.getPixelAt (10, 340)), 0.05) << "the LFO's title";
}

} // namespace
} // namespace tw::test
