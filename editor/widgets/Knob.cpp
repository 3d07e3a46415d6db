/*
 * Draws a parameter knob: a film-strip frame chosen from the normalised value, an optional overlay
 * for the large strips and a value arc stroked over the children. setValue stores the value and
 * the frame's pixel offset, then repaints only what changes. Optional title and value labels sit
 * below the frame and pass presses on to the knob. KnobWithModulation adds a modulation display
 * inside the frame, a hover backdrop and a linked button that mirrors its highlight and
 * visibility. A double-click on it also sets a selector parameter to a fixed step inside one host
 * gesture.
 */
#include "editor/widgets/Knob.h"

#include "common/EditorPalette.h"
#include "core/processor/AudioProcessorBase.h"
#include "editor/widgets/AudioEditorBase.h"
#include "editor/widgets/Button.h"
#include "editor/widgets/ImagePanel.h"
#include "editor/widgets/Label.h"
#include "editor/widgets/PortView.h"

#include <ArtworkData.h>

namespace tw
{

namespace
{
// The accent with its channels scaled by 0.71428573 (truncated): the value arc.
constexpr juce::uint32 kArcColour = 0xFFB65603;
constexpr juce::uint32 kDisabledArcColour = 0xE66E6E6E;
constexpr juce::uint32 kHoverBackdrop = 0x26000000;
constexpr float kHoverCorner = 5.0f;

// The value angle, clockwise from twelve o'clock: the scale runs from 1.215 pi (about seven
// o'clock) over 1.57 pi.
constexpr float kArcStart = 1.215f;
// Value 0 lies at 1.215 pi and value 1 at 2.785 pi, just under five o'clock; value 0.5 lands on 2
// pi, twelve o'clock, where a centred arc ends.
constexpr float kArcSweep = 1.57f;

constexpr int kTitleHeight = 11;
constexpr int kValueHeight = 10;
constexpr int kLabelJustification = juce::Justification::horizontallyCentred | juce::Justification::bottom;
} // namespace

// One of two fixed geometries, chosen by whether the component is at least kLargeWidth wide.
KnobArcGeometry KnobArcGeometry::forWidth (int componentWidth) noexcept
{
    if (componentWidth >= kLargeWidth)
        return {13.0f, 6.5f, 2.5f};
    return {11.0f, 4.5f, 2.0f};
}

// ---- Knob ---------------------------------------------------------------------------------------

Knob::Knob (AudioEditorBase& owner, int index, const void* stripPng, int stripSize,
            const void* disabledStripPng, int disabledStripSize, float defaultNormalisedValue)
    : MouseMovable (owner, index, defaultNormalisedValue)
{
    // The strips are decoded when they are first drawn (a disabled strip only if the knob is
    // ever drawn disabled); their sizes come from their headers.
    strip = FilmStrip (stripPng, stripSize);
    if (strip.isValid())
    {
        frameSize = strip.getFrameSize();
        frameCount = strip.getFrameCount();
    }
    if (disabledStripPng != nullptr)
        disabledStrip = FilmStrip (disabledStripPng, disabledStripSize);

    // Only the large strip and its disabled variant come with an overlay.
    if (stripPng == ArtworkData::KnobFilmStripLarge_png)
        overlay = decodeImage (ArtworkData::KnobOverlayLarge_png, ArtworkData::KnobOverlayLarge_pngSize);
    if (disabledStripPng == ArtworkData::KnobFilmStripLargeDisabled_png)
        disabledOverlay = decodeImage (ArtworkData::KnobOverlayLargeDisabled_png,
                                       ArtworkData::KnobOverlayLargeDisabled_pngSize);

    // The extra height holds the title and value labels placed below and overlapping the frame.
    setSize (frameSize + 11, frameSize + 21);

    // A value that setValue cannot equal, so the call below is never skipped and sets the frame
    // offset and label text.
    currentValue = -1.0f; // frame 0 shows until the first value arrives
    Knob::setValue (0.0f);
}

Knob::~Knob() = default;

int Knob::frameIndexFor (float value, int frames) noexcept
{
    // `!(value > 0)` is also true for NaN, which therefore shows frame 0.
    if (frames <= 1 || !(value > 0.0f)) // not-a-number too
        return 0;
    if (value >= 1.0f)
        return frames - 1;
    // Truncates, so with 151 frames the value 0.5 gives frame (int)(150 * 0.5) = 75, and only the
    // value 1 reaches the last frame.
    return juce::jlimit (0, frames - 1, (int)((float)(frames - 1) * value));
}

void Knob::setValue (float value)
{
    if (value == currentValue)
        return;
    currentValue = value;
    // An invalid strip has a frame count of 0, which yields frame 0 and an offset of 0.
    frameOffset = frameIndexFor (value, frameCount) * frameSize;
    // Repaints only the frame and the arc; a full repaint each tick would also redraw the labels
    // and backdrop.
    repaint (valueArea());
    if (valueLabel != nullptr)
        valueLabel->setText (formatter != nullptr ? formatter (value) : juce::String(),
                             juce::dontSendNotification);
}

juce::Rectangle<int> Knob::valueArea() const
{
    // The frame and the arc's whole circle with its stroke, with a pixel to spare for the
    // anti-aliased edges: what a new value draws differently (the value label repaints itself).
    const auto geometry = KnobArcGeometry::forWidth (getWidth());
    // The arc's diameter is the width between the two x-insets plus one pixel.
    const float radius = ((float)getWidth() + 1.0f - 2.0f * geometry.xInset) * 0.5f;
    const auto arc = juce::Rectangle<float> (geometry.xInset, geometry.yInset, 2.0f * radius, 2.0f * radius)
                         .expanded (geometry.thickness + 1.0f)
                         .getSmallestIntegerContainer();
    // Clipped to the component so the repaint never reaches past its bounds.
    return arc.getUnion ({kFrameLeft, 0, frameSize, frameSize}).getIntersection (getLocalBounds());
}

void Knob::setCentred (bool shouldBeCentred)
{
    if (centred != shouldBeCentred)
    {
        centred = shouldBeCentred;
        repaint();
    }
}

void Knob::setTitleLabel (const juce::String& text)
{
    if (titleLabel == nullptr)
    {
        titleLabel = std::make_unique<Label> (1, juce::String());
        titleLabel->setJustificationType (juce::Justification (kLabelJustification));
        // The title starts 5 pixels above the frame's bottom edge and overlaps it.
        titleLabel->setBounds (0, frameSize - 5, getWidth(), kTitleHeight);
        titleLabel->setColour (juce::Label::textColourId,
                               juce::Colour (isEnabled() ? kTextColour : kDisabledTextColour));
        // A press on the name drags the knob.
        titleLabel->addMouseListener (this, true);
        addAndMakeVisible (*titleLabel);
    }
    titleLabel->setText (text, juce::dontSendNotification);
}

void Knob::setValueLabel (ValueFormatter valueFormatter)
{
    // Only the first call has an effect: a later formatter is ignored.
    if (valueLabel != nullptr)
        return;
    formatter = valueFormatter;
    valueLabel = std::make_unique<Label> (0, juce::String());
    valueLabel->setJustificationType (juce::Justification (kLabelJustification));
    valueLabel->setBounds (0, frameSize + 5, getWidth(), kValueHeight);
    updateLabelColours();
    valueLabel->addMouseListener (this, true);
    addAndMakeVisible (*valueLabel);
    valueLabel->setText (formatter != nullptr ? formatter (currentValue) : juce::String(),
                         juce::dontSendNotification);
}

void Knob::updateLabelColours()
{
    if (valueLabel == nullptr)
        return;
    // Four cases: enabled or disabled, each with a hover colour and a resting colour.
    juce::uint32 colour;
    if (!isEnabled())
        colour = hover ? kDimAccentColour : kDisabledTextColour;
    else
        colour = hover ? kHoverTextColour : kLabelTextColour;
    valueLabel->setColour (juce::Label::textColourId, juce::Colour (colour));
}

void Knob::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    updateLabelColours();
}

void Knob::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    updateLabelColours();
}

void Knob::enablementChanged()
{
    if (titleLabel != nullptr)
        titleLabel->setColour (juce::Label::textColourId,
                               juce::Colour (isEnabled() ? kTextColour : kDisabledTextColour));
    updateLabelColours();
    repaint();
}

void Knob::paintOverChildren (juce::Graphics& g)
{
    paintLearnHighlight (g);

    const bool enabled = isEnabled(); // false when an ancestor is disabled too
    // Without a valid disabled strip, a disabled knob still shows the normal strip but draws its
    // arc in the disabled colour.
    const bool useDisabled = !enabled && disabledStrip.isValid();
    auto& shown = useDisabled ? disabledStrip : strip;
    const auto& over = useDisabled ? disabledOverlay : overlay;
    if (shown.isValid())
    {
        shown.drawFrame (g, getFrameIndex(), kFrameLeft, 0);
        if (over.isValid())
            g.drawImage (over, kFrameLeft, 0, frameSize, frameSize, 0, 0, over.getWidth(), over.getHeight());
    }

    const auto geometry = KnobArcGeometry::forWidth (getWidth());
    const float radius = ((float)getWidth() + 1.0f - 2.0f * geometry.xInset) * 0.5f;
    // A component too narrow for a circle draws no arc.
    if (radius <= 0.0f)
        return;
    const float cx = geometry.xInset + radius, cy = geometry.yInset + radius;
    const float pi = juce::MathConstants<float>::pi;
    // Clamped so the arc never runs outside its scale.
    const float v = juce::jlimit (0.0f, 1.0f, currentValue);
    const float angle = (kArcStart + kArcSweep * v) * pi;
    // A centred knob draws from its value to twelve o'clock, which goes backwards for values above
    // 0.5; otherwise the arc runs from the scale's start to the value.
    const float from = centred ? angle : kArcStart * pi;
    const float to = centred ? 2.0f * pi : angle;
    if (from == to)
        return; // an arc of no length draws nothing

    // A clip inside the ring (a tick's repaint of the modulation display in the knob's middle)
    // holds no pixel of the arc: stroking it would only be clipped away.
    const auto clip = g.getClipBounds().toFloat();
    // The ring's inner edge, less 1.5 pixels for anti-aliasing; the circle is convex, so four
    // corners inside it put the whole clip inside.
    const float inner = radius - geometry.thickness * 0.5f - 1.5f;
    auto inside = [&] (juce::Point<float> p) { return p.getDistanceFrom ({cx, cy}) < inner; };
    if (inner > 0.0f && inside (clip.getTopLeft()) && inside (clip.getTopRight()) &&
        inside (clip.getBottomLeft()) && inside (clip.getBottomRight()))
        return;

    juce::Path arc;
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
    g.setColour (juce::Colour (enabled ? kArcColour : kDisabledArcColour));
    // Butt caps end the stroke exactly at the two angles instead of past them.
    g.strokePath (arc, juce::PathStrokeType (geometry.thickness, juce::PathStrokeType::mitered,
                                             juce::PathStrokeType::butt));
}

// ---- KnobWithModulation -------------------------------------------------------------------------

KnobWithModulation::KnobWithModulation (AudioEditorBase& owner, int index, int selector, int step,
                                        bool bipolarSignal, float defaultNormalisedValue,
                                        PortViewBuffer* signal, const void* stripPng, int stripSize,
                                        const void* disabledStripPng, int disabledStripSize)
    : Knob (owner, index, stripPng, stripSize, disabledStripPng, disabledStripSize, defaultNormalisedValue),
      selectorParameter (selector), selectorStep (step)
{
    // A parameter the processor records no modulation for gets no display: an empty one would
    // only show a dark box inside the knob.
    if (signal == nullptr)
        return;
    // Placed inside the frame, in proportion to the frame's side.
    const auto area = portViewBoundsFor (getFrameSize());
    portView = std::make_unique<PortView> (owner, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                           signal, bipolarSignal);
    addAndMakeVisible (*portView);
    // Dragging over the signal drags the knob.
    portView->addMouseListener (this, true);
}

KnobWithModulation::~KnobWithModulation()
{
    // Stops a button that outlives this knob from sending events to it.
    if (auto* button = linkedButton.getComponent())
        button->removeMouseListener (this);
}

// For f = 80 this gives (26, 29, 40, 24); for f = 150 it gives (39, 43, 84, 66).
juce::Rectangle<int> KnobWithModulation::portViewBoundsFor (int f) noexcept
{
    const auto part = [f] (double share) { return (int)(share * f); };
    if (f <= 80)
        return {part (0.25) + 6, part (0.35) + 1, part (0.5), part (0.3)};
    return {part (0.22) + 6, part (0.28) + 1, part (0.56), part (0.44)};
}

void KnobWithModulation::setLinkedButton (Button* button)
{
    // The old button stops forwarding hovers and double-clicks to this knob.
    if (auto* old = linkedButton.getComponent())
        old->removeMouseListener (this);
    linkedButton = button;
    // Hovering the button highlights the knob, and a double-click on it works as on the knob.
    if (button != nullptr)
        button->addMouseListener (this, true);
}

Button* KnobWithModulation::getLinkedButton() const noexcept
{
    return linkedButton.getComponent();
}

void KnobWithModulation::setModulationHighlighted (bool on)
{
    highlighted = on;
    repaint();
    if (auto* button = linkedButton.getComponent())
        button->setToggleState (on, juce::dontSendNotification);
}

void KnobWithModulation::mouseDoubleClick (const juce::MouseEvent&)
{
    resetToDefault();
    // Without a valid selector parameter, a double-click only resets the knob.
    if (selectorParameter < 0 || selectorParameter >= kNumParameters)
        return;
    auto& processor = editor.getAudioProcessor();
    // The cache and the editor learn the new step before the processor changes, and the change is
    // sent between beginParameterGesture and endParameterGesture so the host records one edit.
    processor.getEditorCache().setStep (selectorParameter, selectorStep);
    editor.notifyStepChanged (selectorParameter, selectorStep);
    editor.beginParameterGesture (selectorParameter);
    processor.setParameterStepFromGui (selectorParameter, selectorStep, true);
    editor.endParameterGesture (selectorParameter);
}

void KnobWithModulation::mouseEnter (const juce::MouseEvent& e)
{
    Knob::mouseEnter (e);
    hovered = true;
    repaint();
}

void KnobWithModulation::mouseExit (const juce::MouseEvent& e)
{
    Knob::mouseExit (e);
    hovered = false;
    repaint();
}

void KnobWithModulation::paint (juce::Graphics& g)
{
    // A highlighted knob shows its highlight and no hover backdrop.
    if (hovered && !highlighted)
    {
        g.setColour (juce::Colour (kHoverBackdrop));
        g.fillRoundedRectangle (0.5f, 0.5f, (float)getWidth() - 1.0f, (float)getHeight() - 1.0f,
                                kHoverCorner);
    }
}

void KnobWithModulation::visibilityChanged()
{
    // The linked button is shown and hidden along with the knob.
    if (auto* button = linkedButton.getComponent())
        button->setVisible (isVisible());
}

} // namespace tw
