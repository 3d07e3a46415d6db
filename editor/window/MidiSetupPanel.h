#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace tw
{

class AudioEditorBase;
class AudioEditorHelpers;
class Button;
class ImagePanel;
class Menu;
struct ParameterRecord;

// Where the notes that restart the MIDI-triggered LFOs come from, and which of them count: an
// overlay over the whole editor that darkens it and shows, in its middle, four menus of the MIDI
// input parameters ("Midi In": the host or one of the computer's MIDI input ports; "Midi In
// Channel"; "Midi In Octave"; "Midi In Note") and a close button. The editor has one, built
// hidden; the MIDI setup buttons of the modulation panels show it and its close button hides it.
//
// The channel menu shows only while a port is chosen (the host's MIDI is not filtered by
// channel), the note menu only while one octave is chosen and, in the top octave, only for the
// notes up to G (the octave ends at MIDI note 127). The panel follows the three parameters
// itself, so a change from the host or a loaded program hides and shows the menus too.
//
// Its children are made by the editor's factories and owned by the editor.
//
// Message thread only.
class MidiSetupPanel : public juce::Component
{
public:
    static constexpr int kPanelWidth = 526;
    static constexpr int kPanelHeight = 259;
    static constexpr int kNumChannelSteps = 17;
    static constexpr int kNumOctaveSteps = 12;
    static constexpr int kNumNoteSteps = 12;

    // width, height: the editor's size, which the panel covers. portNames: the MIDI input ports in
    // the order of the "Midi In" steps from 1 (a name beyond the parameter's steps is left out).
    MidiSetupPanel (AudioEditorHelpers& editor, int width, int height, const juce::StringArray& portNames,
                    juce::AudioProcessor::WrapperType wrapperType, const ParameterRecord& midiIn,
                    const ParameterRecord& midiInChannel, const ParameterRecord& midiInOctave,
                    const ParameterRecord& midiInNote);
    ~MidiSetupPanel() override;

    // Whether the host's MIDI reaches the plug-in under a wrapper, so that "In From DAW" can be
    // chosen: under every wrapper this build makes (VST3, LV2, standalone) and for a processor
    // run directly.
    static bool receivesHostMidi (juce::AudioProcessor::WrapperType wrapperType) noexcept;
    // The visibility rules of the channel and note menus, by the steps of the parameters.
    static bool showsChannelMenu (int midiInStep) noexcept;
    static bool showsNoteMenu (int octaveStep, int noteStep) noexcept;

    void paint (juce::Graphics& g) override;

    ImagePanel& getBackground() const noexcept { return *background; }
    Menu& getInputMenu() const noexcept { return *inputMenu; }
    Menu& getChannelMenu() const noexcept { return *channelMenu; }
    Menu& getOctaveMenu() const noexcept { return *octaveMenu; }
    Menu& getNoteMenu() const noexcept { return *noteMenu; }
    Button& getCloseButton() const noexcept { return *closeButton; }

private:
    class StepFollower;
    void updateMenuVisibility();

    AudioEditorBase& editor;
    ImagePanel* background = nullptr;
    Menu* inputMenu = nullptr;
    Menu* channelMenu = nullptr;
    Menu* octaveMenu = nullptr;
    Menu* noteMenu = nullptr;
    Button* closeButton = nullptr;

    const int channelParameter;
    const int noteParameter;
    int midiInStep = 0;
    int octaveStep = 0;
    int noteStep = 0;
    std::unique_ptr<StepFollower> midiInFollower, octaveFollower, noteFollower;

    JUCE_DECLARE_NON_COPYABLE (MidiSetupPanel)
};

} // namespace tw
