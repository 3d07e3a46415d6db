// The wave editor's model: its wave's points through their parameters, the write path, the
// commands of the tool buttons and keys, adding a point and steps drawing.

#include "editor/wave/WaveControl.h"

#include "core/processor/AudioProcessorBase.h"
#include "core/scope/OscilloscopeProcessor.h"
#include "editor/wave/Selection.h"
#include "editor/wave/WaveUndoHistory.h"
#include "editor/widgets/AudioEditorBase.h"

#include <ArtworkData.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace tw
{

namespace
{
// Each point has three parameters: X, Y and type. The first halves of every wave's slots come
// first, then all the second halves.
constexpr int kHalfWave = kPointsPerWave / 2;
constexpr int kWaveBlock = kNumWaves * 3 * kHalfWave; // the parameters of one half of every wave

constexpr int kNone = (int)WavePointType::None;
constexpr int kSmooth = (int)WavePointType::Smooth;
constexpr int kMedium = (int)WavePointType::Medium;
constexpr int kSharp = (int)WavePointType::Sharp;

// One template point, with x in steps and y from 0 to 1.
struct TemplatePoint
{
    int x;
    int type;
    float y;
};

// The points of the four shape templates, written into slots 0, 1, ... in this order.
std::vector<TemplatePoint> templatePoints (WaveControl::WaveModifier shape)
{
    // Any modifier that is not a shape gets an empty list, so no points are written for it.
    switch (shape)
    {
    case WaveControl::WaveModifier::ShapeSine:
        return {{0, kSharp, 0.5f}, {2048, kSmooth, 1.0f}, {4096, kSharp, 0.5f}, {6144, kSmooth, 0.0f}};
    case WaveControl::WaveModifier::ShapeSawDown:
        return {{0, kSharp, 1.0f}, {8191, kSharp, 0.0f}};
    case WaveControl::WaveModifier::ShapeSquare:
        return {{0, kSharp, 1.0f}, {4096, kSharp, 1.0f}, {4097, kSharp, 0.0f}, {8191, kSharp, 0.0f}};
    case WaveControl::WaveModifier::ShapeTriangle:
        return {{2048, kSharp, 1.0f}, {6144, kSharp, 0.0f}};
    default:
        return {};
    }
}

juce::String pointLimitHint (const char* start)
{
    return juce::String (start) + juce::String (kPointsPerWave) + " points per wave.";
}

// The stepped fields of a point: X (field 0) and type (field 2), each kept to its range.
int& steppedField (WaveSnapshot& s, int slot, int field)
{
    // Field 1 is the float Y, which is handled apart from the stepped fields, so callers never
    // pass it here.
    return field == 0 ? s.x[slot] : s.type[slot];
}

int clampedStep (int field, int step)
{
    // X is held to 0 to kMaxX, and the type to None to Sharp.
    return field == 0 ? std::clamp (step, 0, WaveArea::kMaxX) : std::clamp (step, kNone, kSharp);
}

// Columns and rows of the grid the steps and the snapping use.
int gridColumns (const WaveEditorState& data)
{
    // The same count serves as both the columns and the rows: 12 with triplets, otherwise 16.
    return data.showTriplets ? 12 : 16;
}
} // namespace

// ---- construction ---------------------------------------------------------------------------------

WaveControl::WaveControl (AudioEditorBase& owner, WaveEditorState& waveData, int width, int height,
                          int horizontalMargin, juce::Colour curveColour, ScopeTrace* scopeTraces)
    : AudioControl (owner, -1, nullptr, this), TimerSlave (owner), data (waveData), traces (scopeTraces),
      colour (curveColour), xm (horizontalMargin), rendered ((size_t)WaveArea::kSteps, 0.0f),
      random ((uint32_t)juce::Time::currentTimeMillis() / 1000u)
{
    // Its keys (Delete, the arrows) act once it was clicked; the editor's traversal never hands
    // it the focus otherwise.
    setWantsKeyboardFocus (true);
    // The generator seed is the current time in milliseconds, cast to 32 bits and then divided by
    // 1000.
    setSize (width, height);
    linkMark =
        juce::ImageCache::getFromMemory (ArtworkData::WaveLinkMark_png, ArtworkData::WaveLinkMark_pngSize);
    subscribe (EventId::ProgramLoaded);
    subscribe (EventId::ProcessingReleased);
    subscribe (EventId::ProcessingPrepared);
}

WaveControl::~WaveControl()
{
    // Closed in the middle of a drag: the host hears the end of every gesture it was told of,
    // and the cursor comes back.
    closePointGestures();
    cursorState.restoreIfHidden();
    // A menu of this editor still open would outlive it, drawn with the editor's look and feel.
    if (popupMenuOpen)
        juce::PopupMenu::dismissAllActiveMenus();
    clearSelection();
    removeAllChildren();
}

// Every point parameter of the wave is bound to this control, three per slot, and indices of -1
// are skipped. setWaveIndex does nothing if that wave is already shown.
void WaveControl::bindWave (int newWave)
{
    if (!isValidWave (newWave))
        return;
    for (int slot = 0; slot < kPointsPerWave; ++slot)
        for (int field = 0; field < 3; ++field)
        {
            const int index = parameterOf (newWave, slot, field);
            if (index >= 0)
                editor.bindControl (index, *this);
        }
    setWaveIndex (newWave);
}

void WaveControl::setWaveIndex (int newWave)
{
    // The same wave returns early, so the selection survives and the display is not read again.
    if (newWave == wave || !isValidWave (newWave))
        return;
    clearSelection();
    wave = newWave;
    // rendered holds the wave's curve, one value per step. drawSteps reads its edge levels from
    // it.
    data.readDisplay (wave, rendered.data());
    repaint();
}

void WaveControl::setHorizontalMargin (int margin)
{
    // A negative margin becomes 0.
    xm = std::max (0, margin);
}

// ---- parameters -----------------------------------------------------------------------------------

int WaveControl::parameterOf (int w, int slot, int field) const noexcept
{
    // Write H for kHalfWave. Wave 1, slot 2, field 1 is then first + 3H + 7, and wave 0, slot H is
    // first + kWaveBlock. Anything out of range gives -1.
    const int first = data.firstPointIndex;
    if (first < 0 || !isValidWave (w) || slot < 0 || slot >= kPointsPerWave || field < 0 || field > 2)
        return -1;
    if (slot < kHalfWave)
        return first + 3 * kHalfWave * w + 3 * slot + field;
    return first + kWaveBlock + 3 * kHalfWave * w + 3 * (slot - kHalfWave) + field;
}

// This is the inverse of parameterOf. An index outside the two blocks gives a default PointField,
// which the callers reject by its wave.
WaveControl::PointField WaveControl::pointFieldOf (int parameterIndex) const noexcept
{
    const int first = data.firstPointIndex;
    const int b = parameterIndex - first;
    if (first < 0 || b < 0 || b >= 2 * kWaveBlock)
        return {};
    PointField p;
    if (b < kWaveBlock)
    {
        p.wave = b / (3 * kHalfWave);
        p.slot = (b % (3 * kHalfWave)) / 3;
    }
    else
    {
        // Here b = kWaveBlock + 3H·w + 3s + f, so b / 3H is kNumWaves + w. (b / 3) % H gives s,
        // because kWaveBlock is a multiple of 3H.
        p.wave = b / (3 * kHalfWave) - kNumWaves;
        p.slot = (b / 3) % kHalfWave + kHalfWave;
    }
    // Every point's three parameters start at a multiple of 3 from first, so the remainder is the
    // field.
    p.field = b % 3;
    return p;
}

void WaveControl::valueChanged (int parameterIndex, float value)
{
    // Only the mirror changes here; nothing is written back to the parameter. An equal value
    // returns early, so the echo of this control's own write does not repaint again.
    const auto p = pointFieldOf (parameterIndex);
    if (p.wave < 0 || p.field != 1)
        return;
    auto& y = mirror (p.wave).y[p.slot];
    if (y == value)
        return;
    y = value;
    if (p.wave == wave)
        repaint();
}

void WaveControl::stepChanged (int parameterIndex, int step)
{
    // Field 1 is left to valueChanged. The step is clamped just as a write clamps it, so the
    // comparison matches what writeSteppedField stored.
    const auto p = pointFieldOf (parameterIndex);
    if (p.wave < 0 || p.field == 1)
        return;
    int& stored = steppedField (mirror (p.wave), p.slot, p.field);
    const int value = clampedStep (p.field, step);
    if (stored == value)
        return;
    stored = value;
    if (p.wave == wave)
        repaint();
}

void WaveControl::writeStep (int parameterIndex, int step)
{
    // The order is: the editor cache first, then the controls bound to the parameter (this one
    // included), then the processor.
    auto& processor = editor.getAudioProcessor();
    processor.getEditorCache().setStep (parameterIndex, step);
    editor.notifyStepChanged (parameterIndex, step);
    processor.setParameterStepFromGui (parameterIndex, step, true);
}

void WaveControl::writeValue (int parameterIndex, float value)
{
    auto& processor = editor.getAudioProcessor();
    processor.getEditorCache().setValue (parameterIndex, value);
    editor.notifyValueChanged (parameterIndex, value);
    processor.setParameterValueFromGui (parameterIndex, true, value);
}

// Each write also stores the value in the mirror, so the model stays right even where the
// parameter is not bound to this editor; the notification then finds nothing to change.
void WaveControl::writeX (int w, int slot, int x)
{
    writeSteppedField (w, slot, 0, x);
}

void WaveControl::writeY (int w, int slot, float y)
{
    const int index = parameterOf (w, slot, 1);
    if (index < 0)
        return;
    // Y is clamped to 0 to 1 before the comparison. An unchanged value writes nothing and repaints
    // nothing.
    y = std::clamp (y, 0.0f, 1.0f);
    if (mirror (w).y[slot] == y)
        return;
    mirror (w).y[slot] = y;
    writeValue (index, y);
    if (w == wave)
        repaint();
}

void WaveControl::writeType (int w, int slot, int type)
{
    writeSteppedField (w, slot, 2, type);
}

void WaveControl::writeSteppedField (int w, int slot, int field, int step)
{
    const int index = parameterOf (w, slot, field);
    if (index < 0)
        return;
    // The mirror and the parameter both get the clamped step. An unchanged step stops here, so
    // nothing reaches the host.
    step = clampedStep (field, step);
    int& stored = steppedField (mirror (w), slot, field);
    if (stored == step)
        return;
    stored = step;
    writeStep (index, step);
    if (w == wave)
        repaint();
}

void WaveControl::setPoint (int w, int slot, int x, int type, float y)
{
    // An invalid wave or slot writes nothing. Otherwise X, Y and the type are written in that
    // order, and each write skips a field that has not changed.
    if (!isValidWave (w) || slot < 0 || slot >= kPointsPerWave)
        return;
    writeX (w, slot, x);
    writeY (w, slot, y);
    writeType (w, slot, type);
}

void WaveControl::postHint (const juce::String& text)
{
    post (StringEvent (EventId::ShowHint, text), true);
}

// ---- commands ---------------------------------------------------------------------------------------

void WaveControl::applyModifier (WaveModifier modifier)
{
    if (!isValidWave (wave))
        return;
    const int m = (int)modifier;
    const int w = wave;
    // Enum values 0 to 8, Undo and Redo keep the selection. Every other modifier clears it first.
    if (!((m >= 0 && m <= 8) || modifier == WaveModifier::Undo || modifier == WaveModifier::Redo))
        clearSelection();
    // One undo state is pushed before the change and another after it. Undo and Redo return early,
    // so they skip the second push.
    pushWaveUndoState (data, w);

    switch (modifier)
    {
    case WaveModifier::DeleteSelected:
        deleteSelectedPoints (w);
        break;
    case WaveModifier::NudgeUp:
    case WaveModifier::NudgeUpShift:
        moveSelectionUp (w, modifier == WaveModifier::NudgeUpShift);
        break;
    case WaveModifier::NudgeDown:
    case WaveModifier::NudgeDownShift:
        moveSelectionDown (w, modifier == WaveModifier::NudgeDownShift);
        break;
    case WaveModifier::NudgeLeft:
    case WaveModifier::NudgeLeftShift:
        moveSelectionLeft (w, modifier == WaveModifier::NudgeLeftShift);
        break;
    case WaveModifier::NudgeRight:
    case WaveModifier::NudgeRightShift:
        moveSelectionRight (w, modifier == WaveModifier::NudgeRightShift);
        break;
    case WaveModifier::ShapeSine:
    case WaveModifier::ShapeSawDown:
    case WaveModifier::ShapeSquare:
    case WaveModifier::ShapeTriangle:
    {
        // Every existing point is removed by setting its type to None. The template is then
        // written into slots from 0.
        for (int slot = 0; slot < kPointsPerWave; ++slot)
            if (exists (mirror (w), slot))
                writeType (w, slot, kNone);
        const auto points = templatePoints (modifier);
        for (size_t i = 0; i < points.size(); ++i)
            setPoint (w, (int)i, points[i].x, points[i].type, points[i].y);
        break;
    }
    case WaveModifier::Randomize:
        randomizePoints (w);
        break;
    case WaveModifier::Undo:
        undo (w);
        return;
    case WaveModifier::Redo:
        redo (w);
        return;
    }
    pushWaveUndoState (data, w);
}

void WaveControl::deleteSelectedPoints (int w)
{
    if (!isValidWave (w))
        return;
    if (selection != nullptr)
    {
        // The slots are copied, so writes made during the loop cannot change the list being
        // walked. Without a selection, every existing point of the wave is removed.
        const auto slots = selectedSlots;
        for (int slot : slots)
            writeType (w, slot, kNone);
        clearSelection();
        return;
    }
    for (int slot = 0; slot < kPointsPerWave; ++slot)
        if (exists (mirror (w), slot))
            writeType (w, slot, kNone);
}

void WaveControl::moveSelectionUp (int w, bool fine)
{
    nudgeSelectionY (w, fine ? kNudgeYFine : kNudgeY);
}

void WaveControl::moveSelectionDown (int w, bool fine)
{
    nudgeSelectionY (w, -(fine ? kNudgeYFine : kNudgeY));
}

void WaveControl::moveSelectionLeft (int w, bool fine)
{
    shiftX (w, -(fine ? kNudgeXFine : kNudgeX));
}

void WaveControl::moveSelectionRight (int w, bool fine)
{
    shiftX (w, fine ? kNudgeXFine : kNudgeX);
}

void WaveControl::nudgeSelectionY (int w, float delta)
{
    // This is all or nothing: a Y of exactly 0 or 1 is allowed. A positive delta moves the points
    // up, and the box follows through updateSelection.
    if (!isValidWave (w) || selection == nullptr)
        return;
    // A nudge that would push any point out of range moves none.
    for (int slot : selectedSlots)
        if (const float y = mirror (w).y[slot] + delta; y > 1.0f || y < 0.0f)
            return;
    for (int slot : selectedSlots)
        writeY (w, slot, mirror (w).y[slot] + delta);
    updateSelection (true);
}

void WaveControl::shiftX (int w, int delta)
{
    if (!isValidWave (w))
        return;
    if (selection != nullptr)
    {
        // This is all or nothing, like the vertical nudge, with X kept to 0 to kMaxX.
        for (int slot : selectedSlots)
            if (const int x = mirror (w).x[slot] + delta; x < 0 || x > WaveArea::kMaxX)
                return;
        for (int slot : selectedSlots)
            writeX (w, slot, mirror (w).x[slot] + delta);
        updateSelection (true);
        return;
    }
    // Without a selection the whole wave turns round the cycle.
    for (int slot = 0; slot < kPointsPerWave; ++slot)
        if (exists (mirror (w), slot))
            writeX (w, slot, (mirror (w).x[slot] + delta + WaveArea::kSteps) % WaveArea::kSteps);
}

void WaveControl::randomizePoints (int w)
{
    // r in [0, 1) from 31 random bits, as many as the platform's rand() gives.
    auto next = [this] { return (double)(random() >> 1) / 2147483648.0; };

    for (int slot = 0; slot < kPointsPerWave; ++slot)
    {
        if (!exists (mirror (w), slot))
            continue;

        double r = next();
        if (data.snapToGrid)
        {
            // Snapping uses 48 or 64 columns. r 0.37 with 64 columns gives 23 / 64 = 0.359375,
            // which is x 2944.
            const int cols = data.showTriplets ? 48 : 64;
            r = std::trunc (r * cols) / cols;
        }
        const int x = std::min ((int)(r * WaveArea::kSteps), WaveArea::kMaxX);
        const auto& s = mirror (w);
        // The new X is skipped when any slot already stores it, including slots with no point and
        // the point itself.
        if (std::find (std::begin (s.x), std::end (s.x), x) == std::end (s.x))
            writeX (w, slot, x);

        r = next();
        if (data.snapToGrid)
        {
            const int rows = data.showTriplets ? 12 : 16;
            r = std::trunc (r * rows) / rows;
        }
        writeY (w, slot, (float)r);

        r = next();
        // r·3 truncates to 0 to 2, and adding 1 gives 1 to 3. The min keeps the result at most
        // kSharp.
        writeType (w, slot, std::min ((int)(r * 3) + 1, kSharp));
    }
    postHint ("Randomized existing points.");
}

void WaveControl::applySnapshot (int w, const WaveSnapshot& snapshot)
{
    // Every slot is written, so a snapshot's empty slots overwrite the current points too.
    for (int slot = 0; slot < kPointsPerWave; ++slot)
        setPoint (w, slot, snapshot.x[slot], snapshot.type[slot], snapshot.y[slot]);
}

void WaveControl::undo (int w)
{
    auto& history = data.undoHistories[w];
    const int p = history.position;
    // Undo steps back only if the entry before the position differs from the current points. If it
    // is equal, nothing moves and the hint is posted.
    if (p > 0 && p <= (int)history.snapshots.size() &&
        !sameWaveState (history.snapshots[(size_t)p - 1], mirror (w)))
    {
        history.position = p - 1;
        // A copy: writing the points may not change the list, but nothing here relies on it.
        const auto entry = history.snapshots[(size_t)history.position];
        applySnapshot (w, entry);
        clearSelection();
        return;
    }
    postHint ("There is no edit to undo.");
}

void WaveControl::redo (int w)
{
    auto& history = data.undoHistories[w];
    const int p = history.position;
    // Redo is possible while an entry exists after the position.
    if (p < (int)history.snapshots.size() - 1)
    {
        history.position = p + 1;
        const auto entry = history.snapshots[(size_t)history.position];
        applySnapshot (w, entry);
        clearSelection();
        return;
    }
    postHint ("There is no edit to redo.");
}

void WaveControl::toggleStepsDrawing()
{
    data.stepsDrawing = !data.stepsDrawing;
    // Turning steps drawing off also clears a preview that is still showing.
    if (!data.stepsDrawing && previewShown)
    {
        previewShown = false;
        repaint();
    }
    post (ActionEvent (data.stepsDrawing ? EventId::StepsDrawingOn : EventId::StepsDrawingOff), true);
}

void WaveControl::toggleSnapToGrid()
{
    data.snapToGrid = !data.snapToGrid;
    post (ActionEvent (data.snapToGrid ? EventId::SnapToGridOn : EventId::SnapToGridOff), true);
}

// ---- points at pixels ----------------------------------------------------------------------------------

int WaveControl::findPointAt (int mx, int my) const
{
    if (!isValidWave (wave))
        return -1;
    const auto area = getArea();
    const auto& s = mirror (wave);
    int best = -1;
    // Only points closer than 8 pixels are hits, with the distance truncated to an integer.
    // Offsets of 5 and 5 give 7, which is a hit. Among equal distances the lower slot wins.
    int bestDistance = 8;
    for (int slot = 0; slot < kPointsPerWave; ++slot)
    {
        if (!exists (s, slot))
            continue;
        const int dx = (int)area.pixelX (s.x[slot]) - mx;
        const int dy = (int)area.pixelY (s.y[slot]) - my;
        const int distance = (int)std::sqrt ((double)(dx * dx + dy * dy));
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = slot;
        }
    }
    return best;
}

bool WaveControl::addPoint (int w, int px, int py, int type)
{
    if (!isValidWave (w))
        return false;
    const auto& s = mirror (w);
    // A slot whose type is None is free. When no slot is free, the hint is posted and nothing is
    // written.
    const auto* free = std::find (std::begin (s.type), std::end (s.type), kNone);
    if (free == std::end (s.type))
    {
        postHint (
            pointLimitHint ("Unable to create new point. Maximum number of points has been reached. You "
                            "can create up to "));
        return false;
    }
    const int slot = (int)(free - std::begin (s.type));
    // The new point becomes the dragged one. Its gestures are opened before the first write, so
    // the host hears all three values inside them.
    draggedPoint = slot;
    dragging = true;
    // The host hears the new point's values inside the drag's gestures.
    openPointGestures();

    const auto area = getArea();
    writeX (w, slot, area.xFromPixel (px));
    writeY (w, slot, area.yFromPixel (py));
    writeType (w, slot, type);
    return true;
}

void WaveControl::drawSteps (int w, int px, int py)
{
    hoveredPoint = -1;
    const auto area = getArea();
    // A pixel outside the wave's columns or its vertical margins draws nothing and leaves no undo
    // state.
    if (!isValidWave (w) || !area.containsColumn (px) || py < area.ym || py > area.height - area.ym)
        return;

    pushWaveUndoState (data, w);

    const int columns = gridColumns (data);
    const int rows = columns;
    // The cell is 512 steps with 16 columns, or 682 with 12. Without triplets, x 1500 lies in the
    // cell from 1024 to 1535, so x1 is 1536.
    const int cell = WaveArea::kSteps / columns;
    const int x = std::clamp (area.xFromPixel (px), 0, WaveArea::kMaxX);
    const int x0 = x - x % cell;
    // With triplets the twelve cells do not fill the 8192 steps; the last one ends at the wave's
    // end, so no point is ever written past 8191.
    const int x1 = std::min (x0 + cell, WaveArea::kSteps);
    // These are the steps just outside the cell, wrapping round the cycle: before is kMaxX when x0
    // is 0, and after is 0 at the end.
    const int before = x0 == 0 ? WaveArea::kMaxX : x0 - 1;
    const int after = x1 == WaveArea::kSteps ? 0 : x1;
    // The rendered curve is mapped from -1..1 onto 0..1 and clamped, so -0.4 becomes 0.3. These
    // are the levels of the anchor points placed just outside the cell.
    const float vb = std::clamp (rendered[(size_t)before] * 0.5f + 0.5f, 0.0f, 1.0f);
    const float va = std::clamp (rendered[(size_t)after] * 0.5f + 0.5f, 0.0f, 1.0f);

    const auto& s = mirror (w);
    // Every existing point inside the cell, from x0 up to x1 - 1, is removed first.
    for (int slot = 0; slot < kPointsPerWave; ++slot)
        if (exists (s, slot) && s.x[slot] >= x0 && s.x[slot] < x1)
            writeType (w, slot, kNone);

    // free[0] and free[1] take the cell's start and end. free[2] and free[3], if found, take the
    // anchors outside the cell.
    std::array<int, 4> free{};
    int freeCount = 0;
    for (int slot = 0; slot < kPointsPerWave && freeCount < 4; ++slot)
        if (!exists (s, slot))
            free[(size_t)freeCount++] = slot;
    // With fewer than two free slots nothing more is drawn. A second undo state is pushed here, as
    // on success.
    if (freeCount < 2)
    {
        pushWaveUndoState (data, w);
        postHint (
            pointLimitHint ("Unable to create new points. Maximum number of points has been reached. You "
                            "can create up to "));
        return;
    }

    // Y is snapped to the grid's rows. 0.7 with 16 rows gives round(11.2) / 16 = 0.6875.
    const float level =
        std::round (std::clamp (area.yFromPixel (py), 0.0f, 1.0f) * (float)rows) / (float)rows;
    // A point that is not Smooth and sits exactly at the new level continues a flat run.
    auto flatAtLevel = [&] (int slot) { return s.type[slot] != kSmooth && s.y[slot] == level; };
    auto pointAtX = [&] (int atX)
    {
        for (int slot = 0; slot < kPointsPerWave; ++slot)
            if (exists (s, slot) && s.x[slot] == atX)
                return true;
        return false;
    };
    // The existing point with the largest X below limit (the highest slot among equals).
    auto nearestLeft = [&] (int limitX)
    {
        int found = -1;
        for (int slot = 0; slot < kPointsPerWave; ++slot)
            if (exists (s, slot) && s.x[slot] < limitX && (found < 0 || s.x[slot] >= s.x[found]))
                found = slot;
        return found;
    };
    // The existing point with the smallest X above limit (the lowest slot among equals).
    auto nearestRight = [&] (int limitX)
    {
        int found = -1;
        for (int slot = 0; slot < kPointsPerWave; ++slot)
            if (exists (s, slot) && s.x[slot] > limitX && (found < 0 || s.x[slot] < s.x[found]))
                found = slot;
        return found;
    };

    // Left side: a start point, unless a flat run at this level already leads into the cell.
    const int m = nearestLeft (x0);
    // If the run to the left is not flat at this level, a start point goes at x0. With four free
    // slots, an anchor at the old curve level also goes at before, unless a point is already
    // there. If the run is flat, m is a middle point of the run when the point before it is flat
    // too, and it is removed.
    if (m < 0 || !flatAtLevel (m))
    {
        if (freeCount == 4 && !pointAtX (before))
            setPoint (w, free[2], before, kSharp, vb);
        setPoint (w, free[0], x0, kSharp, level);
    }
    else
    {
        const int beforeM = nearestLeft (s.x[m]);
        if (beforeM >= 0 && flatAtLevel (beforeM))
            writeType (w, m, kNone);
    }

    // Right side: an end point, unless a flat run at this level already continues the cell.
    const int k = nearestRight (x1 - 1);
    // This mirrors the left side. The end point goes at x1 - 1, the anchor at after, and a flat
    // run's redundant middle point k is removed.
    if (k < 0 || !flatAtLevel (k))
    {
        if (freeCount == 4 && !pointAtX (after))
            setPoint (w, free[3], after, kSharp, va);
        setPoint (w, free[1], x1 - 1, kSharp, level);
    }
    else
    {
        const int afterK = nearestRight (s.x[k]);
        if (afterK >= 0 && flatAtLevel (afterK))
            writeType (w, k, kNone);
    }

    // The state after the drawing is pushed, pairing it with the state pushed before.
    pushWaveUndoState (data, w);
}

} // namespace tw
