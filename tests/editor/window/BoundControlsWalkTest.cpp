// Every host parameter the editor shows is bound to a control: the tests walk all the parameter
// indices against the editor's bound-controls map, move every parameter from the host and read
// back what each bound control shows, and move every control as a user does and listen to what
// the host hears.

#include "editor/ControlTestSupport.h"
#include "editor/WaveEditorSupport.h"

#include "editor/wave/WaveControl.h"
#include "editor/widgets/Button.h"
#include "editor/widgets/Knob.h"
#include "editor/widgets/Menu.h"
#include "editor/widgets/MouseMovable.h"
#include "nodes/ParameterLayout.h"

#include <set>
#include <sstream>

namespace tw::test
{
namespace
{

// What a bound control is, for reading what it shows and for moving it as a user.
enum class ControlKind
{
    Dragged, // a knob or a value display: drawn from a continuous value
    Menu,
    Toggle,  // a two-state button
    Wave,    // a wave editor: every point parameter of its wave
    Follower // no drawing of its own: keeps another control's visibility current
};

struct BoundControl
{
    ControlKind kind;
    AudioControl* control;
};

BoundControl classify (AudioControl& control)
{
    if (dynamic_cast<MouseMovable*> (&control) != nullptr)
        return {ControlKind::Dragged, &control};
    if (dynamic_cast<Menu*> (&control) != nullptr)
        return {ControlKind::Menu, &control};
    if (dynamic_cast<ButtonToggleParameter*> (control.getListener()) != nullptr)
        return {ControlKind::Toggle, &control};
    if (dynamic_cast<WaveControl*> (&control) != nullptr)
        return {ControlKind::Wave, &control};
    return {ControlKind::Follower, &control};
}

// Where a wave point parameter sits: its wave, its slot (0..39) and its field (0 X, 1 Y, 2 type).
struct PointField
{
    int wave;
    int slot;
    int field;
};

PointField pointFieldOf (int index)
{
    const int relative = index - ParameterIndices::firstWavePoint;
    const int half = relative / ParameterIndices::waveHalfStride;
    const int inHalf = relative % ParameterIndices::waveHalfStride;
    const int within = inHalf % ParameterIndices::waveStride;
    return {inHalf / ParameterIndices::waveStride, half * (kPointsPerWave / 2) + within / 3, within % 3};
}

// What a control shows of a parameter, as a text to compare ("-" for a follower, which draws
// nothing of its own).
std::string shownBy (const BoundControl& bound, int index)
{
    switch (bound.kind)
    {
    case ControlKind::Dragged:
        return juce::String (dynamic_cast<MouseMovable&> (*bound.control).getCurrentValue(), 4).toStdString();
    case ControlKind::Menu:
        return "step " + std::to_string (dynamic_cast<Menu&> (*bound.control).getSelectedId() - 1);
    case ControlKind::Toggle:
        return "step " +
               std::to_string (
                   dynamic_cast<ButtonToggleParameter&> (*bound.control->getListener()).getToggleState() ? 1
                                                                                                         : 0);
    case ControlKind::Wave:
    {
        const auto p = pointFieldOf (index);
        const auto& points = dynamic_cast<WaveControl&> (*bound.control).getWaveData().snapshots[p.wave];
        if (p.field == 1)
            return juce::String (points.y[p.slot], 4).toStdString();
        return "step " + std::to_string (p.field == 0 ? points.x[p.slot] : points.type[p.slot]);
    }
    case ControlKind::Follower:
        break;
    }
    return "-";
}

// The parameter the page follows itself, without a bound control: "Visible Modulation" is the
// panel on show, switched by the modulate buttons.
bool followedByThePage (int index)
{
    return index == ParameterIndices::visibleModulation;
}

class BoundControlsWalkTest : public HostLoggedEditorFixture
{
protected:
    bool isReserved (int index)
    {
        return processor().getParameterRecord (index)->kind == ParameterKind::Reserved;
    }

    std::vector<BoundControl> boundTo (int index)
    {
        std::vector<BoundControl> result;
        for (auto* control : editor().getBoundControls (index))
            result.push_back (classify (*control));
        return result;
    }

    // Every distinct control in the map, with one parameter it is bound to.
    std::vector<std::pair<BoundControl, int>> everyControl()
    {
        std::vector<std::pair<BoundControl, int>> result;
        std::set<AudioControl*> seen;
        for (int index = 0; index < kNumParameters; ++index)
            for (const auto& bound : boundTo (index))
                if (seen.insert (bound.control).second)
                    result.push_back ({bound, index});
        return result;
    }

    // The events the host heard for one parameter, in order.
    std::vector<std::string> heardFor (int index) const
    {
        std::vector<std::string> result;
        for (const auto& event : host.events)
        {
            std::istringstream words (event);
            std::string kind;
            int heardIndex = -1;
            words >> kind >> heardIndex;
            if (heardIndex == index)
                result.push_back (kind);
        }
        return result;
    }

    RecordingCursor cursor;
    ScopedDragCursorBackend cursorInstalled{cursor};
};

const std::vector<std::string> kOneGesture{"begin", "change", "end"};

TEST_F (BoundControlsWalkTest,
        EveryParameterShownHasABoundControlAndOnlyPlaceholdersAndThePanelChoiceHaveNone)
{
    std::vector<int> withoutControl;
    int reserved = 0;
    for (int index = 0; index < kNumParameters; ++index)
    {
        const auto bound = boundTo (index);
        if (isReserved (index))
        {
            ++reserved;
            EXPECT_TRUE (bound.empty()) << "placeholder " << index << " has a control";
            continue;
        }
        if (bound.empty())
        {
            withoutControl.push_back (index);
            continue;
        }
        // At least one of its controls is a drawn widget inside this editor (a follower alone
        // would show nothing).
        const bool drawn = std::any_of (bound.begin(), bound.end(),
                                        [&] (const BoundControl& b)
                                        {
                                            auto* component = b.control->getComponent();
                                            return b.kind != ControlKind::Follower && component != nullptr &&
                                                   editor().isParentOf (component);
                                        });
        EXPECT_TRUE (drawn) << "parameter " << index << " \"" << processor().getParameterRecord (index)->name
                            << "\" has no widget in the editor";
    }
    EXPECT_EQ (withoutControl, std::vector<int>{ParameterIndices::visibleModulation});
    EXPECT_EQ (kNumParameters - reserved, 7666) << "every parameter but the placeholders is a shown one";

    // Every kind of control is in the map.
    std::set<ControlKind> kinds;
    for (const auto& [bound, index] : everyControl())
        kinds.insert (bound.kind);
    EXPECT_EQ (kinds.size(), 5u);
}

TEST_F (BoundControlsWalkTest, EveryBoundControlShowsWhatTheHostSetsForItsParameter)
{
    // One host change of every parameter to a value it does not have yet.
    std::map<int, std::string> expected;
    TestClock::skipHolds();
    for (int index = 0; index < kNumParameters; ++index)
    {
        if (isReserved (index) || followedByThePage (index))
            continue;
        const auto* record = processor().getParameterRecord (index);
        float value = 0.0f;
        if (record->isStepped())
        {
            // "Midi In" lists the host and the ports present, not every place it has.
            const int choices =
                index == ParameterIndices::midiIn
                    ? juce::jmin (record->numSteps, processor().getMidiInputPortNames().size() + 1)
                    : record->numSteps;
            const int step = (record->getStep() + 1 + index % 3) % choices;
            value = valueOfStep (step, record->numSteps);
            expected[index] = "step " + std::to_string (step);
        }
        else
        {
            value = 0.05f + 0.9f * std::fmod ((float)index * 0.618034f, 1.0f);
            if (std::abs (value - record->get()) < 0.001f)
                value = 1.0f - value;
            expected[index] = juce::String (value, 4).toStdString();
        }
        processor().getHostParameter (index)->setValueNotifyingHost (value);
    }
    processBlock();
    ASSERT_TRUE (harness().waitForRefreshTicks (2));

    int checked = 0;
    for (const auto& [index, shown] : expected)
        for (const auto& bound : boundTo (index))
        {
            if (bound.kind == ControlKind::Follower)
                continue;
            EXPECT_EQ (shownBy (bound, index), shown)
                << "parameter " << index << " \"" << processor().getParameterRecord (index)->name << "\"";
            ++checked;
        }
    EXPECT_GE (checked, (int)expected.size());
}

// Each control, moved as a user moves it, sends its parameter to the host inside one gesture.
// The controls of the hidden panels are moved through the same calls their mouse handlers make;
// one control of each kind on the page on show is moved with the mouse.
TEST_F (BoundControlsWalkTest, EveryControlSendsAUserChangeToTheHostInsideAGesture)
{
    int moved = 0;
    for (const auto& [bound, index] : everyControl())
    {
        host.events.clear();
        TestClock::skipHolds();
        switch (bound.kind)
        {
        case ControlKind::Dragged:
        {
            auto& control = dynamic_cast<MouseMovable&> (*bound.control);
            control.setValueFromUser (control.getCurrentValue() < 0.5f ? 0.8f : 0.2f);
            break;
        }
        case ControlKind::Menu:
        {
            auto& menu = dynamic_cast<Menu&> (*bound.control);
            const int current = menu.getSelectedId();
            int other = 0;
            for (int item = 0; item < menu.getNumItems() && other == 0; ++item)
                if (menu.getItemId (item) != current)
                    other = menu.getItemId (item);
            if (other == 0)
            {
                // Only "Midi In" may offer one choice: no MIDI input port is there to choose.
                EXPECT_EQ (index, ParameterIndices::midiIn);
                continue;
            }
            menu.setSelectedId (other, juce::sendNotificationSync);
            break;
        }
        case ControlKind::Toggle:
        {
            auto& button = dynamic_cast<ButtonToggleParameter&> (*bound.control->getListener());
            ASSERT_TRUE (button.isShowing()) << "parameter " << index;
            mouse().click (button);
            break;
        }
        case ControlKind::Wave:
        case ControlKind::Follower:
            continue; // the waves below; a follower has nothing to move
        }
        EXPECT_EQ (heardFor (index), kOneGesture)
            << "parameter " << index << " \"" << processor().getParameterRecord (index)->name << "\"";
        ++moved;
    }
    EXPECT_GT (moved, 400);

    // A knob on the page on show, dragged with the mouse.
    host.events.clear();
    TestClock::skipHolds();
    auto& cutoff = dynamic_cast<Knob&> (*editor().getBoundControls (5).front());
    ASSERT_TRUE (cutoff.isShowing());
    mouse().moveTo (cutoff);
    mouse().press();
    mouse().dragBy ({0, -20}, 4);
    mouse().release();
    EXPECT_EQ (heardFor (5).front(), "begin");
    EXPECT_EQ (heardFor (5).back(), "end");
    EXPECT_GE (heardFor (5).size(), 3u);

    // A wave point of the wave on show, dragged with the mouse: its X, Y and type, each inside a
    // gesture.
    WaveControl* shownWave = nullptr;
    for (const auto& [bound, index] : everyControl())
        if (bound.kind == ControlKind::Wave && bound.control->getComponent()->isShowing())
            shownWave = dynamic_cast<WaveControl*> (bound.control);
    ASSERT_NE (shownWave, nullptr);
    const int wave = shownWave->getWaveIndex();
    for (int slot = 0; slot < kPointsPerWave; ++slot)
        shownWave->setPoint (wave, slot, slot == 0 ? 2048 : 0, slot == 0 ? (int)WavePointType::Smooth : 0,
                             0.5f);
    harness().waitForRefreshTicks (2);
    host.events.clear();
    TestClock::skipHolds();
    mouse().moveTo (*shownWave, pixelOf (*shownWave, 2048, 0.5f));
    mouse().press();
    mouse().dragBy ({12, -10}, 4);
    mouse().release();
    for (int field = 0; field < 3; ++field)
    {
        const auto heard = heardFor (wavePointIndex (wave, 0, field));
        ASSERT_FALSE (heard.empty()) << "field " << field;
        EXPECT_EQ (heard.front(), "begin") << "field " << field;
        EXPECT_EQ (heard.back(), "end") << "field " << field;
    }
    EXPECT_GE (heardFor (wavePointIndex (wave, 0, 1)).size(), 3u) << "the drag moved the point's Y";
}

// "Visible Modulation" has no control of its own: the page follows it from the host and the
// modulate buttons send it inside a gesture.
TEST_F (BoundControlsWalkTest, ThePanelOnShowFollowsTheHostAndTheModulateButtonsSendIt)
{
    const int index = ParameterIndices::visibleModulation;
    auto* record = processor().getParameterRecord (index);
    const int group = ModulationGroup::MasterVolume;
    hostSets (index, valueOfStep (group, record->numSteps));
    auto& knob = dynamic_cast<KnobWithModulation&> (
        *editor().getBoundControls (ParameterIndices::masterVolume).front());
    EXPECT_EQ (editor().getRequestedGroup(), group);
    EXPECT_TRUE (knob.isModulationHighlighted()) << "the master volume's panel is on show";

    host.events.clear();
    TestClock::skipHolds();
    auto& cutoff = dynamic_cast<KnobWithModulation&> (*editor().getBoundControls (5).front());
    ASSERT_NE (cutoff.getLinkedButton(), nullptr);
    mouse().click (*cutoff.getLinkedButton());
    EXPECT_EQ (heardFor (index), kOneGesture);
    processBlock();
    EXPECT_EQ (record->getStep(), (int)ModulationGroup::Filter1Cutoff);
}

} // namespace
} // namespace tw::test
