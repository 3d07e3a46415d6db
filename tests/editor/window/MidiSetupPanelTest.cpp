// The MIDI setup panel on the real editor, with the processor's MIDI inputs standing in for two
// ports: its menus and their items, placing, choices writing the four MIDI input parameters,
// host changes shown, the channel and note menus hidden and shown by the parameters, the close
// button, the "In From DAW" rule per plug-in wrapper, and a picture.

#include "editor/window/MidiSetupPanel.h"
#include "core/midi/MidiPortsProcessor.h"
#include "editor/ControlTestSupport.h"
#include "editor/widgets/Button.h"
#include "editor/widgets/ImagePanel.h"
#include "editor/widgets/Menu.h"
#include "editor/widgets/TextDialog.h"
#include "nodes/ParameterLayout.h"
#include "nodes/ParameterRecord.h"

namespace tw::test
{
namespace
{

namespace Index = ParameterIndices;

// The computer's MIDI inputs as the panel's tests see them: two devices that open silently.
class TwoPortBackend : public MidiInputBackend
{
public:
    juce::Array<juce::MidiDeviceInfo> getDevices() override
    {
        return {juce::MidiDeviceInfo ("Keys", "id-keys"), juce::MidiDeviceInfo ("Pads", "id-pads")};
    }

    std::unique_ptr<MidiInputPort> open (const juce::String&, juce::MidiInputCallback&) override
    {
        struct Port : MidiInputPort
        {
            void start() override {}
            void stop() override {}
        };
        return std::make_unique<Port>();
    }
};

std::unique_ptr<MidiInputBackend> makeTwoPortBackend()
{
    return std::make_unique<TwoPortBackend>();
}

// One line per entry of a menu's list: "# heading", "id text", "id text (off)" for a disabled
// item; separators are left out.
std::vector<std::string> listOf (juce::ComboBox& menu)
{
    std::vector<std::string> lines;
    for (juce::PopupMenu::MenuItemIterator it (*menu.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
            lines.push_back ("# " + item.text.toStdString());
        else if (!item.isSeparator)
            lines.push_back (std::to_string (item.itemID) + " " + item.text.toStdString() +
                             (item.isEnabled ? "" : " (off)"));
    }
    return lines;
}

class MidiSetupPanelTest : public ClockedEditorFixture
{
protected:
    void SetUp() override
    {
        MidiPortsProcessor::setBackendFactory (&makeTwoPortBackend);
        ClockedEditorFixture::SetUp();
        // The editor's own panel once the modulation page builds it; until then, one made here.
        for (auto* child : editor().getChildren())
            if (auto* existing = dynamic_cast<MidiSetupPanel*> (child))
                panel = existing;
        if (panel == nullptr)
        {
            panel = editor().createMidiSetupPanel();
            ASSERT_NE (panel, nullptr);
            // What the editor's opening round shows a panel built with the editor.
            for (int index : {Index::midiIn, Index::midiInChannel, Index::midiInOctave, Index::midiInNote})
                editor().notifyStepChanged (index, hostStep (index));
        }
        ASSERT_TRUE (harness().waitForRefreshTicks());
    }

    void TearDown() override
    {
        ClockedEditorFixture::TearDown();
        MidiPortsProcessor::setBackendFactory (nullptr);
    }

    // What the framework does when the user picks an item in the open list.
    void choose (Menu& menu, int itemId)
    {
        menu.setSelectedId (itemId);
        harness().pump (30); // the combo box tells its listeners asynchronously
    }

    int hostStep (int index) const
    {
        const auto* record = editorHarness->getProcessor().getParameterRecord (index);
        return stepOfValue (editorHarness->getProcessor().getParameterValue (index), record->numSteps);
    }

    // A host change of a stepped parameter to a step, shown by the editor.
    void hostSetsStep (int index, int step)
    {
        const int steps = processor().getParameterRecord (index)->numSteps;
        hostSets (index, ((float)step + 0.5f) / (float)steps);
    }

    MidiSetupPanel* panel = nullptr;
};

TEST_F (MidiSetupPanelTest, BuildsItsFourMenusAndCloseButtonHiddenOverTheWholeEditor)
{
    EXPECT_FALSE (panel->isVisible());
    EXPECT_EQ (panel->getBounds(), editor().getLocalBounds());
    // Above the pages, below the dialogs and the message screen.
    EXPECT_LT (editor().getIndexOfChildComponent (panel),
               editor().getIndexOfChildComponent (editor().getTextDialog()));
    EXPECT_GT (editor().getIndexOfChildComponent (panel),
               editor().getIndexOfChildComponent (&editor().getBackground()));

    auto& background = panel->getBackground();
    EXPECT_EQ (background.getParentComponent(), panel);
    EXPECT_EQ (background.getBounds(), juce::Rectangle<int> ((951 - 526) / 2, (595 - 259) / 2, 526, 259));
    EXPECT_EQ (panel->getCloseButton().getParentComponent(), &background);
    EXPECT_EQ (panel->getCloseButton().getBounds(), juce::Rectangle<int> (526 - 29, 10, 19, 19));

    struct Expected
    {
        Menu* menu;
        int parameter;
        juce::Rectangle<int> bounds;
        std::vector<std::string> list;
    };
    std::vector<std::string> octaves{"# Trigger By All Notes", "1 All Notes", "# Trigger By One Note Only"};
    for (int step = 1; step < 12; ++step)
        octaves.push_back (std::to_string (step + 1) + " Octave " + std::to_string (step - 3));
    std::vector<std::string> channels{"# All Channels", "1 All Channels", "# One Channel Only"};
    for (int channel = 1; channel <= 16; ++channel)
        channels.push_back (std::to_string (channel + 1) + " Channel " + std::to_string (channel));

    const std::vector<Expected> menus{
        {&panel->getInputMenu(),
         Index::midiIn,
         {88, 84, 84, 15},
         {"# In From DAW", "1 In From DAW", "# MIDI Devices", "2 Keys", "3 Pads"}},
        {&panel->getChannelMenu(), Index::midiInChannel, {174, 84, 85, 15}, channels},
        {&panel->getOctaveMenu(), Index::midiInOctave, {88, 104, 84, 15}, octaves},
        {&panel->getNoteMenu(),
         Index::midiInNote,
         {174, 104, 35, 15},
         {"# Trigger By This Note", "1 C", "2 C#", "3 D", "4 D#", "5 E", "6 F", "7 F#", "8 G", "9 G#", "10 A",
          "11 A#", "12 B"}},
    };
    for (const auto& m : menus)
    {
        SCOPED_TRACE (m.parameter);
        EXPECT_EQ (m.menu->getParentComponent(), &background);
        EXPECT_EQ (m.menu->getBounds(), m.bounds);
        EXPECT_EQ (listOf (*m.menu), m.list);
        EXPECT_EQ (m.menu->getParameterIndex(), m.parameter);
        EXPECT_EQ (m.menu->getMidiMapClient(), nullptr); // never a MIDI-learn target
        EXPECT_EQ (m.menu->getTipClient(), nullptr);
        // It shows the parameter's step.
        EXPECT_EQ (m.menu->getSelectedId(), hostStep (m.parameter) + 1);
    }
}

TEST_F (MidiSetupPanelTest, ChoicesWriteTheParametersAndHostChangesShowAndHideTheMenus)
{
    panel->setVisible (true);
    auto& input = panel->getInputMenu();
    auto& channel = panel->getChannelMenu();
    auto& octave = panel->getOctaveMenu();
    auto& note = panel->getNoteMenu();

    // The host's MIDI is not filtered by channel; a chosen port is.
    choose (input, 1);
    EXPECT_EQ (hostStep (Index::midiIn), 0);
    EXPECT_FALSE (channel.isVisible());
    choose (input, 3); // "Pads"
    EXPECT_EQ (hostStep (Index::midiIn), 2);
    EXPECT_TRUE (channel.isVisible());
    choose (channel, 11);
    EXPECT_EQ (hostStep (Index::midiInChannel), 10);

    // One octave shows the note menu; all notes hide it.
    choose (octave, 1);
    EXPECT_EQ (hostStep (Index::midiInOctave), 0);
    EXPECT_FALSE (note.isVisible());
    choose (octave, 2); // "Octave -2"
    EXPECT_EQ (hostStep (Index::midiInOctave), 1);
    EXPECT_TRUE (note.isVisible());
    choose (note, 10); // "A"
    EXPECT_EQ (hostStep (Index::midiInNote), 9);

    // Host changes show in the menus and move the rules: the top octave has no A.
    hostSetsStep (Index::midiInOctave, 11);
    EXPECT_EQ (octave.getText(), "Octave 8");
    EXPECT_FALSE (note.isVisible());
    hostSetsStep (Index::midiInNote, 7);
    EXPECT_EQ (note.getText(), "G");
    EXPECT_TRUE (note.isVisible());
    hostSetsStep (Index::midiInChannel, 5);
    EXPECT_EQ (channel.getText(), "Channel 5");
    hostSetsStep (Index::midiIn, 0);
    EXPECT_EQ (input.getText(), "In From DAW");
    EXPECT_FALSE (channel.isVisible());
    hostSetsStep (Index::midiIn, 1);
    EXPECT_EQ (input.getText(), "Keys");
    EXPECT_TRUE (channel.isVisible());
    harness().snapshot ("MidiSetupPanel");

    // The close button hides the whole overlay; shown again it keeps the settings.
    mouse().click (panel->getCloseButton());
    EXPECT_FALSE (panel->isVisible());
    panel->setVisible (true);
    EXPECT_EQ (octave.getText(), "Octave 8");
    EXPECT_EQ (note.getText(), "G");
}

TEST_F (MidiSetupPanelTest, InFromDawCanBeChosenUnderEveryWrapperThisBuildMakes)
{
    using Processor = juce::AudioProcessor;
    for (auto type : {Processor::wrapperType_VST3, Processor::wrapperType_LV2,
                      Processor::wrapperType_Standalone, Processor::wrapperType_Undefined})
        EXPECT_TRUE (MidiSetupPanel::receivesHostMidi (type)) << (int)type;
    EXPECT_FALSE (MidiSetupPanel::receivesHostMidi (Processor::wrapperType_AudioUnit));

    // Without ports the list holds the host's item alone, without headings; under a host that
    // hands no MIDI to the plug-in that item cannot be chosen.
    auto& store = editor().getParameterStore();
    for (auto type : {Processor::wrapperType_VST3, Processor::wrapperType_AudioUnit})
    {
        auto& other = editor().ownWidget (
            std::make_unique<MidiSetupPanel> (editor(), 951, 595, juce::StringArray(), type, *store.midiIn,
                                              store.midiInChannel, store.midiInOctave, store.midiInNote));
        EXPECT_EQ (listOf (other.getInputMenu()),
                   std::vector<std::string>{type == Processor::wrapperType_VST3
                                                ? "1 In From DAW"
                                                : "1 In From DAW (VST Only) (off)"});
    }
}

} // namespace
} // namespace tw::test
