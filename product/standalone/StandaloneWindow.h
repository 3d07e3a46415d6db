#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace tw
{

// The standalone application's window: the framework's standalone window (the processor played
// through the audio and MIDI devices, its editor, an Options menu in the title bar), held to the
// editor's rule that no key press outside a text field changes the sound. None of the window's
// own buttons (Options, the muted input's Settings, the title bar's) takes the keyboard, so
// neither Tab nor Return can reach them; the keyboard the window gets goes on to the editor,
// where it rests on the editor's keyboard home or an open dialog. "Reset to default state" on a
// modified program asks the editor's "Attention" question first and resets only on Yes;
// without an editor to ask with, a modified program is kept. The window is drawn again as soon
// as the Options menu or a file window over it closes.
//
// Message thread only.
class StandaloneWindow : public juce::StandaloneFilterWindow
{
public:
    // The items of the Options menu, by their ids.
    enum OptionsItem
    {
        audioSettingsItem = 1,
        saveStateItem = 2,
        loadStateItem = 3,
        resetItem = 4
    };

    // As the framework's application builds its window: settings (may be null; not owned) keep
    // the devices, the window's place and the plug-in's state.
    StandaloneWindow (const juce::String& title, juce::PropertySet* settings);
    ~StandaloneWindow() override;

    // Carries out an item of the Options menu.
    void runOptionsItem (int item);

    // The editor shown now (null without one).
    juce::AudioProcessorEditor* getEditor() const;

    void focusGained (FocusChangeType cause) override;
    void lookAndFeelChanged() override;
    void childrenChanged() override;

private:
    // The Options button: shows the menu, whose items go through runOptionsItem.
    void buttonClicked (juce::Button*) override;
    void resetAfterAsking();
    // "Save current state..." and "Load a saved state...": the file window, then the state
    // written to or read from the chosen file.
    void chooseStateFile (bool save);
    // Draws the whole window again at once (after a menu or a file window over it closed).
    void redrawNow();
    // Every button of the window outside the editor stops wanting the keyboard.
    void refuseKeyboardFocus();

    JUCE_DECLARE_NON_COPYABLE (StandaloneWindow)
};

} // namespace tw
