#pragma once

#include "editor/widgets/FilmStrip.h"
#include "editor/widgets/MouseMovable.h"
#include "editor/widgets/ValueFormatter.h"

#include <memory>

namespace tw
{

class Button;
class Label;
class PortView;
class PortViewBuffer;

// The value arc's place by knob size: insets of the arc's square from the component's left and
// top, and the stroke. A knob is large from a component width of 81 (a frame of 70 or more).
struct KnobArcGeometry
{
    static constexpr int kLargeWidth = 81;

    float xInset;
    float yInset;
    float thickness;

    static KnobArcGeometry forWidth (int componentWidth) noexcept;
};

// A rotary knob drawn from a film strip of square frames: a value v shows frame
// int((n - 1) v) of n, then a value arc in the accent is stroked over it (from the start of the
// scale, or from twelve o'clock for a centred knob). Optional labels under the frame show a name
// and the value through a formatter. The knob draws over its children, so the labels and a
// modulation display inside it lie under the frame.
//
// The component is (frame + 11) x (frame + 21); the frame sits 6 pixels in from the left. The
// large strip (KnobFilmStripLarge) and its disabled variant bring an overlay drawn over their
// frames. While disabled (itself or an ancestor) the knob shows its disabled strip, falling back
// to the strip when it has none.
//
// Message thread only.
class Knob : public MouseMovable
{
public:
    static constexpr int kFrameLeft = 6;

    // The strips are PNG data that outlive the knob (the plug-in's artwork); the disabled strip
    // may be null. A strip that does not decode leaves a 1-pixel frame that draws nothing.
    Knob (AudioEditorBase& editor, int parameterIndex, const void* stripPng, int stripSize,
          const void* disabledStripPng, int disabledStripSize, float defaultValue);
    ~Knob() override;

    // The frame a value shows in a strip of frameCount frames, int((n - 1) v), kept inside the
    // strip for values outside 0..1 (not-a-number shows frame 0).
    static int frameIndexFor (float value, int frameCount) noexcept;

    void setValue (float value) override;

    // The name under the frame (11 px, light; grey while disabled); made on first use.
    void setTitleLabel (const juce::String& text);
    // The value under the name, through the formatter (10 px, light grey, orange under the
    // mouse). Only the first call counts.
    void setValueLabel (ValueFormatter formatter);

    // The value arc grows from twelve o'clock to either side.
    void setCentred (bool shouldBeCentred);
    bool isCentred() const noexcept { return centred; }

    Label* getTitleLabel() const noexcept { return titleLabel.get(); }
    Label* getValueLabel() const noexcept { return valueLabel.get(); }
    int getFrameSize() const noexcept { return frameSize; }
    int getFrameCount() const noexcept { return frameCount; }
    int getFrameIndex() const noexcept { return frameSize > 0 ? frameOffset / frameSize : 0; }
    bool hasOverlay() const noexcept { return overlay.isValid(); }
    bool isHovered() const noexcept { return hover; }

    void paintOverChildren (juce::Graphics& g) override;
    void enablementChanged() override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

protected:
    void updateLabelColours();

private:
    // What a new value changes of the knob's picture.
    juce::Rectangle<int> valueArea() const;

    int frameSize = 1;
    int frameCount = 1;
    int frameOffset = 0;
    FilmStrip strip, disabledStrip;
    juce::Image overlay, disabledOverlay;
    std::unique_ptr<Label> titleLabel;
    std::unique_ptr<Label> valueLabel;
    ValueFormatter formatter = nullptr;
    bool hover = false;
    bool centred = false;

    JUCE_DECLARE_NON_COPYABLE (Knob)
};

// A knob of a modulated parameter: a small display of the parameter's recent modulation inside
// the knob (only when the processor records one for it), a darker backdrop under the mouse while
// its modulation panel is not on show, and a double-click that resets the knob and shows its
// modulation panel by writing the selector parameter ("Visible Modulation"). The modulate button
// beside it can be linked: its mouse events reach the knob and it follows the knob's visibility
// and highlight.
//
// Message thread only.
class KnobWithModulation : public Knob
{
public:
    // selectorStep: the modulation group of this knob (the step of the selector parameter);
    // bipolarSignal: the recorded signal runs from -1 to 1; signal: the processor's recording of
    // the parameter's modulation, null for none.
    KnobWithModulation (AudioEditorBase& editor, int parameterIndex, int selectorParameter, int selectorStep,
                        bool bipolarSignal, float defaultValue, PortViewBuffer* signal, const void* stripPng,
                        int stripSize, const void* disabledStripPng, int disabledStripSize);
    ~KnobWithModulation() override;

    // Where the modulation display lies in a knob of a frame size.
    static juce::Rectangle<int> portViewBoundsFor (int frameSize) noexcept;

    // The modulate button; not owned. Its mouse events reach the knob from now on.
    void setLinkedButton (Button* button);
    Button* getLinkedButton() const noexcept;

    // The knob's modulation panel is on show (or not): no hover backdrop, the linked button on.
    void setModulationHighlighted (bool on);
    bool isModulationHighlighted() const noexcept { return highlighted; }

    PortView* getPortView() const noexcept { return portView.get(); }
    int getSelectorParameter() const noexcept { return selectorParameter; }
    int getSelectorStep() const noexcept { return selectorStep; }

    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void visibilityChanged() override;

private:
    const int selectorParameter;
    const int selectorStep;
    bool highlighted = false;
    bool hovered = false;
    std::unique_ptr<PortView> portView;
    juce::Component::SafePointer<Button> linkedButton;

    JUCE_DECLARE_NON_COPYABLE (KnobWithModulation)
};

} // namespace tw
