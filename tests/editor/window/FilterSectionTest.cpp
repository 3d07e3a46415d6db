// The main page's filter section on the real editor: every control bound to its parameter both
// ways, the enabling rules driven by host changes through the change ring and by the user's own
// choices, linked cutoffs, the link buttons' hover, and pictures of the page in a few settings.

#include "editor/ControlTestSupport.h"
#include "editor/WaveEditorSupport.h"

#include "editor/widgets/Knob.h"
#include "editor/widgets/Menu.h"
#include "nodes/ParameterLayout.h"

namespace tw::test
{
namespace
{

constexpr int kFilter1Type = 4, kFilter1Cutoff = 5, kFilter1Resonance = 6, kFilter1Drive = 7,
              kFilter1ResDist = 8, kFilter1Clipping = 11, kFilter1Pan = 16, kFilter1Volume = 17;
constexpr int kFilterStride = 16;
constexpr int kRouting = 36, kLinked = 37, kMasterPan = 41, kMasterVolume = 42, kMix = 43;

constexpr int kTypeSteps = 19;
constexpr int kSallenKey12Lp = 11, kSallenKey24Notch = 18;

enum class Kind
{
    Menu,
    Knob,
    ModulatedKnob,
    Toggle
};

// One control of the section: its parameter, the parameter's name, which of the parameter's
// controls it is, its kind and the position its artwork lies at.
struct Row
{
    int index;
    const char* name;
    int nth;
    Kind kind;
    juce::Point<int> artwork;
};

const std::vector<Row> kRows{
    {4, "Filter 1 Type", 0, Kind::Menu, {117, 50}},
    {5, "Filter 1 Cutoff", 0, Kind::ModulatedKnob, {110, 82}},
    {6, "Filter 1 Resonance", 0, Kind::ModulatedKnob, {246, 225}},
    {7, "Filter 1 Drive", 0, Kind::Knob, {60, 225}},
    {8, "Filter 1 Res. Dist.", 0, Kind::Knob, {30, 133}},
    {11, "Filter 1 Clipping", 0, Kind::Menu, {29, 109}},
    {16, "Filter 1 Pan", 0, Kind::ModulatedKnob, {367, 37}},
    {17, "Filter 1 Volume", 0, Kind::ModulatedKnob, {367, 126}},
    {20, "Filter 2 Type", 0, Kind::Menu, {707, 50}},
    {21, "Filter 2 Cutoff", 0, Kind::ModulatedKnob, {700, 82}},
    {22, "Filter 2 Resonance", 0, Kind::ModulatedKnob, {836, 225}},
    {23, "Filter 2 Drive", 0, Kind::Knob, {650, 225}},
    {24, "Filter 2 Res. Dist.", 0, Kind::Knob, {865, 133}},
    {27, "Filter 2 Clipping", 0, Kind::Menu, {864, 109}},
    {32, "Filter 2 Pan", 0, Kind::ModulatedKnob, {525, 37}},
    {33, "Filter 2 Volume", 0, Kind::ModulatedKnob, {525, 126}},
    {36, "Filter Routing", 0, Kind::Menu, {433, 192}},
    {37, "Filter Linked", 0, Kind::Toggle, {143, 223}},
    {37, "Filter Linked", 1, Kind::Toggle, {733, 223}},
    {41, "Master Pan", 0, Kind::ModulatedKnob, {368, 225}},
    {42, "Master Volume", 0, Kind::ModulatedKnob, {524, 225}},
    {43, "Mix", 0, Kind::Knob, {445, 245}},
};

class FilterSectionTest : public HostLoggedEditorFixture
{
protected:
    static float step (int s, int steps) { return valueOfStep (s, steps); }

    // Both filters Sallen-Key with "Soft" distortion, parallel routing: every control enabled.
    void enableEverything()
    {
        hostSetsAll ({{kFilter1Type, step (kSallenKey12Lp, kTypeSteps)},
                      {kFilter1Type + kFilterStride, step (kSallenKey12Lp, kTypeSteps)},
                      {kFilter1Clipping, 0.0f},
                      {kFilter1Clipping + kFilterStride, 0.0f},
                      {kRouting, 1.0f}});
    }

    juce::Component& control (int index, int nth = 0)
    {
        const auto& controls = editor().getBoundControls (index);
        EXPECT_GT ((int)controls.size(), nth) << "parameter " << index;
        return *controls.at ((size_t)nth)->getComponent();
    }

    bool enabled (int index) { return control (index).isEnabled(); }

    // What the user does in a list: picks an item; the combo box tells its listeners later.
    void choose (int index, int itemId)
    {
        auto* menu = dynamic_cast<Menu*> (&control (index));
        ASSERT_NE (menu, nullptr);
        menu->setSelectedId (itemId);
        harness().pump (30);
    }

    float parameter (int index) { return processor().getParameterValue (index); }
    int parameterStep (int index, int steps) { return stepOfValue (parameter (index), steps); }
};

TEST_F (FilterSectionTest, EveryControlIsBoundToItsParameterAtItsPlaceAndWorksBothWays)
{
    enableEverything();

    // Where each control is, and what it is, against the parameter layout.
    for (const auto& row : kRows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (parameterLayoutEntry (row.index, 1).name, juce::String (row.name));
        EXPECT_EQ (processor().getParameterRecord (row.index)->name, juce::String (row.name));
        EXPECT_EQ (processor().getHostParameter (row.index)->getName (64), juce::String (row.name));
        auto& component = control (row.index, row.nth);
        EXPECT_EQ (component.getParentComponent(), &editor().getBackground());
        EXPECT_TRUE (component.isShowing());
        auto position = row.artwork;
        switch (row.kind)
        {
        case Kind::Menu:
            EXPECT_NE (dynamic_cast<Menu*> (&component), nullptr);
            EXPECT_NE (dynamic_cast<Menu*> (&component)->getMidiMapClient(), nullptr) << "with MIDI learn";
            break;
        case Kind::Knob:
            EXPECT_NE (dynamic_cast<Knob*> (&component), nullptr);
            EXPECT_EQ (dynamic_cast<KnobWithModulation*> (&component), nullptr);
            position += {-9, -2};
            break;
        case Kind::ModulatedKnob:
            EXPECT_NE (dynamic_cast<KnobWithModulation*> (&component), nullptr);
            position += {-9, -2};
            break;
        case Kind::Toggle:
            EXPECT_EQ (&component, &editor().getCutoffLinkButton (row.nth));
            break;
        }
        EXPECT_EQ (component.getPosition(), position);
    }

    // The host moves every parameter: each control shows the new value.
    TestClock::skipHolds();
    for (const auto& row : kRows)
    {
        // Stepped parameters go to their last step (the last type is a Sallen-Key type, so every
        // control stays enabled), except the distortion, which stays "Soft"; the rest to 0.3.
        const bool stepped = parameterLayoutEntry (row.index, 1).numSteps > 0;
        const bool distortion = row.index % kFilterStride == kFilter1Clipping;
        processor().getHostParameter (row.index)->setValueNotifyingHost (stepped && !distortion ? 1.0f
                                                                                                : 0.3f);
    }
    processBlock();
    ASSERT_TRUE (harness().waitForRefreshTicks (2));
    for (const auto& row : kRows)
    {
        SCOPED_TRACE (row.name);
        auto& component = control (row.index, row.nth);
        if (auto* menu = dynamic_cast<Menu*> (&component))
            EXPECT_EQ (menu->getSelectedId(),
                       row.index % kFilterStride == kFilter1Clipping ? 1 : menu->getNumItems());
        else if (auto* knob = dynamic_cast<Knob*> (&component))
            EXPECT_FLOAT_EQ (knob->getCurrentValue(), 0.3f);
        else
            EXPECT_TRUE (dynamic_cast<juce::Button&> (component).getToggleState());
    }
    for (int index : {kFilter1Type, kFilter1Type + kFilterStride})
        EXPECT_EQ (parameterStep (index, kTypeSteps), kSallenKey24Notch);

    // The user moves every control: the parameter follows, inside a host gesture. (In table
    // order, the distortion amounts move before their menus choose "Hard", and the per-filter pan
    // and volume before the routing turns serial.)
    host.events.clear();
    std::map<int, int> chosenSteps;
    for (const auto& row : kRows)
    {
        if (row.nth > 0)
            continue;
        auto& component = control (row.index, row.nth);
        if (auto* menu = dynamic_cast<Menu*> (&component))
        {
            const int id = menu->getSelectedId() == 1 ? 2 : menu->getSelectedId() - 1;
            chosenSteps[row.index] = id - 1;
            choose (row.index, id);
        }
        else if (dynamic_cast<Knob*> (&component) != nullptr)
            mouse().wheel (component, 1.0f);
        else
            mouse().click (component);
    }
    for (const auto& row : kRows)
    {
        if (row.nth > 0)
            continue;
        SCOPED_TRACE (row.name);
        const int steps = parameterLayoutEntry (row.index, 1).numSteps;
        // A wheel unit is worth 0.025; the cutoffs are linked (the host turned the link on), so
        // each moved with its own knob and with the other's.
        const bool cutoff = row.index % kFilterStride == kFilter1Cutoff;
        if (row.kind == Kind::Knob || row.kind == Kind::ModulatedKnob)
            EXPECT_NEAR (parameter (row.index), cutoff ? 0.35f : 0.325f, 1e-5f);
        else if (row.kind == Kind::Menu)
            EXPECT_EQ (parameterStep (row.index, steps), chosenSteps[row.index]);
        else
            EXPECT_EQ (parameter (row.index), 0.0f);
        const auto begin =
            std::find (host.events.begin(), host.events.end(), "begin " + std::to_string (row.index));
        EXPECT_NE (begin, host.events.end()) << "inside a gesture";
    }
    EXPECT_FALSE (editor().getCutoffLinkButton (1).getToggleState())
        << "both link buttons show the one parameter";
}

// The controls of a filter that its type and distortion algorithm use.
struct TypeCase
{
    int type, clipping;
    bool cutoff, resonance, drive, resDist, clippingMenu;
};

const std::vector<TypeCase> kTypeCases{
    {0, 0, false, false, false, false, false},             // "Filter Off"
    {1, 0, true, false, false, false, false},              // "6dB Clean LP": the cutoff only
    {2, 0, true, false, false, false, false},              // "6dB Clean HP"
    {3, 0, true, true, false, false, false},               // "12dB Clean LP"
    {10, 0, true, true, false, false, false},              // "24dB Clean BP"
    {kSallenKey12Lp, 0, true, true, true, true, true},     // "12dB S-K LP", "Soft"
    {kSallenKey12Lp, 1, true, true, true, false, true},    // "Hard" has no amount
    {kSallenKey24Notch, 0, true, true, true, true, true},  // "24dB S-K Notch", "Soft"
    {kSallenKey24Notch, 1, true, true, true, false, true}, // "Hard"
};

TEST_F (FilterSectionTest, EachFiltersTypeAndDistortionEnableItsControlsAsTheHostChangesThem)
{
    enableEverything();
    const int n = (int)kTypeCases.size();
    for (int i = 0; i < n; ++i)
    {
        // The two filters take different cases at once: their rules do not mix.
        const TypeCase* cases[2] = {&kTypeCases[(size_t)i], &kTypeCases[(size_t)((i + 3) % n)]};
        hostSetsAll ({{kFilter1Type, step (cases[0]->type, kTypeSteps)},
                      {kFilter1Clipping, step (cases[0]->clipping, 2)},
                      {kFilter1Type + kFilterStride, step (cases[1]->type, kTypeSteps)},
                      {kFilter1Clipping + kFilterStride, step (cases[1]->clipping, 2)}});
        for (int f = 0; f < 2; ++f)
        {
            const auto& c = *cases[f];
            const int o = kFilterStride * f;
            SCOPED_TRACE ("filter " + std::to_string (f + 1) + ", type " + std::to_string (c.type) +
                          ", clipping " + std::to_string (c.clipping));
            EXPECT_EQ (enabled (kFilter1Cutoff + o), c.cutoff);
            EXPECT_EQ (enabled (kFilter1Resonance + o), c.resonance);
            EXPECT_EQ (enabled (kFilter1Drive + o), c.drive);
            EXPECT_EQ (enabled (kFilter1ResDist + o), c.resDist);
            EXPECT_EQ (enabled (kFilter1Clipping + o), c.clippingMenu);
            EXPECT_TRUE (enabled (kFilter1Type + o));
            EXPECT_TRUE (enabled (kFilter1Pan + o)) << "pan and volume do not depend on the type";
            EXPECT_TRUE (enabled (kFilter1Volume + o));
        }
    }
}

TEST_F (FilterSectionTest, PerFilterPanAndVolumeWorkOnlyInParallelRouting)
{
    const int perFilter[] = {kFilter1Volume, kFilter1Pan, kFilter1Volume + kFilterStride,
                             kFilter1Pan + kFilterStride};
    for (int routing : {0, 1, 0})
    {
        hostSetsAll ({{kRouting, step (routing, 2)}});
        for (int index : perFilter)
            EXPECT_EQ (enabled (index), routing == 1) << "parameter " << index << ", routing " << routing;
        for (int index : {kMasterPan, kMasterVolume, kMix, kRouting})
            EXPECT_TRUE (enabled (index));
    }

    // The user's own choice applies at once, before the audio side has seen it.
    choose (kRouting, 2);
    for (int index : perFilter)
        EXPECT_TRUE (enabled (index));
    EXPECT_EQ (dynamic_cast<Menu&> (control (kRouting)).getText(), "Parallel");
}

// The distortion menu shows the step the editor's cache holds, and the rules read the cache too:
// a choice the audio side has not applied yet counts at once.
TEST_F (FilterSectionTest, TheDistortionMenuAndTheRulesFollowTheEditorsCache)
{
    enableEverything();
    auto& menu = dynamic_cast<Menu&> (control (kFilter1Clipping));
    hostSetsAll ({{kFilter1Clipping, 1.0f}});
    EXPECT_EQ (menu.getText(), "Hard");
    EXPECT_EQ (processor().getEditorCache().get (kFilter1Clipping).step, 1);
    EXPECT_FALSE (enabled (kFilter1ResDist));

    hostSetsAll ({{kFilter1Clipping, 0.0f}});
    EXPECT_EQ (menu.getText(), "Soft");
    EXPECT_TRUE (enabled (kFilter1ResDist));

    // No block runs from here on: the processor's own record keeps "Soft" and the old type.
    choose (kFilter1Clipping, 2);
    EXPECT_FALSE (enabled (kFilter1ResDist)) << "\"Hard\" disables the amount at once";
    choose (kFilter1Type, 1);
    EXPECT_FALSE (enabled (kFilter1Clipping));
    choose (kFilter1Type, kSallenKey24Notch + 1);
    ASSERT_EQ (editor().getParameterStore().filters[0].clipping.getStep(), 0)
        << "the audio side has not applied the choice yet";
    EXPECT_TRUE (enabled (kFilter1Clipping));
    EXPECT_FALSE (enabled (kFilter1ResDist)) << "the type's rule reads the distortion the menu shows";
    EXPECT_EQ (menu.getText(), "Hard");
}

class LinkedCutoffsTest : public FilterSectionTest
{
protected:
    RecordingCursor cursor;
    ScopedDragCursorBackend cursorSeam{cursor};

    void dragUp (juce::Component& knob, int pixels)
    {
        mouse().moveTo (knob);
        mouse().press();
        mouse().dragBy ({0, -pixels}, 4);
        mouse().release();
    }
};

TEST_F (LinkedCutoffsTest, WithFilterLinkedOnEachCutoffMovesTheOtherByTheSameAmount)
{
    enableEverything();
    const int cutoff2 = kFilter1Cutoff + kFilterStride;
    auto& first = editor().getCutoffKnob (0);
    auto& second = editor().getCutoffKnob (1);
    hostSetsAll ({{kFilter1Cutoff, 0.3f}, {cutoff2, 0.6f}, {kLinked, 1.0f}});
    EXPECT_TRUE (editor().getCutoffLinkButton (0).getToggleState());
    EXPECT_TRUE (editor().getCutoffLinkButton (1).getToggleState());

    dragUp (first, 20);
    EXPECT_NEAR (parameter (kFilter1Cutoff), 0.4f, 1e-5f);
    EXPECT_NEAR (parameter (cutoff2), 0.7f, 1e-5f) << "by the same delta, not to the same value";
    EXPECT_NEAR (second.getCurrentValue(), 0.7f, 1e-5f);
    dragUp (second, -40);
    EXPECT_NEAR (parameter (kFilter1Cutoff), 0.2f, 1e-5f) << "and the other way round";
    EXPECT_NEAR (parameter (cutoff2), 0.5f, 1e-5f);

    // The host unlinks them: each moves alone.
    hostSetsAll ({{kLinked, 0.0f}});
    EXPECT_EQ (first.getRelativeParameter(), -1);
    EXPECT_EQ (second.getRelativeParameter(), -1);
    dragUp (second, 20);
    EXPECT_NEAR (parameter (cutoff2), 0.6f, 1e-5f);
    EXPECT_NEAR (parameter (kFilter1Cutoff), 0.2f, 1e-5f);

    // A click on either link button links them again at once, and both buttons show it.
    mouse().click (editor().getCutoffLinkButton (1));
    EXPECT_EQ (parameter (kLinked), 1.0f);
    EXPECT_TRUE (editor().getCutoffLinkButton (0).getToggleState());
    EXPECT_EQ (first.getRelativeParameter(), cutoff2);
    EXPECT_EQ (second.getRelativeParameter(), kFilter1Cutoff);
}

// Hovering a link button lights its cutoff knob and shows the button's hint; pressing, clicking
// or double-clicking it leaves the cutoff alone (only the pointer's entering and leaving reach
// the knob).
TEST_F (LinkedCutoffsTest, ALinkButtonLightsItsCutoffKnobButNeverMovesIt)
{
    enableEverything();
    hostSetsAll ({{kFilter1Cutoff, 0.3f}, {kLinked, 0.0f}});
    EventLog hints (editor().getGuiDispatcher(), {EventId::ShowHint});
    auto& knob = editor().getCutoffKnob (0);
    auto& link = editor().getCutoffLinkButton (0);

    mouse().moveTo (link);
    EXPECT_TRUE (knob.isHovered());
    harness().deliverEvents();
    ASSERT_FALSE (hints.entries.empty());
    EXPECT_EQ (hints.entries.back().text, "Click this button to link/unlink both cutoff knobs.");
    mouse().moveTo (editor().getBackground(), {40, 300});
    EXPECT_FALSE (knob.isHovered());

    const int visible = parameterStep (ParameterIndices::visibleModulation, kNumModulationGroups);
    host.events.clear();
    mouse().doubleClick (link);
    EXPECT_FLOAT_EQ (parameter (kFilter1Cutoff), 0.3f) << "no reset of the cutoff";
    EXPECT_EQ (parameterStep (ParameterIndices::visibleModulation, kNumModulationGroups), visible);
    EXPECT_EQ (
        std::count (host.events.begin(), host.events.end(), "begin " + std::to_string (kFilter1Cutoff)), 0);
    EXPECT_EQ (cursor.hides, 0) << "the pointer stays visible over the button";
    EXPECT_EQ (std::count (host.events.begin(), host.events.end(), "begin 37"), 2)
        << "two clicks, two toggles";
    EXPECT_EQ (parameter (kLinked), 0.0f);
}

// Pictures of the page in a few settings, for the eye; the checks make sure the rules show:
// what they disable changes its look, and what they leave alone keeps it.
TEST_F (FilterSectionTest, SnapshotsShowTheRulesOnThePage)
{
    enableEverything();
    hostSetsAll ({{kFilter1Cutoff, 0.55f}, {kFilter1Cutoff + kFilterStride, 0.7f}, {kLinked, 0.0f}});
    const auto before = harness().snapshot ("main-page-all-enabled");

    hostSetsAll ({{kFilter1Type, 0.0f},
                  {kFilter1Type + kFilterStride, step (kSallenKey24Notch, kTypeSteps)},
                  {kFilter1Clipping + kFilterStride, 1.0f},
                  {kRouting, 0.0f},
                  {kLinked, 1.0f}});
    const auto after = harness().snapshot ("main-page-filter1-off-serial-hard-linked");

    auto area = [this] (int index) { return control (index).getBoundsInParent(); };
    for (int index : {kFilter1Cutoff, kFilter1Resonance, kFilter1Drive, kFilter1ResDist, kFilter1Clipping,
                      kFilter1Pan, kFilter1Volume, kFilter1ResDist + kFilterStride})
        EXPECT_GT (largestDifference (before, after, area (index)), 40) << "disabled: parameter " << index;
    for (int index : {kMasterPan, kMix, kMasterVolume, kFilter1Drive + kFilterStride})
        EXPECT_LE (largestDifference (before, after, area (index)), 2) << "unchanged: parameter " << index;
    EXPECT_GT (largestDifference (before, after, editor().getCutoffLinkButton (1).getBoundsInParent()), 40)
        << "the link shows on";

    hostSetsAll ({{kFilter1Type, step (3, kTypeSteps)}, {kRouting, 1.0f}, {kFilter1Resonance, 0.8f}});
    harness().snapshot ("main-page-clean-parallel");
}

} // namespace
} // namespace tw::test
