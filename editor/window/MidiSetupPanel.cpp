/*
 * Builds the MIDI setup overlay: a centred background picture carrying four menus and a close
 * button, all made by the editor's factories, plus three StepFollowers bound to the Midi In,
 * Octave and Note parameters. Every step delivered to a follower is stored in the panel's own
 * field and triggers updateMenuVisibility. That method hides or shows the channel and note menus
 * through the editor's per-parameter visibility.
 */
#include "editor/window/MidiSetupPanel.h"

#include "editor/widgets/ImagePanel.h"
#include "editor/widgets/Menu.h"
#include "editor/window/AudioEditorHelpers.h"
#include "nodes/ParameterRecord.h"

#include <ArtworkData.h>

namespace tw
{

namespace
{
// ARGB: black at about 70% opacity, so the editor stays visible behind the panel, dimmed.
constexpr juce::uint32 kBackdropColour = 0xB3000000;

// Menu positions in the background picture.
constexpr int kFirstColumn = 88;
constexpr int kSecondColumn = 174;
constexpr int kInputRow = 84;
constexpr int kNoteRow = 104;
constexpr int kCloseInsetRight = 29;
constexpr int kCloseY = 10;

// Octave step s names octave kLowestOctave + s - 1: step 1 is "Octave -2" and step 11 is "Octave
// 8".
constexpr int kLowestOctave = -2;
// Step of the top octave ("Octave 8", MIDI notes 120 to 127) and of its last note, G.
constexpr int kTopOctaveStep = 11;
constexpr int kTopOctaveLastNoteStep = 7;

// Indexed by the note step, 0 to 11.
const char* const kNoteNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
} // namespace

// Tells the panel the steps of one parameter, as the editor delivers them to bound controls.
class MidiSetupPanel::StepFollower : public AudioControl
{
public:
    // Binding makes the editor deliver this parameter's steps to setStep; stepOut is one of the
    // panel's own step fields.
    StepFollower (AudioEditorBase& owner, int parameterIndex, int& stepOut, MidiSetupPanel& panelToTell)
        : AudioControl (owner, parameterIndex), step (stepOut), panel (panelToTell)
    {
        owner.bindControl (parameterIndex, *this);
    }

    void setStep (int newStep) override
    {
        // The field is written before the update because updateMenuVisibility reads it.
        step = newStep;
        panel.updateMenuVisibility();
    }

private:
    int& step;
    MidiSetupPanel& panel;
};

MidiSetupPanel::MidiSetupPanel (AudioEditorHelpers& owner, int width, int height,
                                const juce::StringArray& portNames,
                                juce::AudioProcessor::WrapperType wrapperType, const ParameterRecord& midiIn,
                                const ParameterRecord& midiInChannel, const ParameterRecord& midiInOctave,
                                const ParameterRecord& midiInNote)
    : editor (owner), channelParameter (midiInChannel.index), noteParameter (midiInNote.index)
{
    // Centred in the editor: for a 1000 x 600 editor the picture sits at (237, 170), since integer
    // division drops the half pixel.
    background = owner.createImagePanel (ArtworkData::MidiSetupBackground_png,
                                         ArtworkData::MidiSetupBackground_pngSize, (width - kPanelWidth) / 2,
                                         (height - kPanelHeight) / 2, this, false);

    // The host, then the ports; a port name beyond the parameter's steps would have no step.
    inputMenu = owner.createMenu (midiIn, kFirstColumn, kInputRow, ArtworkData::MidiSetupMenu_png,
                                  ArtworkData::MidiSetupMenu_pngSize, 2, {}, false, background);
    // Item IDs are step + 1: the host is step 0 (ID 1), and port i is step i + 1 (ID i + 2). That
    // leaves room for at most numSteps - 1 ports; for example, 5 steps and 8 names keep 4 ports.
    const int ports = juce::jlimit (0, portNames.size(), midiIn.numSteps - 1);
    // With no ports the menu holds only the host item, without headings.
    if (ports > 0)
        inputMenu->addSectionHeading ("In From DAW");
    if (receivesHostMidi (wrapperType))
    {
        inputMenu->addItem ("In From DAW", 1);
    }
    else
    {
        inputMenu->addItem ("In From DAW (VST Only)", 1);
        // Under a wrapper without host MIDI the item stays listed but cannot be chosen.
        inputMenu->setItemEnabled (1, false);
    }
    if (ports > 0)
    {
        inputMenu->addSectionHeading ("MIDI Devices");
        for (int i = 0; i < ports; ++i)
            inputMenu->addItem (portNames[i], i + 2);
    }

    channelMenu =
        owner.createMenu (midiInChannel, kSecondColumn, kInputRow, ArtworkData::MidiSetupChannelMenu_png,
                          ArtworkData::MidiSetupChannelMenu_pngSize, 2, {}, false, background);
    channelMenu->addSectionHeading ("All Channels");
    channelMenu->addItem ("All Channels", 1);
    channelMenu->addSectionHeading ("One Channel Only");
    // Step 0 (ID 1) is "All Channels"; channel n is step n (ID n + 1).
    for (int channel = 1; channel < kNumChannelSteps; ++channel)
        channelMenu->addItem ("Channel " + juce::String (channel), channel + 1);

    octaveMenu = owner.createMenu (midiInOctave, kFirstColumn, kNoteRow, ArtworkData::MidiSetupMenu_png,
                                   ArtworkData::MidiSetupMenu_pngSize, 2, {}, false, background);
    octaveMenu->addSectionHeading ("Trigger By All Notes");
    octaveMenu->addItem ("All Notes", 1);
    octaveMenu->addSectionHeading ("Trigger By One Note Only");
    for (int step = 1; step < kNumOctaveSteps; ++step)
        octaveMenu->addItem ("Octave " + juce::String (kLowestOctave + step - 1), step + 1);

    noteMenu = owner.createMenu (midiInNote, kSecondColumn, kNoteRow, ArtworkData::MidiSetupNoteMenu_png,
                                 ArtworkData::MidiSetupNoteMenu_pngSize, 2, {}, false, background);
    noteMenu->addSectionHeading ("Trigger By This Note");
    for (int step = 0; step < kNumNoteSteps; ++step)
        noteMenu->addItem (kNoteNames[step], step + 1);

    closeButton = owner.createButton (background->getWidth() - kCloseInsetRight, kCloseY,
                                      ArtworkData::WaveCloseButton_png, ArtworkData::WaveCloseButton_pngSize,
                                      background, {}, ButtonStyle::Tinted);
    // The SafePointer makes the callback do nothing if the panel is already gone.
    closeButton->addClickCallbacks (
        [self = juce::Component::SafePointer<MidiSetupPanel> (this)]
        {
            if (self != nullptr)
                self->setVisible (false);
        });

    midiInFollower = std::make_unique<StepFollower> (owner, midiIn.index, midiInStep, *this);
    octaveFollower = std::make_unique<StepFollower> (owner, midiInOctave.index, octaveStep, *this);
    noteFollower = std::make_unique<StepFollower> (owner, midiInNote.index, noteStep, *this);
    // Sets the menus' visibility from the steps held at this point, before any later change
    // arrives.
    updateMenuVisibility();

    // The panel covers the whole editor so that the backdrop darkens all of it.
    setSize (width, height);
}

MidiSetupPanel::~MidiSetupPanel() = default;

bool MidiSetupPanel::receivesHostMidi (juce::AudioProcessor::WrapperType wrapperType) noexcept
{
    switch (wrapperType)
    {
    case juce::AudioProcessor::wrapperType_Undefined:
    case juce::AudioProcessor::wrapperType_VST:
    case juce::AudioProcessor::wrapperType_VST3:
    case juce::AudioProcessor::wrapperType_LV2:
    case juce::AudioProcessor::wrapperType_Standalone:
        // Every other wrapper type falls through to false.
        return true;
    default:
        return false;
    }
}

bool MidiSetupPanel::showsChannelMenu (int step) noexcept
{
    // Step 0 is the host's MIDI, which is not filtered by channel.
    return step != 0;
}

bool MidiSetupPanel::showsNoteMenu (int octave, int note) noexcept
{
    // Octave step 0 means all notes. In the top octave only notes up to G count: octave 11 with
    // note 8 (G#) gives false, and octave 10 with note 11 gives true.
    return octave >= 1 && (octave < kTopOctaveStep || note <= kTopOctaveLastNoteStep);
}

void MidiSetupPanel::updateMenuVisibility()
{
    // Visibility is set per parameter index, so the editor applies it to the controls bound to
    // that parameter.
    editor.setParameterVisible (channelParameter, showsChannelMenu (midiInStep));
    editor.setParameterVisible (noteParameter, showsNoteMenu (octaveStep, noteStep));
}

// Only the backdrop is painted here.
void MidiSetupPanel::paint (juce::Graphics& g)
{
    // The editor behind darkens; the background picture draws itself on top.
    g.fillAll (juce::Colour (kBackdropColour));
}

} // namespace tw
