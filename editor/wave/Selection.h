#pragma once

#include "editor/widgets/Control.h"
#include "editor/widgets/DragCursor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace tw
{

class ResizeHandle;
class WaveControl;

// The box a wave editor puts around its selected points. Dragging the box moves it inside its
// limit rectangle (Alt: vertically only; Alt and Shift: horizontally only); its eight handles
// resize it. The box only changes its own bounds: the wave editor listens to it and turns each
// move or resize into moves and scales of the points, using the inner rectangle (the area the
// points span) and the scale factors kept here.
//
// Geometry, with a the handles' inner square, b the handle size, hb = b / 2, ib = 2 hb and c the
// margin between the frame and the points: the frame (drawn) is the box inset by hb, the inner
// rectangle the box inset by hb + c.
//
// Message thread only.
class Selection : public juce::Component, public Control
{
public:
    // limit: the rectangle the box must stay inside, in the wave editor's pixels.
    Selection (ControlEditor& editor, WaveControl& waveEditor, int a, int b, int c,
               juce::Rectangle<int> limit);
    ~Selection() override;

    // The box has been placed around the points: its bounds become the placement bounds, the
    // scale factors 1.
    void resetGeometry();
    void setLimit (juce::Rectangle<int> limit) noexcept { this->limit = limit; }
    juce::Rectangle<int> getLimit() const noexcept { return limit; }

    juce::Rectangle<int> getInnerRectangle() const noexcept { return inner; }
    juce::Rectangle<int> getFrameRectangle() const noexcept { return frame; }
    float getScaleX() const noexcept { return scaleX; }
    float getScaleY() const noexcept { return scaleY; }

    void setHandlesVisible (bool visible);
    ResizeHandle& getHandle (int position) const { return *handles[(size_t)position]; }
    WaveControl& getWaveEditor() const noexcept { return waveEditor; }

    // The wave editor's two listeners on the box; the box owns them. Replacing one deletes the
    // one before (a component listener is detached first).
    void setAnimationListener (std::unique_ptr<juce::ChangeListener> listener);
    juce::ChangeListener* getAnimationListener() const noexcept { return animationListener.get(); }
    void setSelectionListener (std::unique_ptr<juce::ComponentListener> listener);
    void attachSelectionListener();
    void detachSelectionListener();

    // Whether a press on the box or a handle is being dragged.
    bool isBeingDragged() const noexcept { return dragOpen; }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void moved() override;
    void resized() override;

private:
    friend class ResizeHandle;
    // A press on the box or one of its handles.
    void beginDrag (const juce::MouseEvent& e, juce::Component& pressed);

    WaveControl& waveEditor;
    juce::Rectangle<int> inner;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    juce::Rectangle<int> frame;
    const int a;
    const int b;
    const int hb;
    const int ib;
    juce::Rectangle<int> atPress;
    const int c;
    const int c2;
    juce::Rectangle<int> limit;
    DragCursorState cursorState{*this};
    std::array<std::unique_ptr<ResizeHandle>, 8> handles;
    std::unique_ptr<juce::ChangeListener> animationListener;
    std::unique_ptr<juce::ComponentListener> selectionListener;
    bool selectionListenerAttached = false;
    juce::Rectangle<int> placement;
    int placementInnerWidth = 0;
    int placementInnerHeight = 0;
    bool dragOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Selection)
};

// One of the eight square handles of a selection box, in position order 0 top-left, 1 top,
// 2 top-right, 3 right, 4 bottom-right, 5 bottom, 6 bottom-left, 7 left. Dragging it resizes the
// box (Alt: about the box's centre at the press); the box is never smaller than 2c + b - 1.
//
// Message thread only.
class ResizeHandle : public juce::Component, public Control
{
public:
    ResizeHandle (ControlEditor& editor, Selection& box, DragCursorState& cursorState, int a, int b,
                  int position);

    int getPosition() const noexcept { return position; }
    bool isHovered() const noexcept { return hovered; }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    Selection& box;
    DragCursorState& cursorState;
    const int a;
    const int b;
    const int position;
    juce::Rectangle<int> atPress;       // the box's bounds at the press
    juce::Rectangle<int> parentAtPress; // the same in its parent's coordinates
    int maxLeft = 0;
    int maxTop = 0;
    bool hovered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResizeHandle)
};

} // namespace tw
