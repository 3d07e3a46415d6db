/*
 * The editor's widget factories and its save dialog. Each factory builds a widget and sets its
 * tip, position and look. It hands the widget to ownWidget and adds it to the given parent, or to
 * the background when the parent is null. Widgets driven by a parameter are then tied to its index
 * with bindControl. Knobs with modulation also get a modulate button placed from the knob's width.
 * One UploadDialog exists at a time: each new question replaces it, and a counter keeps the late
 * release after an answer from removing a newer dialog.
 */
#include "editor/window/AudioEditorHelpers.h"

#include "core/processor/AudioProcessorBase.h"
#include "editor/widgets/Font.h"
#include "editor/widgets/Knob.h"
#include "editor/widgets/Label.h"
#include "editor/widgets/Menu.h"
#include "editor/widgets/ParamDisplay.h"
#include "editor/widgets/UploadDialog.h"
#include "editor/window/MidiSetupPanel.h"
#include "nodes/ParameterLayout.h"
#include "nodes/ParameterRecord.h"
#include "nodes/ParameterStore.h"

#include <ArtworkData.h>

namespace tw
{

namespace
{
// The parameter displays' opaque text and hover colours, their fixed size, font index and
// justification; the label fills the display.
constexpr juce::uint32 kDisplayTextColour = 0xFFDCDCDC;
constexpr juce::uint32 kDisplayHoverColour = 0xFFFF8F2E;
constexpr int kDisplayWidth = 30;
constexpr int kDisplayHeight = 16;
constexpr int kDisplayFont = 1;
constexpr int kDisplayJustification = juce::Justification::left | juce::Justification::bottom;

// The tip of every modulate button placed beside a modulation knob.
const char* const kModulateHint = "Click to edit modulations for this parameter. Note: You can also "
                                  "double-click the knob to edit its modulations.";

// The strips a knob is built with: the defaults where none are given (a size goes with its
// pointer), and no disabled strip where its frames would not line up with the strip's.
struct KnobStrips
{
    // The strip to draw and its byte size, and the disabled strip with its size, which end as null
    // and 0 when the disabled strip cannot be used.
    const void* strip;
    int stripSize;
    const void* disabled;
    int disabledSize;

    // A null pointer takes the default artwork together with the default's size; a given size is
    // used only with its given pointer. With a custom strip and no disabled strip, the default
    // disabled strip is still checked against the custom one.
    KnobStrips (const void* s, int sSize, const void* d, int dSize)
        : strip (s != nullptr ? s : ArtworkData::KnobFilmStrip_png),
          stripSize (s != nullptr ? sSize : ArtworkData::KnobFilmStrip_pngSize),
          disabled (d != nullptr ? d : ArtworkData::KnobFilmStripDisabled_png),
          disabledSize (d != nullptr ? dSize : ArtworkData::KnobFilmStripDisabled_pngSize)
    {
        // Compared by their headers: the knob decodes a strip only when it draws it.
        if (readPngSize (disabled, disabledSize) != readPngSize (strip, stripSize))
        {
            // The knob then has no disabled strip at all.
            disabled = nullptr;
            disabledSize = 0;
        }
    }
};
} // namespace

AudioEditorHelpers::AudioEditorHelpers (AudioProcessorBase& processor) : AudioEditorBase (processor) {}

AudioEditorHelpers::~AudioEditorHelpers()
{
    // The dialog was built with a reference to this editor, so it goes while the editor's parts
    // still exist.
    uploadDialog.reset();
}

void AudioEditorHelpers::releaseProcessorParts()
{
    // The save dialog goes before the base releases its own parts, as in the destructor.
    uploadDialog.reset();
    AudioEditorBase::releaseProcessorParts();
}

// ---- the factories ----------------------------------------------------------------------------

template <typename Widget>
Widget* AudioEditorHelpers::addToParent (std::unique_ptr<Widget> widget, juce::Component* parent)
{
    // The editor owns the widget from here on; the returned pointer is the owned object, not the
    // moved-from unique_ptr.
    auto& owned = ownWidget (std::move (widget));
    (parent != nullptr ? *parent : getBackground()).addAndMakeVisible (owned);
    return &owned;
}

// Setup shared by plain and modulation knobs. x and y name the artwork's top left, so the
// component is shifted by the artwork's offset within it.
template <typename KnobType>
KnobType* AudioEditorHelpers::addKnob (std::unique_ptr<KnobType> knob, const juce::String& title, int x,
                                       int y, ValueFormatter formatter, bool centred,
                                       const juce::String& hint, juce::Component* parent)
{
    knob->attachMidiMapClient();
    knob->setCentred (centred);
    // An empty title leaves the knob without a title label.
    if (title.isNotEmpty())
        knob->setTitleLabel (title);
    knob->setValueLabel (formatter);
    knob->setTip (hint);
    knob->setTopLeftPosition (x - kKnobArtworkX, y - kKnobArtworkY);
    auto* result = addToParent (std::move (knob), parent);
    // Binding comes after the knob is owned and shown, with the index the knob itself reports.
    bindControl (result->getParameterIndex(), *result);
    return result;
}

Button* AudioEditorHelpers::createButton (int x, int y, const void* png, int pngSize, juce::Component* parent,
                                          const juce::String& hint, ButtonStyle style)
{
    auto button = std::make_unique<Button> (*this, png, pngSize, style);
    button->setTip (hint);
    button->setTopLeftPosition (x, y); // its size is one frame of its strip
    // Tip and position are set before the button is handed over.
    return addToParent (std::move (button), parent);
}

ButtonWithHint* AudioEditorHelpers::createButtonWithHint (int x, int y, const void* png, int pngSize,
                                                          juce::Component* parent, ButtonStyle style)
{
    auto button = std::make_unique<ButtonWithHint> (*this, png, pngSize, style);
    button->setTopLeftPosition (x, y);
    return addToParent (std::move (button), parent);
}

ButtonToggleParameter* AudioEditorHelpers::createToggleButton (int x, int y, const void* png, int pngSize,
                                                               int parameterIndex, juce::Component* parent,
                                                               const juce::String& hint, ButtonStyle style)
{
    auto button = std::make_unique<ButtonToggleParameter> (*this, png, pngSize, parameterIndex, style);
    button->setTip (hint);
    button->setTopLeftPosition (x, y);
    auto* result = addToParent (std::move (button), parent);
    // The toggle button binds its audio control, not the button component.
    bindControl (parameterIndex, result->getAudioControl());
    return result;
}

Knob* AudioEditorHelpers::createKnob (const ParameterRecord& record, const juce::String& title, int x, int y,
                                      ValueFormatter formatter, float defaultValue, bool centred,
                                      const juce::String& hint, juce::Component* parent, const void* strip,
                                      int stripSize, const void* disabledStrip, int disabledStripSize)
{
    // The defaults and the frame check are resolved before the knob is built.
    const KnobStrips strips (strip, stripSize, disabledStrip, disabledStripSize);
    auto knob = std::make_unique<Knob> (*this, record.index, strips.strip, strips.stripSize, strips.disabled,
                                        strips.disabledSize, defaultValue);
    return addKnob (std::move (knob), title, x, y, formatter, centred, hint, parent);
}

KnobWithModulation* AudioEditorHelpers::createKnobWithModulation (
    const ParameterRecord& record, const juce::String& title, int x, int y, ValueFormatter formatter,
    float defaultValue, int group, bool centred, const juce::String& hint, juce::Component* parent,
    const void* strip, int stripSize, const void* disabledStrip, int disabledStripSize)
{
    const KnobStrips strips (strip, stripSize, disabledStrip, disabledStripSize);
    // The Intensity sub-modulations scale their LFO's output by -1..1.
    const bool bipolarSignal = group > 9 && group % 2 == 0;
    auto knob = std::make_unique<KnobWithModulation> (
        *this, record.index, ParameterIndices::visibleModulation, group, bipolarSignal, defaultValue,
        getServices().getModulationDisplay (record.index), strips.strip, strips.stripSize, strips.disabled,
        strips.disabledSize);
    auto* result = addKnob (std::move (knob), title, x, y, formatter, centred, hint, parent);

    const int width = result->getWidth();
    // The button's offset depends on the knob's width: a large knob of width w puts it at (x + w −
    // 43, y + 1), a small one at (x + w − 25, y − 5).
    const int small = width < kLargeKnobWidth ? 1 : 0;
    auto* button = createButton (x + width + 18 * small - 43, y - 6 * small + 1,
                                 ArtworkData::ModulateButton_png, ArtworkData::ModulateButton_pngSize, parent,
                                 kModulateHint, ButtonStyle::OnOffHoverFrames);
    // A click on the button of the group on show keeps it on show.
    button->setSelectOnly (true);
    // The button starts pressed only for the group whose modulations are on show, without
    // notifying anyone.
    button->setToggleState (getParameterStore().visibleModulation.getStep() == group,
                            juce::dontSendNotification);
    // The knob keeps the button so the two can act together.
    result->setLinkedButton (button);
    return result;
}

ParamDisplay* AudioEditorHelpers::createParamDisplay (int parameterIndex, int x, int y,
                                                      const juce::String& hint, juce::Component* parent,
                                                      float defaultValue)
{
    // Values show with two decimals, and the display takes part in MIDI learn.
    auto display = std::make_unique<ParamDisplay> (*this, parameterIndex, formatValue2Decimals, defaultValue);
    display->attachMidiMapClient();
    display->setTip (hint);
    auto& label = display->getLabel();
    label.setFont (Font (kDisplayFont));
    display->setColours (juce::Colour (kDisplayTextColour), juce::Colour (kDisplayHoverColour));
    display->setJustification (kDisplayJustification);
    auto* result = addToParent (std::move (display), parent);
    // The bounds are set after adding, with the label filling the display from its own origin.
    result->setBounds (x, y, kDisplayWidth, kDisplayHeight);
    label.setBounds (0, 0, kDisplayWidth, kDisplayHeight);
    bindControl (parameterIndex, *result);
    return result;
}

Menu* AudioEditorHelpers::createMenu (const ParameterRecord& record, int x, int y, const void* strip,
                                      int stripSize, int frameCount, const juce::String& hint, bool midiLearn,
                                      juce::Component* parent)
{
    auto menu = std::make_unique<Menu> (*this, record.index, strip, stripSize, frameCount);
    // Only menus asked for take part in MIDI learn.
    if (midiLearn)
        menu->attachMidiMapClient();
    menu->setTip (hint);
    menu->setLookAndFeel (&getLayout());
    Layout::applyMenuTextColour (*menu);
    // Item 1 is selected quietly before bindControl ties the menu to its parameter.
    menu->setSelectedId (1, juce::dontSendNotification);
    menu->setTopLeftPosition (x, y); // its size is one frame of its strip
    auto* result = addToParent (std::move (menu), parent);
    bindControl (record.index, *result);
    return result;
}

Menu* AudioEditorHelpers::createEventMenu (EventId eventId, int x, int y, const void* strip, int stripSize,
                                           int frameCount, const juce::String& hint, juce::Component* parent)
{
    // An event menu has no parameter: no binding, no MIDI learn and no initial selection.
    auto menu = std::make_unique<Menu> (*this, eventId, strip, stripSize, frameCount);
    menu->setTip (hint);
    menu->setLookAndFeel (&getLayout());
    Layout::applyMenuTextColour (*menu);
    menu->setTopLeftPosition (x, y);
    return addToParent (std::move (menu), parent);
}

Label* AudioEditorHelpers::createLabel (const juce::String& text, int sizeIndex, juce::Colour colour,
                                        juce::Rectangle<int> bounds, juce::Component* parent, bool visible)
{
    auto label = std::make_unique<Label> (sizeIndex, text);
    label->setColour (juce::Label::textColourId, colour);
    label->setBounds (bounds);
    auto* result = addToParent (std::move (label), parent);
    // addToParent always makes the widget visible, so the wanted visibility is applied afterwards.
    result->setVisible (visible);
    return result;
}

ImagePanel* AudioEditorHelpers::createImagePanel (const void* png, int pngSize, int x, int y,
                                                  juce::Component* parent, bool opaque, bool visible)
{
    auto panel = std::make_unique<ImagePanel> (*this, png, pngSize, opaque);
    panel->setTopLeftPosition (x, y);
    auto* result = addToParent (std::move (panel), parent);
    // As with labels, visibility is set after addToParent has shown the panel.
    result->setVisible (visible);
    return result;
}

MidiSetupPanel* AudioEditorHelpers::createMidiSetupPanel()
{
    auto& store = getParameterStore();
    // Without a MIDI input in the store there is no panel, and callers get null.
    if (store.midiIn == nullptr)
        return nullptr;
    auto& panel = ownWidget (std::make_unique<MidiSetupPanel> (
        *this, getWidth(), getHeight(), getServices().getMidiInputPortNames(),
        getAudioProcessor().wrapperType, *store.midiIn, store.midiInChannel, store.midiInOctave,
        store.midiInNote));
    // The panel starts hidden.
    addChildComponent (panel);
    // The overlays of the base lie above it, the text dialog lowest of them.
    if (textDialogSlot != nullptr)
        panel.toBehind (textDialogSlot.get());
    return &panel;
}

// ---- the save dialog ----------------------------------------------------------------------------

void AudioEditorHelpers::runUploadDialog (const juce::String& title, const juce::String& prompt,
                                          const juce::String& secondText, const juce::String& defaultName,
                                          std::function<void (const PresetNameAnswer&)> onClose)
{
    // A dialog still open answers empty as it goes.
    uploadDialog.reset();

    uploadDialog = std::make_unique<UploadDialog> (*this, getWidth(), getHeight());
    addChildComponent (*uploadDialog);
    // Numbers this question so a release meant for an older dialog can tell it is stale.
    const int question = ++uploadQuestions;

    // The release runs later, when the editor may already be gone; the SafePointer turns null
    // then.
    juce::Component::SafePointer<AudioEditorHelpers> editor (this);
    uploadDialog->ask (title, prompt, secondText, defaultName,
                       [editor, question, onClose = std::move (onClose)] (const PresetNameAnswer& answer)
                       {
                           // The caller hears the answer first, while the dialog still exists.
                           if (onClose)
                               onClose (answer);
                           // The dialog answers from inside its own handlers: it goes afterwards.
                           juce::MessageManager::callAsync (
                               [editor, question]
                               {
                                   // If question 3 is answered and question 4 opens before this
                                   // runs, the counter reads 4, so the new dialog stays.
                                   if (editor != nullptr && editor->uploadQuestions == question)
                                       editor->uploadDialog.reset();
                               });
                       });
}

void AudioEditorHelpers::askForPresetName (const PresetNameRequest& request,
                                           std::function<void (const PresetNameAnswer&)> onClose)
{
    // The request's notice becomes the dialog's second text.
    runUploadDialog (request.title, request.prompt, request.notice, request.defaultName, std::move (onClose));
}

} // namespace tw
