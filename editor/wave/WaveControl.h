#pragma once

#include "core/waves/WavePositionIndicators.h"
#include "core/waves/WaveProcessor.h"
#include "editor/wave/WaveGeometry.h"
#include "editor/widgets/Control.h"
#include "editor/widgets/DragCursor.h"
#include "editor/widgets/PortView.h"
#include "editor/widgets/TimerSlave.h"
#include "editor/widgets/ValueFormatter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace tw
{

class AudioEditorBase;
class PortViewBuffer;
class Selection;
struct ScopeTrace;

// The wave editor of one of the 60 drawn waves: up to 40 points, each three host parameters
// (X 0..8191, Y 0..1, type None / Smooth / Medium / Sharp). It draws the grid, the oscilloscope
// traces of its LFO's audio, the rendered curve with the neighbouring cycles in its side margins,
// the oscillator's position and the points; the mouse adds, drags and deletes points, draws steps
// and selects points with a rubber band that becomes a Selection box, whose moves and resizes
// move and scale the points; the tool buttons, the arrow keys and the popup menu run the edit
// commands.
//
// What outlives the editor window (the mirror of every wave's points, the undo histories, the
// clipboard and the shared switches) is the processor's WaveEditorState. The editor keeps the
// mirror current through the point parameters bound to it, writes points through the editor's
// cache, notifications and the processor's setters, and reads the rendered wave, the traces and
// the position indicators only through their own accessors.
//
// Message thread only.
class WaveControl : public juce::Component, public AudioControl, public TimerSlave
{
public:
    // The editing commands of the tool buttons and the arrow keys (applyModifier). The even
    // values 2 to 8 are the fine (Shift) variants of the odd ones before them.
    enum class WaveModifier
    {
        DeleteSelected = 0,
        NudgeUp = 1,
        NudgeUpShift = 2,
        NudgeDown = 3,
        NudgeDownShift = 4,
        NudgeLeft = 5,
        NudgeLeftShift = 6,
        NudgeRight = 7,
        NudgeRightShift = 8,
        ShapeSine = 12,
        ShapeSawDown = 13,
        ShapeSquare = 14,
        ShapeTriangle = 15,
        Randomize = 16,
        Undo = 25,
        Redo = 26
    };

    // The result ids of the popup menu.
    enum class WaveMenuItem
    {
        SelectAllPoints = 1,
        StepsDrawing = 2,
        FlipHorizontal = 3,
        FlipVertical = 4,
        ShowTriplets = 5,
        Copy = 7,
        Paste = 8,
        LeftChannel = 9,
        RightChannel = 10,
        Freeze = 11
    };

    // Nudge steps.
    static constexpr float kNudgeY = 0.047618985f;
    static constexpr float kNudgeYFine = 0.0059642791748046875f;
    static constexpr int kNudgeX = 512;
    static constexpr int kNudgeXFine = 32;

    // The selection box: handle inner square a, handle size b, margin c between box and points.
    static constexpr int kBoxHandleInner = 7;
    static constexpr int kBoxHandleSize = 9;
    static constexpr int kBoxMargin = 8;
    // The points lie this far inside the box.
    static constexpr int kBoxInset = kBoxMargin + kBoxHandleSize / 2;

    // A dragged point pushed this far past a neighbour jumps over it; the pointer comes back onto
    // the point after kStickMoves moves.
    static constexpr int kStickDistance = 50;
    static constexpr int kStickMoves = 8;

    // traces: the oscilloscope trace of the LFO panel (null: none). Built 264 x 100 with a
    // margin of 62 by the panels; the frame then sets the size and margin of each editor size.
    WaveControl (AudioEditorBase& editor, WaveEditorState& data, int width, int height, int horizontalMargin,
                 juce::Colour colour, ScopeTrace* traces);
    ~WaveControl() override;

    // ---- set-up by the panel ---------------------------------------------------------------
    // Binds the 120 point parameters of the wave to this editor (X, Y, type of each point in
    // order), then shows that wave.
    void bindWave (int wave);
    // Shows another wave; clears the selection when it changes.
    void setWaveIndex (int wave);
    int getWaveIndex() const noexcept { return wave; }
    void setHorizontalMargin (int margin);
    int getHorizontalMargin() const noexcept { return xm; }
    // The readout of a dragged point's Y: its caption ("y") and formatter.
    void setReadoutCaption (const juce::String& caption) { readoutCaption = caption; }
    void setReadoutFormatter (ValueFormatter formatter) { readoutFormatter = formatter; }
    // The chain mark shown while the LFO is connected to another.
    void setHighlighted (bool shouldBeHighlighted);
    bool isHighlighted() const noexcept { return highlighted; }
    // Sizes the oscilloscope buffers to the drawing width, refits the box and repaints; the
    // frame calls it after it changed the margin.
    void updateLayout();

    WaveArea getArea() const noexcept { return {getWidth(), getHeight(), xm, WaveArea::kVerticalMargin}; }
    WaveEditorState& getWaveData() const noexcept { return data; }

    // ---- the model (points, commands, history) -------------------------------------------------
    // Writes a slot's X, then Y, then type, each only when it differs from the mirror. X is kept
    // to 0..8191, the type to 0..3, Y to 0..1.
    void setPoint (int wave, int slot, int x, int type, float y);
    // Runs one command on this editor's wave.
    void applyModifier (WaveModifier modifier);
    void deleteSelectedPoints (int wave);
    void moveSelectionUp (int wave, bool fine);
    void moveSelectionDown (int wave, bool fine);
    void moveSelectionLeft (int wave, bool fine);
    void moveSelectionRight (int wave, bool fine);
    // Creates a point at a pixel in the lowest free slot and makes it the dragged point; false
    // (with a hint) when all 40 slots are taken.
    bool addPoint (int wave, int px, int py, int type);
    // Steps drawing: one cell of the grid at a pixel becomes a flat step.
    void drawSteps (int wave, int px, int py);
    // The two switches of the tool rows, shared by all 60 editors.
    void toggleStepsDrawing();
    void toggleSnapToGrid();
    // The generator of Randomize (seeded with the time at construction).
    void seedRandom (uint32_t seed) { random.seed (seed); }

    // The existing point whose pixel lies within 8 pixels of (mx, my), nearest first, lowest
    // slot among equals; -1 for none.
    int findPointAt (int mx, int my) const;

    // ---- bound parameters -------------------------------------------------------------------
    void valueChanged (int parameterIndex, float value) override;
    void stepChanged (int parameterIndex, int step) override;

    // ---- selection ------------------------------------------------------------------------------
    void createSelection (const juce::MouseEvent& e);
    void finishRubberBand();
    void updateSelection (bool resize);
    void clearSelection();
    Selection* getSelection() const noexcept { return selection.get(); }
    const std::vector<int>& getSelectedSlots() const noexcept { return selectedSlots; }
    // Selects every point of the wave at once (two or more), with the box placed around them.
    void selectAllPoints();
    // A move or resize of the box by the mouse: begin records the state before it and opens the
    // host gestures of the selected points; end closes them and records the result.
    void beginBoxEdit();
    void endBoxEdit();
    // Clears the selection from a callback of the box or its handles: later, on the message
    // loop, and only when that box is still the one shown.
    void clearSelectionLater();
    // Moves the pointer to a point on the screen (through the cursor backend).
    static void movePointerTo (juce::Point<float> screenPosition);

    // ---- popup menu and keys ------------------------------------------------------------------
    // The menu of the wave commands and oscilloscope switches, built from the current state.
    juce::PopupMenu createPopupMenu();
    // Right button: on a point, cycles its type; elsewhere shows the menu (asynchronously).
    void showPopupMenu (const juce::MouseEvent& e);
    // Runs a menu result (0, the dismissed menu, does nothing).
    void performMenuItem (int itemId);
    bool keyPressed (const juce::KeyPress& key) override;

    // ---- state for tests and the frame ------------------------------------------------------------
    int getHoveredPoint() const noexcept { return hoveredPoint; }
    bool isDraggingPoint() const noexcept { return dragging; }
    bool isStopped() const noexcept { return stopped; }
    // The editor's copy of the rendered wave (8192 values in -1..1).
    const std::vector<float>& getRenderedWave() const noexcept { return rendered; }

    // ---- framework ---------------------------------------------------------------------------
    void handleEvent (const Event& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void tick() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    // Turns the box's moves and resizes into moves and scales of the selected points.
    class SelectionListener : public juce::ComponentListener
    {
    public:
        SelectionListener (WaveControl& owner, Selection& box) : owner (owner), box (box) {}
        void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    private:
        WaveControl& owner;
        Selection& box;
    };

    // Waits for the box's opening animation to end, then places it for editing.
    class AnimationListener : public juce::ChangeListener
    {
    public:
        AnimationListener (WaveControl& owner, Selection& box) : owner (owner), box (box) {}
        ~AnimationListener() override;
        void changeListenerCallback (juce::ChangeBroadcaster*) override;

    private:
        WaveControl& owner;
        Selection& box;
    };

private:
    // The editor this control belongs to (the timer-slave part has its own pointer to it).
    using AudioControl::editor;

    enum class DragKind
    {
        None,
        NewPoint,
        ExistingPoint
    };

    // ---- parameters --------------------------------------------------------------------------
    struct PointField
    {
        int wave = -1;
        int slot = -1;
        int field = -1; // 0 X, 1 Y, 2 type
    };
    PointField pointFieldOf (int parameterIndex) const noexcept;
    int parameterOf (int wave, int slot, int field) const noexcept;
    bool isValidWave (int w) const noexcept { return w >= 0 && w < kNumWaves; }
    static bool exists (const WaveSnapshot& s, int slot) noexcept { return s.type[slot] != 0; }
    WaveSnapshot& mirror (int w) const noexcept { return data.snapshots[w]; }

    void writeX (int wave, int slot, int x);
    void writeY (int wave, int slot, float y);
    void writeType (int wave, int slot, int type);
    void writeSteppedField (int wave, int slot, int field, int step);
    void writeStep (int parameterIndex, int step);
    void writeValue (int parameterIndex, float value);
    void applySnapshot (int wave, const WaveSnapshot& snapshot);
    // The nudges: Y of the selected points, or X of the selected points (of every point, round
    // the cycle, without a selection).
    void nudgeSelectionY (int wave, float delta);
    void shiftX (int wave, int delta);
    void randomizePoints (int wave);
    void undo (int wave);
    void redo (int wave);
    void postHint (const juce::String& text);

    // ---- pointer ----------------------------------------------------------------------------
    void handleLeftMouseDown (const juce::MouseEvent& e);
    void beginPointDrag (const juce::MouseEvent& e);
    void finishPointDrag (const juce::MouseEvent& e);
    void dragPointTo (const juce::MouseEvent& e);
    void hoverAt (const juce::MouseEvent& e);
    void openPointGestures();
    void closePointGestures();
    void flipHorizontal();
    void flipVertical();

    // ---- painting ------------------------------------------------------------------------------
    void paintGrid (juce::Graphics& g, const WaveArea& area) const;
    void paintTraces (juce::Graphics& g, const WaveArea& area) const;
    void paintPosition (juce::Graphics& g, const WaveArea& area) const;
    void paintCurve (juce::Graphics& g, const WaveArea& area, juce::Colour c) const;
    void paintPoints (juce::Graphics& g, const WaveArea& area, juce::Colour c) const;
    void drawScopeTrace (juce::Graphics& g, const PortViewBuffer& buffer, float centre,
                         float halfHeight) const;
    juce::Colour curveColour() const;
    PortViewBuffer* traceBuffer (int index) const noexcept;
    // Whether the oscilloscope traces, their zoom or the shared display switches differ from
    // what the last tick saw.
    bool traceDisplayChanged();
    // Where a position's trail and mark are drawn (empty for no position).
    juce::RectangleList<int> positionBounds (const WavePosition& position) const;

    WaveEditorState& data;
    ScopeTrace* traces;
    juce::Colour colour;
    int wave = -1;
    int xm;

    std::vector<float> rendered;
    WavePosition shownPosition;
    // What the last tick saw of the traces, their zoom and the display switches.
    std::array<ColumnWatch, 4> traceWatches;
    float seenZoom = 0.0f;
    int seenSwitches = -1;

    // Interaction.
    int hoveredPoint = -1;
    bool dragging = false;
    int draggedPoint = -1;
    DragKind dragKind = DragKind::None;
    int lastX = 0;
    int lastY = 0;
    juce::Point<float> screenOffset;
    int stickCounter = 0;
    bool leftPressedLast = false;
    bool leftPressedBefore = false;
    DragCursorState cursorState{*this};
    // The point parameters with an open host gesture (X, Y, type of the dragged point).
    std::vector<int> openGestures;
    // The point parameters of the selected points with an open gesture during a box edit.
    std::vector<int> boxGestures;

    // Readout of the dragged point, and the steps-drawing preview cell.
    bool readoutShown = false;
    float readoutX = 0.0f;
    float readoutY = 0.0f;
    juce::String readoutCaption{"y"};
    ValueFormatter readoutFormatter = formatValue2Decimals;
    bool previewShown = false;
    float previewX1 = 0.0f;
    float previewX2 = 0.0f;
    float previewY = 0.0f;

    std::unique_ptr<Selection> selection;
    juce::Point<int> rubberBandOrigin;
    std::vector<int> selectedSlots;

    bool highlighted = false;
    bool stopped = false;
    bool popupMenuOpen = false;
    juce::Image linkMark;
    std::mt19937 random;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveControl)
};

} // namespace tw
