/*
 * A text dialog for a preset's name with a drawn "Set to Private" switch placed on its panel.
 * ask() wraps the caller's callback so the answer is built from the entered name and the switch's
 * state when the question ends. setVisible turns the switch back on each time the dialog is shown,
 * and the destructor cancels an open question while the switch still exists.
 */
#include "editor/widgets/UploadDialog.h"

#include "common/EditorPalette.h"
#include "common/ProductConstants.h"
#include "common/TextAlphabets.h"

namespace tw
{

// The framework's switch drawn in the program's font (the framework's own text would name a
// system font, which draws nothing on Linux).
class UploadDialog::PrivateSwitch : public juce::ToggleButton
{
public:
    PrivateSwitch() : juce::ToggleButton ("Set to Private")
    {
        setColour (juce::ToggleButton::textColourId, juce::Colour (kLabelTextColour));
        // Clicking it keeps the focus in the field, so the question stays open.
        setWantsKeyboardFocus (false);
        setMouseClickGrabsKeyboardFocus (false);
    }

    void resized() override
    {
        constexpr float size = 11.0f;
        // The box is centred vertically, 1 px from the left: in the 17 px high switch its top is
        // at (17 - 11) / 2 = 3.
        box = {1.0f, ((float)getHeight() - size) * 0.5f, size, size};
        tick.clear();
        // A check mark of two strokes inside the box, rebuilt whenever the size changes.
        tick.startNewSubPath (box.getX() + 2.5f, box.getCentreY());
        tick.lineTo (box.getX() + 4.8f, box.getBottom() - 2.5f);
        tick.lineTo (box.getRight() - 2.2f, box.getY() + 2.5f);
    }

    void paintButton (juce::Graphics& g, bool over, bool down) override
    {
        const auto text = findColour (juce::ToggleButton::textColourId);
        // The box is drawn at 85% opacity at rest and fully opaque while hovered or pressed.
        g.setColour (text.withAlpha (over || down ? 1.0f : 0.85f));
        g.drawRoundedRectangle (box, 2.0f, 1.0f);
        if (getToggleState())
        {
            g.setColour (kAccentColour);
            g.strokePath (tick, juce::PathStrokeType (1.8f));
        }
        g.setColour (text);
        g.setFont (Font (1));
        // The text starts 5 px right of the box: the box ends at 12, so the text starts at 17.
        g.drawText (getButtonText(), getLocalBounds().withTrimmedLeft ((int)box.getRight() + 5),
                    juce::Justification::centredLeft, false);
    }

private:
    juce::Rectangle<float> box;
    juce::Path tick;
};

namespace
{
constexpr int kSwitchX = 291, kSwitchY = 15, kSwitchWidth = 100, kSwitchHeight = 17;
} // namespace

UploadDialog::UploadDialog (ControlEditor& editor, int width, int height)
    : TextDialog (editor, width, height), privateSwitch (std::make_unique<PrivateSwitch>())
{
    // Placed relative to the panel, so the switch moves with it.
    privateSwitch->setBounds (getPanel().getX() + kSwitchX, getPanel().getY() + kSwitchY, kSwitchWidth,
                              kSwitchHeight);
    addAndMakeVisible (*privateSwitch);
}

UploadDialog::~UploadDialog()
{
    // Answered while the switch is still there.
    cancel();
}

void UploadDialog::ask (const juce::String& title, const juce::String& prompt, const juce::String& note,
                        const juce::String& defaultText, AnswerCallback onClose)
{
    run ({title, prompt, note, defaultText, kPresetNameMaxLength, kPresetNameCharacters},
         [this, onClose = std::move (onClose)] (const juce::String& name)
         {
             // An empty name (a cancelled question) reports not private, whatever the switch
             // shows.
             const PresetNameAnswer answer{name, name.isNotEmpty() && privateSwitch->getToggleState()};
             if (onClose)
                 onClose (answer);
         });
}

void UploadDialog::setVisible (bool shouldBeVisible)
{
    TextDialog::setVisible (shouldBeVisible);
    // Shown without a notification, so turning the switch on reaches no listener.
    if (shouldBeVisible && privateSwitch != nullptr)
        privateSwitch->setToggleState (true, juce::dontSendNotification);
}

juce::ToggleButton& UploadDialog::getPrivateSwitch() noexcept
{
    return *privateSwitch;
}

} // namespace tw
