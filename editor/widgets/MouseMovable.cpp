#include "editor/widgets/MouseMovable.h"

#include "common/EditorPalette.h"
#include "core/processor/AudioProcessorBase.h"
#include "editor/widgets/AudioEditorBase.h"
#include "editor/widgets/MidiMapClient.h"
#include "nodes/ParameterLayout.h"

#include <cmath>

namespace tw
{

namespace
{
float limitToUnit (float v) noexcept
{
    return v >= 0.0f ? juce::jmin (v, 1.0f) : 0.0f; // not-a-number goes to 0 too
}

// The accent brightened (each channel c to 255 - (255 - c) / 1.9, truncated) at alpha 0x19.
constexpr juce::uint32 kLearnFill = 0x19FFB87B;
constexpr float kLearnCorner = 6.0f;

bool isParameter (int index) noexcept
{
    return index >= 0 && index < kNumParameters;
}
} // namespace

// ---- DragArea ------------------------------------------------------------------------------

DragArea DragArea::choose (const juce::Array<juce::Displays::Display>& displays, juce::Point<int> press)
{
    const juce::Displays::Display* chosen = nullptr;
    for (int i = displays.size(); --i >= 0;)
        if (displays.getReference (i).totalArea.contains (press))
        {
            chosen = &displays.getReference (i);
            break;
        }

    if (chosen == nullptr)
    {
        // Nearest centre, the distance truncated to whole pixels; a display only replaces the
        // choice when strictly nearer, and the list is walked from its end.
        int nearest = std::numeric_limits<int>::max();
        for (int i = displays.size(); --i >= 0;)
        {
            const auto& area = displays.getReference (i).totalArea;
            const juce::Point<int> centre (area.getX() + area.getWidth() / 2,
                                           area.getY() + area.getHeight() / 2);
            const auto dx = (double)(press.x - centre.x), dy = (double)(press.y - centre.y);
            const int distance = (int)std::sqrt (dx * dx + dy * dy);
            if (distance < nearest)
            {
                nearest = distance;
                chosen = &displays.getReference (i);
            }
        }
    }

    DragArea result;
    if (chosen != nullptr && !chosen->totalArea.isEmpty())
    {
        result.display = chosen->totalArea;
        result.top = result.display.getY();
        result.limit = result.display.getBottom() - kBottomMargin;
    }
    return result;
}

juce::Point<int> DragArea::inside (juce::Point<int> press) const noexcept
{
    if (display.isEmpty())
        return press;
    return {juce::jlimit (display.getX(), display.getRight() - 1, press.x),
            juce::jlimit (display.getY(), display.getBottom() - 1, press.y)};
}

juce::Point<int> DragArea::warpTarget (juce::Point<int> press) const noexcept
{
    auto target = inside (press);
    // Between the rows that put the pointer back, so a warped pointer never warps again at once.
    if (!display.isEmpty() && limit - 1 >= top + 1)
        target.y = juce::jlimit (top + 1, limit - 1, target.y);
    return target;
}

// ---- MouseMovable ----------------------------------------------------------------------------

MouseMovable::MouseMovable (AudioEditorBase& owner, int index, float defaultNormalisedValue)
    : AudioControl (owner, index, nullptr, this), defaultValue (limitToUnit (defaultNormalisedValue)),
      cursorState (*this)
{
}

MouseMovable::~MouseMovable()
{
    // A control taken down in the middle of a drag (the host closed the editor) gives the cursor
    // back and closes the gestures it opened, so the host is not left inside an edit.
    cursorState.restoreIfHidden();
    if (dragging)
    {
        editor.endParameterGesture (parameterIndex);
        if (gestureRelative >= 0)
            editor.endParameterGesture (gestureRelative);
    }
}

void MouseMovable::setValue (float value)
{
    currentValue = value;
}

void MouseMovable::setRelativeParameter (int index)
{
    relativeParameter = isParameter (index) && index != parameterIndex ? index : -1;
}

void MouseMovable::paintLearnHighlight (juce::Graphics& g)
{
    const auto* client = getMidiMapClient();
    if (client == nullptr || !client->learnMode)
        return;
    const juce::Rectangle<float> area (0.5f, 0.5f, (float)getWidth() - 1.0f, (float)getHeight() - 1.0f);
    g.setColour (juce::Colour (kLearnFill));
    g.fillRoundedRectangle (area, kLearnCorner);
    if (client->selected)
    {
        g.setColour (juce::Colour (kAccentColourArgb));
        g.drawRoundedRectangle (area, kLearnCorner, 1.0f);
    }
}

// ---- writing --------------------------------------------------------------------------------

void MouseMovable::writeParameter (int index, float w)
{
    if (!isParameter (index))
        return;
    const bool insideDrag = dragging && (index == parameterIndex || index == gestureRelative);
    if (!insideDrag)
        editor.beginParameterGesture (index);

    auto& processor = editor.getAudioProcessor();
    processor.getEditorCache().setValue (index, w);
    editor.notifyValueChanged (index, w);
    processor.setParameterValueFromGui (index, true, w);

    if (!insideDrag)
        editor.endParameterGesture (index);
}

void MouseMovable::setValueFromUser (float value)
{
    const float v = limitToUnit (value);
    if (relativeParameter >= 0)
    {
        const float delta = v - currentValue;
        const float other = editor.getAudioProcessor().getParameterValue (relativeParameter);
        writeParameter (relativeParameter, limitToUnit (other + delta));
    }
    writeParameter (parameterIndex, v);
}

void MouseMovable::resetToDefault()
{
    writeParameter (parameterIndex, defaultValue);
    if (relativeParameter >= 0)
        writeParameter (relativeParameter, defaultValue);
}

// ---- the mouse --------------------------------------------------------------------------------

void MouseMovable::warpPointer()
{
    const auto target = dragArea.warpTarget (pressPosition);
    anchorY = target.y;
    DragCursorBackend::get().movePointer (target.toFloat());
}

void MouseMovable::mouseDown (const juce::MouseEvent& e)
{
    if (dragging) // a press without the release of the one before: close that drag first
    {
        editor.endParameterGesture (parameterIndex);
        if (gestureRelative >= 0)
            editor.endParameterGesture (gestureRelative);
    }
    dragging = true;
    gestureRelative = relativeParameter;
    editor.beginParameterGesture (parameterIndex);
    if (gestureRelative >= 0)
        editor.beginParameterGesture (gestureRelative);

    cursorState.hideForDrag (e.eventComponent);

    if (e.mods.isCtrlDown())
        resetToDefault();

    pressPosition = e.getScreenPosition();
    anchorY = pressPosition.y;
    startValue = currentValue;
    dragArea = DragArea::choose (juce::Desktop::getInstance().getDisplays().displays, pressPosition);
    fine = false;
}

void MouseMovable::mouseDrag (const juce::MouseEvent& e)
{
    // The keys as they are now: Shift may go down or up without a mouse event of its own.
    const auto mods = juce::ModifierKeys::currentModifiers;
    if (!mods.isLeftButtonDown() && !mods.isRightButtonDown())
        return;

    cursorState.hideForDrag (e.eventComponent);

    if (fine != mods.isShiftDown())
    {
        fine = !fine;
        startValue = currentValue;
        warpPointer();
        return;
    }

    const int pointerY = e.getScreenY();
    const int d = anchorY - pointerY; // upward is positive
    if (d == 0)
        return;

    const float v = limitToUnit (startValue + (float)d * (fine ? kFineSensitivity : kSensitivity));
    if (pointerY <= dragArea.top || v == 0.0f || v == 1.0f || pointerY >= dragArea.limit)
    {
        // The value keeps its place and the drag goes on from the press point in both directions.
        startValue = v;
        warpPointer();
    }
    if (v != currentValue)
        setValueFromUser (v);
}

void MouseMovable::mouseUp (const juce::MouseEvent& e)
{
    if (dragging) // the cursor comes back where the drag began
        DragCursorBackend::get().movePointer (dragArea.inside (pressPosition).toFloat());
    restoreCursorAfterDrag (cursorState, e);

    if (dragging)
    {
        dragging = false;
        editor.endParameterGesture (parameterIndex);
        if (gestureRelative >= 0)
            editor.endParameterGesture (gestureRelative);
        gestureRelative = -1;
    }
}

void MouseMovable::mouseDoubleClick (const juce::MouseEvent&)
{
    resetToDefault();
}

void MouseMovable::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // A child (a label, a signal display) hands the wheel up to this control by itself; the same
    // turn also reaches this control as the child's mouse listener, and counts once.
    if (e.eventComponent != this && isParentOf (e.eventComponent))
        return;

    float step;
    if (e.mods.isCtrlDown())
        step = wheel.deltaY * kSensitivity * kCtrlWheelSteps;
    else if (e.mods.isShiftDown())
        step = wheel.deltaY * kFineSensitivity * kWheelSteps;
    else
        step = wheel.deltaY * kSensitivity * kWheelSteps;
    // Also when the value stays at an end: the host hears of every turn.
    setValueFromUser (currentValue + step);
}

} // namespace tw
