// The editor's control factories: each widget made by one call lies in the parent it was given
// (the main page for none), on top of it, visible or hidden as asked, at the place the call
// names, with its hint, bound to its parameter and with a MIDI-learn client where the call gives
// one; knob strips (defaults, and a default disabled strip that would not line up is not used);
// the modulate button beside a modulated knob.

#include "common/EditorPalette.h"
#include "editor/ControlTestSupport.h"
#include "editor/widgets/Font.h"
#include "editor/widgets/Knob.h"
#include "editor/widgets/Label.h"
#include "editor/widgets/Menu.h"
#include "editor/widgets/ParamDisplay.h"
#include "editor/window/AudioEditorHelpers.h"
#include "nodes/ParameterLayout.h"

#include <ArtworkData.h>

#include <functional>

namespace tw::test
{
namespace
{

namespace Index = ParameterIndices;

// Indices of parameters that some rows bind to. Each is passed both to record() and as that row's
// expected parameter, so the two always match.
constexpr int kDrive1 = 7;
constexpr int kResDist1 = 8;
constexpr int kCutoff1 = 5;
// Slot 0's LFO 1: its Intensity (modulated by group 10, an Intensity sub-modulation) and the
// Attack of the slot's envelope follower.
constexpr int kSlot0Lfo1Intensity = Index::firstSlot;
// Counted from the slot's first parameter: the follower block starts at followerOffset, and this
// index is the entry one past the block's start.
constexpr int kSlot0FollowerAttack = Index::firstSlot + Index::followerOffset + 1;

// What a factory made: the widget, the Control that carries its hint (null for a label) and the
// control bound to its parameter (null for none).
struct Made
{
    // This is the component checked for parent, stacking, visibility and bounds. A null here stops
    // the whole test at the ASSERT in the loop.
    juce::Component* widget = nullptr;
    // When this is null, the row's hint is never compared, whatever the row's hint field says.
    Control* control = nullptr;
    // This may be a different object from the widget, as for the toggle button, whose bound
    // control comes from getAudioControl().
    AudioControl* bound = nullptr;
};

// One row of the table. Trailing fields have defaults, so rows may leave out check and visible.
struct FactoryCase
{
    const char* name;
    // The second argument is the test panel for rows made in the panel, and null otherwise.
    std::function<Made (AudioEditorHelpers&, juce::Component* panel)> make;
    bool inPanel; // made into the test panel, else with a null parent
    // These are the exact bounds expected in the parent's coordinates, including any offset the
    // factory applies to the x and y it was given.
    juce::Rectangle<int> bounds;
    // An empty hint means the control must have no tip client at all.
    juce::String hint;
    int parameter; // -1: bound to none
    bool learn;    // has a MIDI-learn client
    // An empty function converts to false, so the loop skips the extra checks for rows without
    // one.
    std::function<void (AudioEditorHelpers&, const Made&)> check = {};
    bool visible = true;
};

// This is for widgets that are at once the Control and the AudioControl: all three pointers name
// the same object. It compiles only for types convertible to both.
template <typename Widget> Made made (Widget* widget)
{
    return {widget, widget, widget};
}

// The record is dereferenced unchecked, so the index must have a parameter record.
const ParameterRecord& record (AudioEditorHelpers& editor, int index)
{
    return *editor.getAudioProcessor().getParameterRecord (index);
}

// A knob's face (its frame, without the labels under it) as drawn while disabled.
juce::Image disabledFace (Knob& knob)
{
    // The face is captured disabled, because the tests compare which strip the knob draws from
    // when it is disabled.
    knob.setEnabled (false);
    const int frame = knob.getFrameSize();
    // The capture is cropped to a square of frame width starting at kFrameLeft, cut 6 pixels short
    // at the bottom. The false argument captures the knob alone, not whatever lies behind it.
    return knob.createComponentSnapshot ({Knob::kFrameLeft, 0, frame, frame - 6}, false);
}

// The face of a knob like `like` made directly from the given strips, disabled.
juce::Image referenceDisabledFace (AudioEditorHelpers& editor, const Knob& like, const void* strip,
                                   int stripSize, const void* disabled, int disabledSize)
{
    // A knob built straight from the strips, with the same parameter as the one under test. Its
    // pixels are what the factory-made knob must reproduce.
    Knob knob (editor, like.getParameterIndex(), strip, stripSize, disabled, disabledSize, 0.5f);
    // Centring and value are copied so that both knobs show the same frame. Without this, the
    // faces could differ for reasons other than the strip.
    knob.setCentred (like.isCentred());
    knob.setValue (like.getCurrentValue());
    return disabledFace (knob);
}

// This adds nothing to EditorFixture; it only gives the test its own suite name.
class ControlFactoriesTest : public EditorFixture
{
};

TEST_F (ControlFactoriesTest, EachFactoryPlacesHintsShowsAddsAndBindsItsWidget)
{
    using namespace ArtworkData;
    // Held in a variable because the knob row passes it to the factory and also expects it back as
    // the hint. The lambda captures it by reference.
    const juce::String mixHint ("Set the balance between the processed and original audio signal.");

    // Rows with inPanel false pass a null parent and must land on the editor's background. The
    // others must land in the panel made below.
    const std::vector<FactoryCase> cases{
        {"button",
         [] (AudioEditorHelpers& e, juce::Component*)
         {
             // Only the widget is set in Made, so for this row the loop checks parent, stacking,
             // visibility and bounds.
             return Made{e.createButton (30, 40, DialogOk_png, DialogOk_pngSize, nullptr, "Press me",
                                         ButtonStyle::TwoFrames)};
         },
         false,
         {30, 40, 54, 19},
         "Press me",
         -1,
         false},
        {"button without hint",
         [] (AudioEditorHelpers& e, juce::Component* panel)
         {
             return Made{e.createButton (497, 10, WaveCloseButton_png, WaveCloseButton_pngSize, panel, {},
                                         ButtonStyle::Tinted)};
         },
         true,
         {497, 10, 19, 19},
         {},
         -1,
         false},
        {"button with hint panel",
         [] (AudioEditorHelpers& e, juce::Component* panel)
         {
             // The hint text is set after creation, so the row expects no hint from the factory
             // itself.
             auto* button = e.createButtonWithHint (5, 60, DialogYes_png, DialogYes_pngSize, panel,
                                                    ButtonStyle::TwoFrames);
             button->setHintText ("Paste here");
             // Widget and control are filled in, but not bound, which matches the row's -1
             // parameter.
             return Made{button, button};
         },
         true,
         {5, 60, 54, 19},
         {},
         -1,
         false,
         [] (AudioEditorHelpers&, const Made& m)
         {
             // The cast is sound only because this row's factory made a ButtonWithHint.
             auto* panel = static_cast<ButtonWithHint*> (m.widget)->getHintPanel();
             ASSERT_NE (panel, nullptr);
             EXPECT_EQ (panel->getParentComponent(), m.widget->getParentComponent());
             // Bottom equals top: the panel touches the button, with no gap and no overlap.
             EXPECT_EQ (panel->getBottom(), m.widget->getY()); // directly above the button
         }},
        {"toggle button",
         [] (AudioEditorHelpers& e, juce::Component*)
         {
             // The factory is given the parameter index, not a record.
             auto* button = e.createToggleButton (143, 223, ModulateButton_png, ModulateButton_pngSize,
                                                  Index::filterLinked, nullptr, "Link the cutoffs.",
                                                  ButtonStyle::OnOffHoverFrames);
             // The bound control is taken from the button, so the binding check looks for that
             // object among the parameter's bound controls.
             return Made{button, button, &button->getAudioControl()};
         },
         false,
         {143, 223, 18, 18},
         "Link the cutoffs.",
         Index::filterLinked,
         false},
        {"knob at its artwork position",
         [&] (AudioEditorHelpers& e, juce::Component*)
         {
             // Asked for at (110, 82), the knob is expected at (101, 80). Every knob row shows the
             // same offset: 9 left and 2 up.
             return made (e.createKnob (record (e, Index::mix), "Mix", 110, 82, formatPercentInteger, 1.0f,
                                        false, mixHint, nullptr));
         },
         false,
         {101, 80, 75, 85},
         mixHint,
         Index::mix,
         true,
         [] (AudioEditorHelpers&, const Made& m)
         {
             auto& knob = *static_cast<Knob*> (m.widget);
             ASSERT_NE (knob.getTitleLabel(), nullptr);
             EXPECT_EQ (knob.getTitleLabel()->getText(), "Mix");
             ASSERT_NE (knob.getValueLabel(), nullptr);
             EXPECT_FALSE (knob.isCentred());
             // 151 is the frame count this knob is expected to report.
             EXPECT_EQ (knob.getFrameCount(), 151);
             EXPECT_EQ (knob.getDefaultValue(), 1.0f);
         }},
        {"centred knob with its strip and the default disabled strip",
         [] (AudioEditorHelpers& e, juce::Component* panel)
         {
             return made (e.createKnob (record (e, kDrive1), {}, 60, 225, formatBipolarPercentInteger, 0.5f,
                                        true, {}, panel, KnobFilmStrip_png, KnobFilmStrip_pngSize));
         },
         true,
         {51, 223, 75, 85},
         {},
         kDrive1,
         true,
         [] (AudioEditorHelpers& e, const Made& m)
         {
             auto& knob = *static_cast<Knob*> (m.widget);
             EXPECT_EQ (knob.getTitleLabel(), nullptr); // no title, but the value
             EXPECT_NE (knob.getValueLabel(), nullptr);
             EXPECT_TRUE (knob.isCentred());
             // The reference pairs the given strip with the default disabled strip. This shows
             // that the factory picked that default when it was given none.
             const auto expected =
                 referenceDisabledFace (e, knob, KnobFilmStrip_png, KnobFilmStrip_pngSize,
                                        KnobFilmStripDisabled_png, KnobFilmStripDisabled_pngSize);
             const auto seen = disabledFace (knob);
             // A largest difference of 0 means the two faces are identical in every pixel.
             EXPECT_EQ (largestDifference (seen, expected, seen.getBounds()), 0);
         }},
        {"knob whose default disabled strip would not line up",
         [] (AudioEditorHelpers& e, juce::Component*)
         {
             // The large strip is passed with no disabled strip, so the factory must choose for
             // itself.
             return made (e.createKnob (record (e, kResDist1), "Res. Dist", 30, 133, formatMultiplier, 0.5f,
                                        true, {}, nullptr, KnobFilmStripLarge_png,
                                        KnobFilmStripLarge_pngSize));
         },
         false,
         {21, 131, 161, 171},
         {},
         kResDist1,
         true,
         [] (AudioEditorHelpers& e, const Made& m)
         {
             // Disabled, it shows its own strip rather than frames cut from the small disabled strip.
             auto& knob = *static_cast<Knob*> (m.widget);
             // The reference has no disabled strip at all. A match shows that the default small
             // disabled strip was not used.
             const auto expected = referenceDisabledFace (e, knob, KnobFilmStripLarge_png,
                                                          KnobFilmStripLarge_pngSize, nullptr, 0);
             const auto seen = disabledFace (knob);
             EXPECT_EQ (largestDifference (seen, expected, seen.getBounds()), 0);
         }},
        {"large knob with modulation",
         [] (AudioEditorHelpers& e, juce::Component*)
         {
             return made (e.createKnobWithModulation (
                 record (e, kCutoff1), "Cutoff", 110, 82, formatCutoffFrequency, 0.5f, 0, false, {}, nullptr,
                 KnobFilmStripLarge_png, KnobFilmStripLarge_pngSize, KnobFilmStripLargeDisabled_png,
                 KnobFilmStripLargeDisabled_pngSize));
         },
         false,
         {101, 80, 161, 171},
         {},
         kCutoff1,
         true,
         [] (AudioEditorHelpers& e, const Made& m)
         {
             auto& knob = *static_cast<KnobWithModulation*> (m.widget);
             // Every modulated knob reads which group is on show from the visibleModulation
             // parameter.
             EXPECT_EQ (knob.getSelectorParameter(), Index::visibleModulation);
             EXPECT_EQ (knob.getSelectorStep(), 0);
             EXPECT_NE (knob.getPortView(), nullptr); // the processor records the cutoff's modulation
             auto* button = knob.getLinkedButton();
             ASSERT_NE (button, nullptr);
             // A large knob: (x + W - 43, y + 1), in the knob's parent, on while group 0 is on show.
             EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (110 + 161 - 43, 83, 18, 18));
             // The knob was made with a null parent, so its button goes to the background beside
             // it, not inside the knob.
             EXPECT_EQ (button->getParentComponent(), &e.getBackground());
             EXPECT_TRUE (button->isSelectOnly());
             EXPECT_EQ (button->getButtonStyle(), ButtonStyle::OnOffHoverFrames);
             // The button is on exactly when the visibleModulation step equals the knob's group,
             // here 0.
             EXPECT_EQ (button->getToggleState(),
                        e.getAudioProcessor().getParameterRecord (Index::visibleModulation)->getStep() == 0);
             ASSERT_NE (button->getTipClient(), nullptr);
             EXPECT_TRUE (button->getTipClient()->getText().startsWith ("Click to edit modulations"));
         }},
        {"small knob with modulation",
         [] (AudioEditorHelpers& e, juce::Component* panel)
         {
             // The group is 10, and the knob goes into the panel, so its button must go there too.
             return made (e.createKnobWithModulation (record (e, kSlot0Lfo1Intensity), "Intensity", 13, 39,
                                                      formatBipolarPercent, 0.5f, 10, true, "CTRL-click",
                                                      panel));
         },
         true,
         {4, 37, 75, 85},
         "CTRL-click",
         kSlot0Lfo1Intensity,
         true,
         [] (AudioEditorHelpers& e, const Made& m)
         {
             auto& knob = *static_cast<KnobWithModulation*> (m.widget);
             EXPECT_EQ (knob.getSelectorStep(), 10);
             auto* button = knob.getLinkedButton();
             ASSERT_NE (button, nullptr);
             // A small knob: (x + W + 18 - 43, y - 5).
             EXPECT_EQ (button->getPosition(), juce::Point<int> (13 + 75 + 18 - 43, 34));
             EXPECT_EQ (button->getParentComponent(), m.widget->getParentComponent());
             // The same rule as the large knob, checked against group 10.
             EXPECT_EQ (button->getToggleState(),
                        e.getAudioProcessor().getParameterRecord (Index::visibleModulation)->getStep() == 10);
         }},
        {"value readout",
         [] (AudioEditorHelpers& e, juce::Component* panel)
         { return made (e.createParamDisplay (kSlot0FollowerAttack, 95, 40, "Attack time", panel, 0.5f)); },
         true,
         {95, 40, 30, 16},
         "Attack time",
         kSlot0FollowerAttack,
         true,
         [] (AudioEditorHelpers&, const Made& m)
         {
             auto& display = *static_cast<ParamDisplay*> (m.widget);
             auto& label = display.getLabel();
             // The label fills the whole 30 by 16 display, starting at its own origin.
             EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (0, 0, 30, 16));
             // This is compared with a Font built with 1, the same argument the label row passes
             // to createLabel.
             EXPECT_EQ (label.getFont().getHeight(), Font (1).getHeight());
             EXPECT_EQ (label.getJustificationType().getFlags(),
                        juce::Justification::left | juce::Justification::bottom);
             EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colour (0xFFDCDCDC));
             EXPECT_EQ (display.getDefaultValue(), 0.5f);
         }},
        {"menu with MIDI learn",
         [] (AudioEditorHelpers& e, juce::Component*)
         {
             // The true argument asks for MIDI learn; the row's learn flag expects a MIDI map
             // client in return.
             return made (e.createMenu (record (e, Index::filter1Type), 117, 50, MidiSetupMenu_png,
                                        MidiSetupMenu_pngSize, 2, "Pick a filter", true, nullptr));
         },
         false,
         {117, 50, 84, 15},
         "Pick a filter",
         Index::filter1Type,
         true,
         [] (AudioEditorHelpers& e, const Made& m)
         {
             auto& menu = *static_cast<Menu*> (m.widget);
             // The menu draws with the editor's layout as its look and feel.
             EXPECT_EQ (&menu.getLookAndFeel(), &e.getLayout());
             // Item 1 until the first refresh shows the parameter's step.
             EXPECT_EQ ((int)menu.getSelectedIdAsValue().getValue(), 1);
             // This matches the 2 given to the factory.
             EXPECT_EQ (menu.getFrameCount(), 2);
             EXPECT_EQ (menu.findColour (juce::ComboBox::textColourId), juce::Colour (kTextColour));
         }},
        {"menu without MIDI learn",
         [] (AudioEditorHelpers& e, juce::Component* panel)
         {
             // The false argument turns MIDI learn off, so the loop expects no MIDI map client.
             return made (e.createMenu (record (e, Index::filterRouting), 433, 192, MidiSetupNoteMenu_png,
                                        MidiSetupNoteMenu_pngSize, 2, {}, false, panel));
         },
         true,
         {433, 192, 35, 15},
         {},
         Index::filterRouting,
         false},
        {"event menu",
         [] (AudioEditorHelpers& e, juce::Component* panel)
         {
             auto* menu = e.createEventMenu (EventId::TagFilterChanged, 0, 73, MidiSetupChannelMenu_png,
                                             MidiSetupChannelMenu_pngSize, 2, "Filter by tag", panel);
             // Bound stays null, since an event menu is tied to an event id, not to a parameter.
             return Made{menu, menu};
         },
         true,
         {0, 73, 85, 15},
         "Filter by tag",
         -1,
         false,
         [] (AudioEditorHelpers& e, const Made& m)
         {
             auto& menu = *static_cast<Menu*> (m.widget);
             EXPECT_EQ (menu.getEventId(), EventId::TagFilterChanged);
             // An index of -1 means the menu is bound to no parameter.
             EXPECT_EQ (menu.getParameterIndex(), -1);
             EXPECT_EQ (&menu.getLookAndFeel(), &e.getLayout());
         }},
        {"label",
         [] (AudioEditorHelpers& e, juce::Component* panel) {
             // Only the widget is set; a label carries no Control, so the hint and binding checks
             // are skipped.
             return Made{
                 e.createLabel ("Page 1/1", 1, juce::Colour (0xFFDCDCDC), {106, 232, 110, 12}, panel)};
         },
         true,
         {106, 232, 110, 12},
         {},
         -1,
         false,
         [] (AudioEditorHelpers&, const Made& m)
         {
             auto& label = *static_cast<Label*> (m.widget);
             EXPECT_EQ (label.getText(), "Page 1/1");
             EXPECT_EQ (label.getFont().getHeight(), Font (1).getHeight());
             EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colour (0xFFDCDCDC));
         }},
        {"hidden label",
         [] (AudioEditorHelpers& e, juce::Component*) {
             // The trailing false makes the label hidden, matching the row's visible field of
             // false.
             return Made{
                 e.createLabel ("More", 1, juce::Colour (0xFF9F632B), {0, 0, 400, 14}, nullptr, false)};
         },
         false,
         {0, 0, 400, 14},
         {},
         -1,
         false,
         {},
         false},
        {"hidden picture",
         [] (AudioEditorHelpers& e, juce::Component*)
         {
             // Read from the two panel calls, the first flag is opacity and the second is
             // visibility. This panel is therefore opaque and hidden.
             auto* panel =
                 e.createImagePanel (MainBackground_png, MainBackground_pngSize, 0, 0, nullptr, true, false);
             return Made{panel, panel};
         },
         false,
         {0, 0, 951, 595},
         {},
         -1,
         false,
         [] (AudioEditorHelpers&, const Made& m) { EXPECT_TRUE (m.widget->isOpaque()); },
         false},
    };

    auto& e = editor();
    // The panel the "in panel" rows go into: itself made by the picture factory.
    auto* panel =
        e.createImagePanel (MidiSetupBackground_png, MidiSetupBackground_pngSize, 212, 168, nullptr, false);
    // The panel sits at the corner it was given and measures 526 by 259.
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (212, 168, 526, 259));
    EXPECT_EQ (panel->getParentComponent(), &e.getBackground());
    EXPECT_FALSE (panel->isOpaque());

    // Every row adds to the same editor, so rows later in the table meet parents already holding
    // the earlier rows' widgets.
    for (const auto& c : cases)
    {
        // The row's name is attached to any failure reported inside this iteration.
        SCOPED_TRACE (c.name);
        auto* parent = c.inPanel ? static_cast<juce::Component*> (panel) : &e.getBackground();
        // The child count is taken before the call, so the stacking check can tell the new widget
        // from everything already there.
        const int childrenBefore = parent->getNumChildComponents();
        const auto m = c.make (e, c.inPanel ? panel : nullptr);
        // An ASSERT failure leaves the whole test function, so the remaining rows do not run.
        ASSERT_NE (m.widget, nullptr);

        // Added to its parent above every child the parent held before.
        EXPECT_EQ (m.widget->getParentComponent(), parent);
        // An index at or past the old count puts the widget above every earlier child. The check
        // does not fix its exact index.
        EXPECT_GE (parent->getIndexOfChildComponent (m.widget), childrenBefore);
        EXPECT_EQ (m.widget->isVisible(), c.visible);
        EXPECT_EQ (m.widget->getBounds(), c.bounds);

        if (m.control != nullptr)
        {
            auto* tip = m.control->getTipClient();
            // A tip client must exist exactly when the row's hint is non-empty.
            EXPECT_EQ (tip != nullptr, c.hint.isNotEmpty());
            if (tip != nullptr)
            {
                EXPECT_EQ (tip->getText(), c.hint);
            }
        }

        // Rows with -1 skip the binding checks.
        if (c.parameter >= 0)
        {
            ASSERT_NE (m.bound, nullptr);
            const auto& bound = e.getBoundControls (c.parameter);
            // The control must be listed among the editor's bound controls for that parameter.
            // Reporting the right index alone is not enough.
            EXPECT_NE (std::find (bound.begin(), bound.end(), m.bound), bound.end());
            EXPECT_EQ (m.bound->getParameterIndex(), c.parameter);
        }
        // A null control, or one that is not an AudioControl, yields null from the cast. Such rows
        // do not have their MIDI-learn state checked.
        if (auto* control = dynamic_cast<AudioControl*> (m.control))
        {
            EXPECT_EQ (control->getMidiMapClient() != nullptr, c.learn);
        }

        // Row-specific checks run last, after the common ones have passed or been reported.
        if (c.check)
            c.check (e, m);
    }
}

} // namespace
} // namespace tw::test
