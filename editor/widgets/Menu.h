#pragma once

#include "editor/widgets/Control.h"
#include "editor/widgets/Layout.h"

namespace tw
{

// The editor's drop-down list: the framework's combo box with its face drawn from one frame of an
// image strip (Layout draws the frame, the item text and the filter icon). Frame 0 is the face at
// rest, frame 1 the face under the mouse; a 4-frame strip adds the disabled faces (frame 2, and
// frame 3 under the mouse), other strips show the enabled faces when disabled.
//
// Two forms. Bound to a stepped parameter, item id = step + 1 (headings and separators are no
// items): choosing an item writes the step to the parameter and the host, and a step from the
// processor selects its item without writing anything back. Bound to an event id, choosing an
// item posts an IntEvent with the item id (forwarded); event id 0 reacts to nothing. A choice of
// no item (id 0 or below, a dismissed or empty list) changes nothing.
//
// The list opens asynchronously (the framework's showMenuAsync, which forgets its callback when
// the menu is deleted first). A choice takes the list off the screen at once and shows the chosen
// item on the face (closeMenuOnChoice); the notification of the choice comes as before. With a MIDI-learn
// client in learn mode a click does not open it: the client makes the menu its learn target, and the menu
// shows the learn highlight.
//
// Message thread only.
class Menu : public AudioControl, public juce::ComboBox, public juce::ComboBox::Listener, public StripFace
{
public:
    // The parameter form.
    Menu (AudioEditorBase& editor, int parameterIndex, const void* stripPng, int stripSize, int frameCount);
    // The event form.
    Menu (AudioEditorBase& editor, EventId eventId, const void* stripPng, int stripSize, int frameCount);
    ~Menu() override;

    // Selects the item of a step (id step + 1) without notification.
    void setStep (int step) override;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void enablementChanged() override;
    void lookAndFeelChanged() override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void showPopup() override;

    const juce::Image& getStripImage() const noexcept override { return strip; }
    int getFrameOffset() const noexcept override { return frameOffset; }

    EventId getEventId() const noexcept { return eventId; }
    int getFrameCount() const noexcept { return frameCount; }

private:
    Menu (AudioEditorBase& editor, int parameterIndex, EventId eventId, const void* stripPng, int stripSize,
          int frameCount);
    bool inLearnMode() const noexcept;
    void routeMouseToMenu();
    void refuseKeyboardFocus();
    void updateFrameOffset();

    EventId eventId;
    juce::Image strip;
    int frameCount;
    int frameOffset = 0;
    bool hover = false;

    JUCE_DECLARE_NON_COPYABLE (Menu)
};

// The items of the product's menus, their texts taken from where the sound engine names them.
// Ids are the parameter's steps plus one; headings are no items.
namespace MenuItems
{
// "Filter Off" to "24dB S-K Notch" under their group headings (ids 1 to 19).
void addFilterTypes (juce::ComboBox& menu);
// Heading "Filter Routing", "Serial" (1) and "Parallel" (2).
void addFilterRoutings (juce::ComboBox& menu);
// Heading "Resonance Distortion", "Soft" (1) and "Hard" (2).
void addResonanceDistortions (juce::ComboBox& menu);
// The seven speed types under their headings; a slot LFO marks the types whose speed can be
// modulated with " *" and explains the mark in a last heading, a sub-LFO has neither.
void addLfoSpeedTypes (juce::ComboBox& menu, bool subLfo);
// Heading "Beat Loop Length", then the 18 loop lengths in five groups (ids 1 to 18).
void addLoopLengths (juce::ComboBox& menu);
} // namespace MenuItems

} // namespace tw
