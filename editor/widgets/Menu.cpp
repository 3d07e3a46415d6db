#include "editor/widgets/Menu.h"

#include "common/ProductConstants.h"
#include "dsp/Filter.h"
#include "dsp/ToneTarnwhistler.h"
#include "dsp/WaveOscillator.h"
#include "editor/widgets/AudioEditorBase.h"
#include "editor/widgets/ImagePanel.h"
#include "editor/widgets/MenuClosing.h"
#include "editor/widgets/MidiMapClient.h"

namespace tw
{

Menu::Menu (AudioEditorBase& editor, int parameterIndex, const void* stripPng, int stripSize, int frames)
    : Menu (editor, parameterIndex, EventId{}, stripPng, stripSize, frames)
{
    addListener (this);
}

Menu::Menu (AudioEditorBase& editor, EventId id, const void* stripPng, int stripSize, int frames)
    : Menu (editor, -1, id, stripPng, stripSize, frames)
{
    if (eventId != EventId{})
        addListener (this);
}

Menu::Menu (AudioEditorBase& editor, int parameterIndex, EventId id, const void* stripPng, int stripSize,
            int frames)
    : AudioControl (editor, parameterIndex), juce::ComboBox ("Menu"), eventId (id),
      strip (decodeImage (stripPng, stripSize)), frameCount (juce::jmax (1, frames))
{
    routeMouseToMenu();
    refuseKeyboardFocus();
    setSize (strip.getWidth(), strip.getHeight() / frameCount);
}

Menu::~Menu()
{
    removeListener (this);
}

void Menu::setStep (int step)
{
    setSelectedId (step + 1, juce::dontSendNotification);
}

bool Menu::inLearnMode() const noexcept
{
    const auto* client = getMidiMapClient();
    return client != nullptr && client->learnMode;
}

void Menu::updateFrameOffset()
{
    const int h = strip.getHeight();
    frameOffset = hover ? h / frameCount : 0;
    if (!isEnabled() && frameCount == 4) // isEnabled() is false for a disabled ancestor too
        frameOffset += h / 2;
    repaint();
}

void Menu::mouseEnter (const juce::MouseEvent& e)
{
    juce::ComboBox::mouseEnter (e);
    hover = true;
    updateFrameOffset();
}

void Menu::mouseExit (const juce::MouseEvent& e)
{
    juce::ComboBox::mouseExit (e);
    hover = false;
    updateFrameOffset();
}

void Menu::enablementChanged()
{
    juce::ComboBox::enablementChanged();
    Layout::applyMenuTextColour (*this);
    updateFrameOffset();
}

void Menu::lookAndFeelChanged()
{
    juce::ComboBox::lookAndFeelChanged();
    routeMouseToMenu();
    refuseKeyboardFocus();
}

void Menu::refuseKeyboardFocus()
{
    // A menu is worked with the mouse: holding the focus, it would let the arrow keys and Return
    // change its parameter behind the user's back. The framework asks for the focus again
    // whenever the look and feel changes. A click still moves the focus away from wherever it
    // was, to the editor.
    setWantsKeyboardFocus (false);
}

void Menu::routeMouseToMenu()
{
    // The framework builds a new text label whenever the look and feel or a colour changes: the
    // mouse goes to the menu itself, so a label replaced under the pointer never swallows an exit
    // or a click.
    for (auto* child : getChildren())
        if (dynamic_cast<juce::Label*> (child) != nullptr)
            child->setInterceptsMouseClicks (false, false);
}

void Menu::mouseDown (const juce::MouseEvent& e)
{
    // In learn mode the click belongs to the MIDI-learn client, which makes this its target.
    if (inLearnMode())
        return;
    juce::ComboBox::mouseDown (e);
}

void Menu::showPopup()
{
    // The chosen item shows on the face as the list goes; the framework selects it again when its
    // end of the list comes, which changes nothing, and the listeners hear of the choice once.
    juce::Component::SafePointer<Menu> self (this);
    closeMenuOnChoice (*getRootMenu(),
                       [self] (int itemId)
                       {
                           if (self == nullptr)
                               return;
                           self->hidePopup();
                           self->setSelectedId (itemId);
                       });
    juce::ComboBox::showPopup();
}

void Menu::paint (juce::Graphics& g)
{
    juce::ComboBox::paint (g);

    // The learn highlight goes over the face, which covers the whole menu.
    if (const auto* client = getMidiMapClient(); client != nullptr && client->learnMode)
    {
        const auto area = getLocalBounds().toFloat().reduced (0.5f);
        g.setColour (kAccentColour.brighter (0.9f).withAlpha ((juce::uint8)0x19));
        g.fillRoundedRectangle (area, 6.0f);
        if (client->selected)
        {
            g.setColour (kAccentColour);
            g.drawRoundedRectangle (area, 6.0f, 1.0f);
        }
    }
}

void Menu::comboBoxChanged (juce::ComboBox*)
{
    const int id = getSelectedId();
    // A dismissed or empty list, or a text that names no item, chooses nothing.
    if (id <= 0)
        return;

    if (eventId == EventId{})
    {
        if (parameterIndex >= 0)
            sendStepFromGui (id - 1);
        return;
    }
    post (IntEvent (eventId, id, 0, false), true);
}

// ---- the product's menu items ---------------------------------------------------------------

namespace MenuItems
{

void addFilterTypes (juce::ComboBox& menu)
{
    for (int step = 0; step < kNumFilterTypes; ++step)
    {
        const auto type = (FilterType)step;
        if (const juce::String heading (filterTypeGroupHeading (type)); heading.isNotEmpty())
            menu.addSectionHeading (heading);
        menu.addItem (filterTypeName (type), step + 1);
    }
}

void addFilterRoutings (juce::ComboBox& menu)
{
    menu.addSectionHeading ("Filter Routing");
    for (int step = 0; step < (int)std::size (kFilterRoutingTexts); ++step)
        menu.addItem (kFilterRoutingTexts[step], step + 1);
}

void addResonanceDistortions (juce::ComboBox& menu)
{
    menu.addSectionHeading ("Resonance Distortion");
    menu.addItem ("Soft", (int)ResonanceDistortionMode::Soft + 1);
    menu.addItem ("Hard", (int)ResonanceDistortionMode::Hard + 1);
}

void addLfoSpeedTypes (juce::ComboBox& menu, bool subLfo)
{
    for (int step = 0; step < kNumLfoSpeedTypes; ++step)
    {
        switch ((LfoSpeedType)step)
        {
        case LfoSpeedType::BeatSynced:
            menu.addSectionHeading ("Position Synced to DAW");
            break;
        case LfoSpeedType::BeatRetrig:
            menu.addSectionHeading ("MIDI Triggered");
            break;
        case LfoSpeedType::BeatOneShot:
            menu.addSectionHeading ("MIDI 1-Shot");
            break;
        default:
            break;
        }
        juce::String text (kLfoSpeedTypeTexts[step]);
        if (subLfo)
            text = text.upToLastOccurrenceOf (" *", false, false);
        menu.addItem (text, step + 1);
    }
    if (!subLfo)
        menu.addSectionHeading ("* Speed modulation available");
}

void addLoopLengths (juce::ComboBox& menu)
{
    menu.addSectionHeading ("Beat Loop Length");
    for (int step = 0; step < kNumLoopLengths; ++step)
    {
        // Groups: up to 1/32, 1/8d, 3/4, 3 bars, 32 bars.
        if (step == 3 || step == 6 || step == 10 || step == 14)
            menu.addSeparator();
        menu.addItem (kLoopLengthTexts[step], step + 1);
    }
}

} // namespace MenuItems

} // namespace tw
