#pragma once

#include "editor/wave/ResizableWaveControl.h"
#include "editor/window/AudioEditorExtended.h"
#include "nodes/ModulationRecords.h"
#include "nodes/ParameterLayout.h"

#include <array>
#include <memory>
#include <vector>

namespace tw
{

class Button;
class KnobWithModulation;
class MidiSetupPanel;
class ModulationUnderlay;
class WaveControl;

// The fourth layer of the editor chain: the modulation page. Fifty modulation panels, one per
// modulation group (the step of "Visible Modulation"): ten slot panels with two LFOs and the
// slot's envelope follower each, and forty sub panels with the sub-LFO and follower that
// modulate one LFO's Intensity or Speed. Every LFO and sub-LFO has its wave editor in a frame
// with its tool row and a MIDI setup button; the slot LFOs add copy, paste, connect and
// disconnect buttons whose hints follow the processor's LFO clipboard and links.
//
// "Visible Modulation" and the panel on show follow each other both ways: a modulate button,
// a double-click on a modulated knob or a sub panel's back button writes the parameter, and every
// step of the parameter (the user's, the host's, a loaded program's) shows its group's panel.
// Slot panels cross-fade over five refresh ticks; sub panels appear at once over the main page.
//
// The panels are built by buildModulationPanels, which the main window calls once its own
// modulated knobs exist (they select the ten slot groups). Every widget is owned by the editor
// (ownWidget); this layer keeps pointers to them, and owns only the underlay.
//
// Message thread only.
class AudioEditorUnifiedModulation : public AudioEditorExtended
{
public:
    static constexpr int kNumMidiSetupButtons = 100;
    static constexpr int kNumLfoButtons = 4; // copy, paste, connect, disconnect
    static constexpr int kCrossFadeTicks = 5;

    explicit AudioEditorUnifiedModulation (AudioProcessorBase& processor);
    ~AudioEditorUnifiedModulation() override;

    // ---- what the main window calls -----------------------------------------------------------
    // A knob as AudioEditorHelpers::createKnobWithModulation whose modulate button selects the
    // group, kept as the group's knob: the main window makes the ten slot knobs with it.
    KnobWithModulation* createKnobWithModulation (const ParameterRecord& record, const juce::String& title,
                                                  int x, int y, ValueFormatter formatter, float defaultValue,
                                                  int group, bool centred, const juce::String& hint,
                                                  juce::Component* parent, const void* strip = nullptr,
                                                  int stripSize = 0, const void* disabledStrip = nullptr,
                                                  int disabledStripSize = 0);

    // Builds the MIDI setup panel, the fifty modulation panels with their sixty wave editors and
    // sets the LFO buttons' hints. Call once, after the main page's knobs exist and before the
    // refresh timer starts; a second call does nothing.
    void buildModulationPanels();

    // ---- the page -------------------------------------------------------------------------------
    // Writes "Visible Modulation" as a user change (cache, controls, processor and host); the
    // panel follows from the notification.
    void selectModulationGroup (int group);
    // Shows the panel of a group: a slot panel fades in, a sub panel shows at once over its slot
    // panel; every wave editor returns to its small size. A group outside 0..49 does nothing.
    void showModulationGroup (int group);
    // Paste, connect and disconnect buttons shown and hinted from the clipboard and the links;
    // the wave editors of connected LFOs marked.
    void updateClipboardHints();
    // Shows the controls that an LFO's speed type uses: the Speed knob for the Hertz types
    // (disabled for "Pitch -> Rate"), the Loop Length menu for the beat types, and the MIDI setup
    // button for the MIDI-triggered and one-shot types. lfo is the LFO within a slot group (0, 1),
    // 0 for a sub group.
    void updateSpeedTypeControls (int stepCount, int loopLengthIndex, int speedIndex, int group, int lfo,
                                  float value);

    // ---- hooks ------------------------------------------------------------------------------------
    void timerCallback() override;
    void handleEvent (const Event& event) override;
    void parameterStepChanged (int parameterIndex, int step) override;

    // ---- what the page is made of (null where nothing was built) -------------------------------
    juce::Component* getModulationPanel (int group) const noexcept;
    KnobWithModulation* getGroupKnob (int group) const noexcept;
    Button* getMidiSetupButton (int index) const noexcept;
    // u: the LfoIndex; which: 0 copy, 1 paste, 2 connect, 3 disconnect.
    Button* getLfoButton (int u, int which) const noexcept;
    WaveControl* getWaveControl (int wave) const noexcept;
    // The frame of a wave editor; frames are made in wave order.
    ResizableWaveControl* getWaveFrame (int wave) const noexcept;
    MidiSetupPanel* getMidiSetupPanel() const noexcept { return midiSetupPanel; }
    ModulationUnderlay& getUnderlay() const noexcept { return *underlay; }
    int getWaveControlCount() const noexcept { return waveControlCount; }
    int getShownGroup() const noexcept { return shownGroup; }
    int getRequestedGroup() const noexcept { return requestedGroup; }
    bool isFading() const noexcept { return fadeAlpha < 1.0f; }

protected:
    void releaseProcessorParts() override;

private:
    void releaseOwnParts();

private:
    using LfoButtons = std::array<Button*, kNumLfoButtons>;

    // The four settings of an LFO or a sub-LFO, or of an envelope follower (Intensity, Attack,
    // Hold, Decay), in that order.
    using FourRecords = std::array<const ParameterRecord*, 4>;

    void buildLfoPanel (int x, int y, int group, int lfo, int traceSlot, bool bipolar, juce::Component& panel,
                        Button& midiButton, LfoButtons* lfoButtonsToFill, const FourRecords& records,
                        const juce::String& title);
    void buildSubModulationPanel (const SubModulationRecords& records, int group);
    void buildEnvelopeFollowerKnobs (int x, int y, bool bipolar, juce::Component& panel,
                                     const FourRecords& records);
    // A panel's or column's title.
    void createTitle (const juce::String& text, juce::Rectangle<int> bounds, juce::Component& panel);
    // A MIDI setup button in a panel (placed by buildLfoPanel) that opens the MIDI setup panel.
    Button& createMidiSetupButton (juce::Component& panel);
    // The wave editor of the next wave, in its frame with its tool row, into the panel.
    void buildWaveEditor (int x, int y, int traceSlot, bool bipolar, bool subLfo, juce::Component& panel,
                          const juce::String& title);
    // The host name of slot k's target ("Filter 1 Cutoff").
    juce::String slotName (int slot) const;

    std::unique_ptr<ModulationUnderlay> underlay;
    std::array<juce::Component*, kNumModulationGroups> modulationPanels{};
    std::array<KnobWithModulation*, kNumModulationGroups> groupKnobs{};
    std::array<Button*, kNumMidiSetupButtons> midiSetupButtons{};
    std::array<LfoButtons, kNumLfos> lfoButtons{};
    std::array<WaveControl*, kNumWaves> waveControls{};
    int waveControlCount = 0;
    int shownGroup = 0;
    int requestedGroup = 0;
    float fadeAlpha = 0.0f;
    std::vector<ResizableWaveControl*> waveFrames;
    MidiSetupPanel* midiSetupPanel = nullptr;
    bool panelsBuilt = false;

    JUCE_DECLARE_NON_COPYABLE (AudioEditorUnifiedModulation)
};

} // namespace tw
