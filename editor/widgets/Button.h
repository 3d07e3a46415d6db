#pragma once

#include "editor/widgets/Control.h"

#include <functional>
#include <memory>
#include <vector>

namespace tw
{

class AudioEditorBase;

// How a button's image strip is cut into states. Frames are stacked vertically, each as wide as
// the strip and strip height / frames high. "Tinted" styles draw the shape of a frame (its alpha)
// in a flat colour: grey at rest, lighter grey over a faint light backdrop under the mouse and
// when pressed; the other styles show the frames as drawn. A state without an image shows the
// framework's fallback (over falls back to normal, down to over, the on-images to the off-images).
//
//   style                       frames  normal  over  down  on     on+over  toggles
//   0 Tinted                    1       grey    lit   lit   -      -        no
//   1 TintedAccentToggle        1       grey    lit   lit   accent accent   yes
//   2 TintedTwoFrameToggle      2       grey F0 lit   lit   grey F1 lit F1  yes
//   3 TwoFrames                 2       F0      F1    -     -      -        no
//   4 ThreeFrames               3       F0      F1    F2    -      -        no
//   5 OnOffFrames               2       F0      -     -     F1     -        yes
//   6 OnOffHoverFrames          4       F0      F1    -     F2     F3       yes
enum class ButtonStyle : int
{
    Tinted = 0,
    TintedAccentToggle = 1,
    TintedTwoFrameToggle = 2,
    TwoFrames = 3,
    ThreeFrames = 4,
    OnOffFrames = 5,
    OnOffHoverFrames = 6
};

// The number of frames a style's strip holds.
int frameCountOf (ButtonStyle style) noexcept;
// Whether a click flips the button of a style.
bool clickTogglesOf (ButtonStyle style) noexcept;

// Every clickable picture of the editor: an image button cut from one PNG strip. A plain click
// runs the normal callbacks in order, a click with Shift held the shift callbacks. A button can
// follow a pair of event ids so that its toggle state mirrors a mode switched elsewhere, and a
// select-only button that is on stays on when clicked (it still runs its callbacks).
//
// The button never takes the keyboard focus, so clicking it leaves the host's keys alone and
// Return never clicks it. A strip that does not decode gives a 0 x 0 button that draws nothing.
//
// Message thread only.
class Button : public juce::DrawableButton, public Control
{
public:
    using Callback = std::function<void()>;

    Button (ControlEditor& editor, const void* pngData, int pngSize, tw::ButtonStyle style);
    ~Button() override;

    // Appends normal to the normal callbacks and shift (or normal again, when shift is empty) to
    // the shift callbacks; returns the button. normal must be callable.
    Button& addClickCallbacks (Callback normal, Callback shift = {});

    // From now on the toggle state follows the two events: on when onId arrives, off when offId
    // arrives, without running callbacks. Subscribes to both.
    void followEvents (EventId onId, EventId offId);

    void setSelectOnly (bool shouldBeSelectOnly) noexcept { selectOnly = shouldBeSelectOnly; }
    bool isSelectOnly() const noexcept { return selectOnly; }

    tw::ButtonStyle getButtonStyle() const noexcept { return buttonStyle; }
    const juce::Image& getStrip() const noexcept { return strip; }

    // Frame frameIndex of a strip of `frames` frames, its shape filled with the tint over a
    // background (nothing is filled for a transparent background). Null for an invalid strip or
    // a frame without pixels.
    static std::unique_ptr<juce::DrawableImage> createTintedImage (const juce::Image& strip, int frames,
                                                                   int frameIndex, juce::Colour tint,
                                                                   juce::Colour background);
    // The part (0, frameIndex x frameHeight, width, frameHeight) of a strip; null when empty.
    static std::unique_ptr<juce::DrawableImage> createFrameImage (const juce::Image& strip, int width,
                                                                  int frameHeight, int frameIndex);

    // The framework's click callback; for toggling styles the state has already flipped.
    void clicked (const juce::ModifierKeys& modifiers) override;
    // One of the followed events arrived.
    void handleEvent (const Event& event) override;

private:
    // pngData identifies the strip for the cache of tinted frames.
    void buildImages (const void* pngData);

    tw::ButtonStyle buttonStyle;
    juce::Image strip;
    std::vector<Callback> normalCallbacks;
    std::vector<Callback> shiftCallbacks;
    EventId onEventId{};
    EventId offEventId{};
    bool followsEvents = false;
    bool selectOnly = false;

    JUCE_DECLARE_NON_COPYABLE (Button)
};

// A two-state button bound to a stepped host parameter (step 0 off, step 1 on). Every release of
// the mouse sends the button's state to the parameter, whether or not the release clicked it; a
// step from the processor sets the state without running callbacks.
class ButtonToggleParameter : public Button, public AudioControlListener
{
public:
    ButtonToggleParameter (AudioEditorBase& editor, const void* pngData, int pngSize, int parameterIndex,
                           tw::ButtonStyle style);
    ~ButtonToggleParameter() override;

    // The control to bind to the parameter (AudioEditorBase::bindControl).
    AudioControl& getAudioControl() noexcept { return *control; }

    void mouseUp (const juce::MouseEvent& e) override;

    void controlStepChanged (int step) override;
    void controlValueChanged (float) override {}

private:
    std::unique_ptr<AudioControl> control;
};

// A button that shows a small text panel directly above itself, left-aligned with it, while the
// mouse is over it. The panel lies in the button's parent (above its other children when shown)
// and belongs to the button.
class ButtonWithHint : public Button
{
public:
    static constexpr int kPanelWidth = 160;

    ButtonWithHint (ControlEditor& editor, const void* pngData, int pngSize, tw::ButtonStyle style);
    ~ButtonWithHint() override;

    // Lays out the text (11 px, wrapped at 150 px) and places the panel above the button where
    // the button is now; a later move of the button does not move the panel.
    void setHintText (const juce::String& text);

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void parentHierarchyChanged() override;

    // The text panel, null before the first setHintText.
    juce::Component* getHintPanel() const noexcept;
    // The text the panel shows (empty before the first setHintText).
    const juce::String& getHintText() const noexcept { return hintText; }

private:
    class ButtonHint;
    std::unique_ptr<ButtonHint> hintPanel;
    juce::String hintText;
};

} // namespace tw
