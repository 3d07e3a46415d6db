#pragma once

#include "core/editorlink/PresetNameAsker.h"
#include "editor/widgets/AudioEditorBase.h"
#include "editor/widgets/Button.h"
#include "editor/widgets/ValueFormatter.h"

#include <functional>
#include <memory>

namespace tw
{

class Knob;
class KnobWithModulation;
class Label;
class Menu;
class MidiSetupPanel;
class ParamDisplay;
struct ParameterRecord;
class UploadDialog;

// The second layer of the editor chain: the factories that every page builder creates its
// widgets with, one call each (create, hint, place, show, add to the parent, bind to the
// parameter), and the save dialog that the processor runs.
//
// Every factory: a null parent means the main page (getBackground()); the widget is added on top
// of the parent's children and made visible; an empty hint gives the widget no hint; the editor
// owns the widget for its lifetime (ownWidget) and the returned pointer is never null. Positions
// are pixels in the parent.
//
// Message thread only, while the editor is being built.
class AudioEditorHelpers : public AudioEditorBase, public PresetNameAsker
{
public:
    // The artwork of a knob lies this far right of and below its component's corner: the knob
    // factories take the artwork's position.
    static constexpr int kKnobArtworkX = 9;
    static constexpr int kKnobArtworkY = 2;
    // Knob components from this width up are large: their modulate button sits differently.
    static constexpr int kLargeKnobWidth = 81;

    explicit AudioEditorHelpers (AudioProcessorBase& processor);
    // A save dialog still open is answered with an empty answer.
    ~AudioEditorHelpers() override;

    // ---- the factories ------------------------------------------------------------------------
    // A button of one frame of the PNG strip at (x, y), bound to no parameter; the caller adds
    // its clicks (Button::addClickCallbacks).
    Button* createButton (int x, int y, const void* png, int pngSize, juce::Component* parent,
                          const juce::String& hint, ButtonStyle style);

    // A button with a text panel above it while hovered; its text comes later
    // (ButtonWithHint::setHintText), so the panel lands above the button where it was placed.
    ButtonWithHint* createButtonWithHint (int x, int y, const void* png, int pngSize, juce::Component* parent,
                                          ButtonStyle style);

    // An on/off button bound to a two-step parameter.
    ButtonToggleParameter* createToggleButton (int x, int y, const void* png, int pngSize, int parameterIndex,
                                               juce::Component* parent, const juce::String& hint,
                                               ButtonStyle style);

    // A knob for the record's parameter whose artwork lies at (x, y): the component goes to
    // (x - 9, y - 2). A null strip means the default strip (KnobFilmStrip), a null disabled strip
    // the default disabled strip; a disabled strip whose size differs from the strip's is not
    // used (the knob then shows its strip when disabled), so no frame is ever cut misaligned.
    // The title label only when the title is not empty; the value label always. With a MIDI-learn
    // client.
    Knob* createKnob (const ParameterRecord& record, const juce::String& title, int x, int y,
                      ValueFormatter formatter, float defaultValue, bool centred, const juce::String& hint,
                      juce::Component* parent, const void* strip = nullptr, int stripSize = 0,
                      const void* disabledStrip = nullptr, int disabledStripSize = 0);

    // A knob as createKnob that shows the modulation of modulation group `group` (the step of
    // "Visible Modulation" that shows its panel): with the processor's display of its modulation
    // (none when the processor records none; the signal is bipolar for the Intensity
    // sub-modulation groups, group > 9 and even) and its modulate button, a select-only
    // ModulateButton (style 6) in the same parent at (x + W + 18s - 43, y - 6s + 1), W the knob's
    // width and s 1 for a small knob (W < 81) else 0, on while the group is on show, with its
    // hint, linked to the knob (KnobWithModulation::getLinkedButton). The caller adds the
    // button's click (which selects the group) and keeps the knob for its group.
    KnobWithModulation* createKnobWithModulation (const ParameterRecord& record, const juce::String& title,
                                                  int x, int y, ValueFormatter formatter, float defaultValue,
                                                  int group, bool centred, const juce::String& hint,
                                                  juce::Component* parent, const void* strip = nullptr,
                                                  int stripSize = 0, const void* disabledStrip = nullptr,
                                                  int disabledStripSize = 0);

    // A 30 x 16 readout of the parameter at (x, y) with two decimals: font 1, light grey turning
    // orange under the mouse, at the bottom left; with a MIDI-learn client.
    ParamDisplay* createParamDisplay (int parameterIndex, int x, int y, const juce::String& hint,
                                      juce::Component* parent, float defaultValue);

    // A drop-down list of the record's stepped parameter at (x, y), one frame of the strip in
    // size, in the editor's look and feel, showing item 1 until the first refresh shows the real
    // step. The caller adds the items (id = step + 1) and headings. midiLearn gives it a
    // MIDI-learn client; without one it can never become a learn target.
    Menu* createMenu (const ParameterRecord& record, int x, int y, const void* strip, int stripSize,
                      int frameCount, const juce::String& hint, bool midiLearn, juce::Component* parent);

    // A drop-down list bound to no parameter: choosing item id n posts an IntEvent {n} with the
    // event id (forwarded). The caller adds the items and then selects one without notification
    // (no refresh ever selects one for it).
    Menu* createEventMenu (EventId eventId, int x, int y, const void* strip, int stripSize, int frameCount,
                           const juce::String& hint, juce::Component* parent);

    // A label in font sizeIndex and a text colour with the given bounds; visible or hidden.
    Label* createLabel (const juce::String& text, int sizeIndex, juce::Colour colour,
                        juce::Rectangle<int> bounds, juce::Component* parent, bool visible = true);

    // A picture at (x, y) at its natural size: a page or panel background; visible or hidden.
    ImagePanel* createImagePanel (const void* png, int pngSize, int x, int y, juce::Component* parent,
                                  bool opaque, bool visible = true);

    // The editor's MIDI setup panel, built hidden over the whole editor from the processor's MIDI
    // input ports, wrapper type and MIDI input parameters. It lies above every page and panel
    // built before it and below the dialogs and the message screen, so a message shown while it
    // is open (a port that cannot be opened) is not hidden behind it. Null for a processor
    // without MIDI input parameters. The editor makes one, once.
    MidiSetupPanel* createMidiSetupPanel();

    // ---- the save dialog ----------------------------------------------------------------------
    // Shows a new upload dialog over the whole editor, as its top child, and returns at once.
    // onClose is called exactly once: with the entered name and the state of the private switch,
    // or with an empty name and false when the user cancels, another save dialog takes its
    // place or the editor closes. The dialog goes once it has answered.
    void runUploadDialog (const juce::String& title, const juce::String& prompt,
                          const juce::String& secondText, const juce::String& defaultName,
                          std::function<void (const PresetNameAnswer&)> onClose);
    // The processor's preset-name question, through runUploadDialog.
    void askForPresetName (const PresetNameRequest& request,
                           std::function<void (const PresetNameAnswer&)> onClose) override;

    // The save dialog on show, or null.
    UploadDialog* getUploadDialog() const noexcept { return uploadDialog.get(); }

protected:
    void releaseProcessorParts() override;

private:
    // Adds the widget visible on top of the parent (the main page for null) and keeps it for
    // the editor's lifetime.
    template <typename Widget> Widget* addToParent (std::unique_ptr<Widget> widget, juce::Component* parent);
    // What both knob factories do once the knob is made: MIDI learn, labels, hint, place, add, bind.
    template <typename KnobType>
    KnobType* addKnob (std::unique_ptr<KnobType> knob, const juce::String& title, int x, int y,
                       ValueFormatter formatter, bool centred, const juce::String& hint,
                       juce::Component* parent);

    std::unique_ptr<UploadDialog> uploadDialog;
    int uploadQuestions = 0; // counts the dialogs, so a late clean-up never removes a newer one
};

} // namespace tw
