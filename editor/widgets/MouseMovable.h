#pragma once

#include "editor/widgets/Control.h"
#include "editor/widgets/DragCursor.h"

#include <limits>

namespace tw
{

// Where a drag that started at a point of the screen may run before the pointer is put back:
// the display the press happened on (the last display in the list that contains the point, else
// the one whose centre is nearest, later displays winning ties), its top row and the row 10
// pixels above its bottom. The rows are those of that display in screen coordinates, so a drag
// on a display that does not start at y = 0 warps at its own edges and never runs onto a
// neighbour. An empty list gives an empty area and no limits.
struct DragArea
{
    static constexpr int kBottomMargin = 10;

    juce::Rectangle<int> display; // total area of the chosen display; empty for none
    int top = std::numeric_limits<int>::min();
    int limit = std::numeric_limits<int>::max(); // at or below this row the pointer is put back

    static DragArea choose (const juce::Array<juce::Displays::Display>& displays, juce::Point<int> press);

    // The point where a warped pointer lands for a drag that started at press: press itself when
    // it lies between the warp rows, else the nearest point between them.
    juce::Point<int> warpTarget (juce::Point<int> press) const noexcept;
    // The point inside the display nearest to press (press itself when it is inside).
    juce::Point<int> inside (juce::Point<int> press) const noexcept;
};

// The behaviour of every control whose value the user drags up and down: 0.005 per pixel, 0.00025
// per pixel while Shift is held (pressing or releasing Shift re-anchors the drag at the value
// reached), the cursor hidden for the whole drag and the pointer put back where the drag began
// whenever the value reaches an end or the pointer reaches the top or the bottom edge of its
// display, so a drag never runs out of screen. The wheel moves the value too; a double-click or a
// Ctrl-click sets the default. An optional relative parameter follows the control by the same
// delta (each limited to 0..1 on its own), and takes the same default.
//
// Every user write goes to the editor's parameter cache, to every control bound to the parameter
// (this one too, which is how the control learns its new value) and to the processor with host
// notification, always inside a host change gesture: a drag holds one gesture per parameter from
// press to release, and a wheel step or a reset outside a drag makes a gesture of its own.
//
// Message thread only.
class MouseMovable : public AudioControl, public juce::Component
{
public:
    static constexpr float kSensitivity = 0.005f;       // value per pixel
    static constexpr float kFineSensitivity = 0.00025f; // value per pixel with Shift
    static constexpr float kWheelSteps = 5.0f;          // wheel units are worth 5 pixels...
    static constexpr float kCtrlWheelSteps = 25.0f;     // ...or 25 with Ctrl held

    // defaultValue: the value a reset sets, 0..1.
    MouseMovable (AudioEditorBase& editor, int parameterIndex, float defaultValue);
    ~MouseMovable() override;

    // The value shown; subclasses draw it.
    void setValue (float value) override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    // The parameter that moves by the same delta as this control's, -1 for none. The control's
    // own parameter is refused (-1).
    void setRelativeParameter (int parameterIndex);
    int getRelativeParameter() const noexcept { return relativeParameter; }

    // Writes a value the user chose (limited to 0..1): first the relative parameter, moved by the
    // same delta from the processor's value of it, then the own parameter.
    void setValueFromUser (float value);
    // Writes the default to the own parameter and then to the relative parameter.
    void resetToDefault();

    float getDefaultValue() const noexcept { return defaultValue; }
    float getCurrentValue() const noexcept { return currentValue; }
    bool isFineDrag() const noexcept { return fine; }
    bool isDragging() const noexcept { return dragging; }

protected:
    // While MIDI learn is on: a faint accent fill over (0.5, 0.5, w - 1, h - 1), outlined in the
    // accent when this control is the learn target.
    void paintLearnHighlight (juce::Graphics& g);

    float currentValue = 0.0f;

private:
    // Writes w to a parameter: cache, bound controls, processor and host, inside the drag's
    // gesture when the drag holds one for that parameter, else inside a gesture of its own.
    void writeParameter (int index, float w);
    void warpPointer();

    const float defaultValue;
    int relativeParameter = -1;

    juce::Point<int> pressPosition; // on the screen
    DragArea dragArea;
    int anchorY = 0;         // the screen row a drag's distance is measured from
    float startValue = 0.0f; // the value the current drag measures from
    bool fine = false;

    bool dragging = false;       // between press and release: gestures are open
    int gestureRelative = -1;    // the relative parameter whose gesture the drag opened
    DragCursorState cursorState; // last: it names this component

    JUCE_DECLARE_NON_COPYABLE (MouseMovable)
};

} // namespace tw
