/*
 * Cuts one PNG strip into the pictures of each button state and adds the callback, event-following
 * and hint behaviour on top of the framework's image button. A style's frame count and the tables
 * below decide how the strip is cut. Tinted frames are drawn once and shared through the
 * framework's image cache, keyed by the strip's embedded data, the frame and both colours.
 * ButtonToggleParameter sends its state through its AudioControl on each mouse release.
 * ButtonWithHint keeps its text panel in the button's own parent and shows it while the mouse is
 * over the button.
 */
#include "editor/widgets/Button.h"

#include "common/ProductConstants.h"
#include "editor/widgets/AudioEditorBase.h"
#include "editor/widgets/Font.h"
#include "editor/widgets/ImagePanel.h"

#include <array>

namespace tw
{

namespace
{
// Must equal the number of ButtonStyle values and the length of both tables below; styleIndex
// clamps any other value into this range.
constexpr int kNumStyles = 7;

// The grey tints of a tinted frame: the rest tint for the normal states, the lit tint for over and
// down; the two backdrops are faint fills behind the over and down pictures.
constexpr juce::uint32 kRestTint = 0xFFA8A8A8;
constexpr juce::uint32 kLitTint = 0xFFC9C9C9;
constexpr juce::uint32 kOverBackdrop = 0x1DFFFFFF;
constexpr juce::uint32 kDownBackdrop = 0x28FFFFFF;

// Indexed by the style's value; for example ThreeFrames (4) gives a strip of 3 frames and a click
// that does not toggle.
constexpr std::array<int, kNumStyles> kFrameCounts{1, 1, 2, 2, 3, 2, 4};
constexpr std::array<bool, kNumStyles> kClickToggles{false, true, true, false, false, true, true};

int styleIndex (ButtonStyle style) noexcept
{
    // An out-of-range style asserts in debug builds and is clamped otherwise; for example 9
    // becomes 6 (OnOffHoverFrames).
    const int index = (int)style;
    jassert (index >= 0 && index < kNumStyles);
    return juce::jlimit (0, kNumStyles - 1, index);
}
} // namespace

int frameCountOf (ButtonStyle style) noexcept
{
    return kFrameCounts[(size_t)styleIndex (style)];
}

bool clickTogglesOf (ButtonStyle style) noexcept
{
    return kClickToggles[(size_t)styleIndex (style)];
}

namespace
{
// The key of a tinted frame in the framework's image cache: the strip's embedded data (as the
// cache keys decoded pictures), the frame and the colours, mixed; the top bit set keeps it apart
// from the cache's own keys, which are addresses.
juce::int64 tintedFrameKey (const void* pngData, int frames, int frameIndex, juce::Colour tint,
                            juce::Colour background) noexcept
{
    auto mix = [] (juce::uint64 h, juce::uint64 v)
    {
        h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        h ^= h >> 31;
        h *= 0xBF58476D1CE4E5B9ull;
        return h ^ (h >> 29);
    };
    // Starts from the address of the embedded data, so the same strip shown by different buttons
    // or editors yields the same key.
    juce::uint64 h = (juce::uint64) (juce::pointer_sized_uint)pngData;
    h = mix (h, (juce::uint64)frames);
    h = mix (h, (juce::uint64)frameIndex);
    h = mix (h, tint.getARGB());
    h = mix (h, background.getARGB());
    return (juce::int64) (h | 0x8000000000000000ull);
}

// A tinted frame as createTintedImage makes it, drawn once for all buttons of all editors that
// show it: an editor has hundreds of tinted buttons cut from a few strips, and tinting each
// again made up a third of opening one. The cache keeps a picture while a button shows it.
std::unique_ptr<juce::DrawableImage> cachedTintedImage (const void* pngData, const juce::Image& strip,
                                                        int frames, int frameIndex, juce::Colour tint,
                                                        juce::Colour background)
{
    const auto key = tintedFrameKey (pngData, frames, frameIndex, tint, background);
    // On a hit, each button gets its own DrawableImage wrapping the shared cached picture.
    if (auto cached = juce::ImageCache::getFromHashCode (key); cached.isValid())
    {
        auto drawable = std::make_unique<juce::DrawableImage>();
        drawable->setImage (cached);
        return drawable;
    }
    auto drawable = Button::createTintedImage (strip, frames, frameIndex, tint, background);
    // A null result, from an invalid strip, is returned without being cached.
    if (drawable != nullptr)
        juce::ImageCache::addImageToCache (drawable->getImage(), key);
    return drawable;
}
} // namespace

// ---- Button -------------------------------------------------------------------------------

Button::Button (ControlEditor& editor, const void* pngData, int pngSize, tw::ButtonStyle style)
    : juce::DrawableButton ("Button", juce::DrawableButton::ImageRaw), Control (editor),
      buttonStyle ((tw::ButtonStyle)styleIndex (style)), strip (decodeImage (pngData, pngSize))
{
    setEdgeIndent (3);
    setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    // A click on a picture must not take the host's keys, and Return must not click it.
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);

    buildImages (pngData);
    setClickingTogglesState (clickTogglesOf (buttonStyle));
}

Button::~Button() = default;

void Button::buildImages (const void* pngData)
{
    const int frames = frameCountOf (buttonStyle);
    const int width = strip.getWidth();
    // Integer division drops leftover rows; for example a 40 px strip of 3 frames gives 13 px
    // frames and leaves the last row unused.
    const int frameHeight = strip.isValid() ? strip.getHeight() / frames : 0;
    if (width <= 0 || frameHeight <= 0)
        return; // nothing to cut: a 0 x 0 button without images

    const juce::Colour none (juce::Colours::transparentBlack);
    const juce::Colour rest (kRestTint), lit (kLitTint), over (kOverBackdrop), down (kDownBackdrop);
    auto tinted = [&] (int frame, juce::Colour tint, juce::Colour backdrop)
    { return cachedTintedImage (pngData, strip, frames, frame, tint, backdrop); };
    auto frame = [&] (int index) { return createFrameImage (strip, width, frameHeight, index); };

    std::unique_ptr<juce::DrawableImage> normal, overImage, downImage, normalOn, overOn, downOn;
    switch (buttonStyle)
    {
    case tw::ButtonStyle::Tinted:
    case tw::ButtonStyle::TintedAccentToggle:
    case tw::ButtonStyle::TintedTwoFrameToggle:
        normal = tinted (0, rest, none);
        overImage = tinted (0, lit, over);
        downImage = tinted (0, lit, down);
        // The accent style has a single frame, so its on states reuse frame 0 in the accent
        // colour.
        if (buttonStyle == tw::ButtonStyle::TintedAccentToggle)
        {
            normalOn = tinted (0, kAccentColour, none);
            overOn = tinted (0, kAccentColour, over);
            downOn = tinted (0, kAccentColour, down);
        }
        else if (buttonStyle == tw::ButtonStyle::TintedTwoFrameToggle)
        {
            // The two-frame tinted style tints frame 1 with the same greys for its on states.
            normalOn = tinted (1, rest, none);
            overOn = tinted (1, lit, over);
            downOn = tinted (1, lit, down);
        }
        break;
    case tw::ButtonStyle::TwoFrames:
        normal = frame (0);
        overImage = frame (1);
        break;
    case tw::ButtonStyle::ThreeFrames:
        normal = frame (0);
        overImage = frame (1);
        downImage = frame (2);
        break;
    case tw::ButtonStyle::OnOffFrames:
        normal = frame (0);
        normalOn = frame (1);
        break;
    case tw::ButtonStyle::OnOffHoverFrames:
        normal = frame (0);
        overImage = frame (1);
        normalOn = frame (2);
        overOn = frame (3);
        break;
    }

    // A frame that could not be cut leaves the button with no images at all rather than with
    // partial ones.
    if (normal == nullptr)
        return;
    setImages (normal.get(), overImage.get(), downImage.get(), nullptr, normalOn.get(), overOn.get(),
               downOn.get(), nullptr);
    // The button is exactly one frame in size, so the edge indent is the only margin.
    setSize (width, frameHeight);
}

std::unique_ptr<juce::DrawableImage> Button::createTintedImage (const juce::Image& strip, int frames,
                                                                int frameIndex, juce::Colour tint,
                                                                juce::Colour background)
{
    const int w = strip.isValid() ? strip.getWidth() : 0;
    // The frames > 0 check keeps a bad count from dividing by zero.
    const int h = strip.isValid() && frames > 0 ? strip.getHeight() / frames : 0;
    if (w <= 0 || h <= 0)
        return nullptr;

    // The image starts cleared, so a transparent background leaves every pixel outside the shape
    // empty.
    juce::Image image (juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g (image);
        if (background.getAlpha() != 0)
            g.fillAll (background);
        // The frame's alpha as a mask, filled with the tint.
        g.setColour (tint);
        // The strip is shifted up by whole frames so that the wanted frame lands at the top; for
        // example frameIndex 1 with h 20 draws the strip at y -20.
        g.drawImageAt (strip, 0, -frameIndex * h, true);
    }
    auto drawable = std::make_unique<juce::DrawableImage>();
    drawable->setImage (image);
    return drawable;
}

std::unique_ptr<juce::DrawableImage> Button::createFrameImage (const juce::Image& strip, int width,
                                                               int frameHeight, int frameIndex)
{
    // Clipping to the strip makes a frame past its end come out empty; for example index 3 of a
    // 2-frame strip returns null.
    const auto area = juce::Rectangle<int> (0, frameIndex * frameHeight, width, frameHeight)
                          .getIntersection (strip.getBounds());
    if (!strip.isValid() || area.isEmpty())
        return nullptr;
    auto drawable = std::make_unique<juce::DrawableImage>();
    drawable->setImage (strip.getClippedImage (area));
    return drawable;
}

Button& Button::addClickCallbacks (Callback normal, Callback shift)
{
    jassert (normal != nullptr);
    if (normal == nullptr)
        return *this;
    // Copies normal into the shift list before the next line moves it, so both lists stay the same
    // length and in the same order.
    shiftCallbacks.push_back (shift != nullptr ? std::move (shift) : normal);
    normalCallbacks.push_back (std::move (normal));
    return *this;
}

void Button::followEvents (EventId onId, EventId offId)
{
    onEventId = onId;
    offEventId = offId;
    followsEvents = true;
    // Subscribing to both ids is what lets handleEvent see them.
    subscribe (onId);
    subscribe (offId);
}

void Button::clicked (const juce::ModifierKeys& modifiers)
{
    // For toggling styles the framework has already flipped the state, so clicking a select-only
    // button that is on first turns it off; this branch turns it back on, and the nested call runs
    // the callbacks once.
    if (selectOnly && !getToggleState())
    {
        // Calls this again, now on, and that call runs the callbacks.
        setToggleState (true, juce::sendNotificationSync);
        return;
    }

    // A callback may delete the button (a dialog closing itself): run copies of the lists and
    // stop when the button is gone.
    juce::Component::SafePointer<juce::Component> self (this);
    // The list is copied because a callback may add callbacks or destroy the button while the loop
    // runs.
    const auto callbacks = modifiers.isShiftDown() ? shiftCallbacks : normalCallbacks;
    for (const auto& callback : callbacks)
    {
        callback();
        if (self == nullptr)
            return;
    }
}

void Button::handleEvent (const Event& event)
{
    // Setting the state without notification keeps the callbacks and clicked from running for a
    // mode switched elsewhere.
    if (followsEvents && (event.id == onEventId || event.id == offEventId))
        setToggleState (event.id == onEventId, juce::dontSendNotification);
}

// ---- ButtonToggleParameter ----------------------------------------------------------------

ButtonToggleParameter::ButtonToggleParameter (AudioEditorBase& editor, const void* pngData, int pngSize,
                                              int parameterIndex, tw::ButtonStyle style)
    : Button (editor, pngData, pngSize, style),
      control (std::make_unique<AudioControl> (editor, parameterIndex, this, this))
{
}

ButtonToggleParameter::~ButtonToggleParameter() = default;

void ButtonToggleParameter::mouseUp (const juce::MouseEvent& e)
{
    juce::Component::SafePointer<juce::Component> self (this);
    Button::mouseUp (e);
    // The SafePointer check covers a release whose handling deleted the button.
    if (self == nullptr || !isEnabled())
        return; // a disabled button changes nothing, as the framework neither clicks it
    // Every release sends the state, clicked or not, so host and button never disagree.
    control->sendStepFromGui (getToggleState() ? 1 : 0);
}

void ButtonToggleParameter::controlStepChanged (int step)
{
    // Any step other than 1 shows as off.
    setToggleState (step == 1, juce::dontSendNotification);
}

// ---- ButtonWithHint -----------------------------------------------------------------------

class ButtonWithHint::ButtonHint : public juce::Component
{
public:
    ButtonHint()
    {
        setInterceptsMouseClicks (false, false);
        setWantsKeyboardFocus (false);
    }

    void paint (juce::Graphics& g) override
    {
        // Solid, so the knobs and labels under it never show through its text.
        g.fillAll (juce::Colour (0xFF141414));
        // The text is inset 5 px on each side and 10 px from the top, matching the 150 px wrap
        // width of setHintText.
        layout.draw (
            g, juce::Rectangle<float> (5.0f, 10.0f, (float)getWidth() - 10.0f, (float)getHeight() - 10.0f));
    }

    juce::TextLayout layout;
};

ButtonWithHint::ButtonWithHint (ControlEditor& editor, const void* pngData, int pngSize,
                                tw::ButtonStyle style)
    : Button (editor, pngData, pngSize, style)
{
}

ButtonWithHint::~ButtonWithHint() = default;

juce::Component* ButtonWithHint::getHintPanel() const noexcept
{
    return hintPanel.get();
}

void ButtonWithHint::setHintText (const juce::String& text)
{
    hintText = text;
    if (hintPanel == nullptr)
    {
        // The panel starts hidden; without a parent yet, parentHierarchyChanged adds it to the
        // parent once the button gets one.
        hintPanel = std::make_unique<ButtonHint>();
        hintPanel->setVisible (false);
        if (auto* parent = getParentComponent())
            parent->addChildComponent (*hintPanel);
    }

    juce::AttributedString attributed;
    attributed.setJustification (juce::Justification::left);
    attributed.setWordWrap (juce::AttributedString::byWord);
    // The text uses the editor's Font at size index 1, plain, in a light grey.
    attributed.append (text, Font (1, juce::Font::plain), juce::Colour (0xFFDCDCDC));
    hintPanel->layout.createLayout (attributed, (float)(kPanelWidth - 10));

    // The 20 px added to the text height covers the 10 px top inset and the margin below; y =
    // getY() - h puts the panel's bottom edge on the button's top edge.
    const int h = (int)hintPanel->layout.getHeight() + 20;
    hintPanel->setBounds (getX(), getY() - h, kPanelWidth, h);
    hintPanel->repaint();
}

void ButtonWithHint::parentHierarchyChanged()
{
    Button::parentHierarchyChanged();
    // A panel made before the button had a parent joins the parent the button gets.
    if (hintPanel != nullptr && getParentComponent() != nullptr &&
        hintPanel->getParentComponent() != getParentComponent())
        getParentComponent()->addChildComponent (*hintPanel);
}

void ButtonWithHint::mouseEnter (const juce::MouseEvent& e)
{
    Button::mouseEnter (e);
    if (hintPanel != nullptr)
    {
        // Raised above the parent's other children without taking the focus, so it covers the
        // knobs and labels around the button.
        hintPanel->toFront (false);
        hintPanel->setVisible (true);
    }
}

void ButtonWithHint::mouseExit (const juce::MouseEvent& e)
{
    Button::mouseExit (e);
    // Hiding, rather than destroying, keeps the laid-out text for the next hover.
    if (hintPanel != nullptr)
        hintPanel->setVisible (false);
}

} // namespace tw
