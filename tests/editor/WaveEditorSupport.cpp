/*
 * Supports the wave editor tests by building a fixture that places one resizable wave control on
 * its own panel in the real editor and logs the host's gesture begins and ends. Tests read the
 * processor's point parameters back as steps, lay out points through the control, and check hints
 * and pixel positions. addWaveEditor pushes the processor's current point values into the editor
 * through syncMirror, so a new control starts in step with the parameters. Points with type 0
 * count as absent.
 */
#include "editor/WaveEditorSupport.h"

#include "common/ProductConstants.h"
#include "nodes/ParameterRecord.h"

#include <algorithm>
#include <ostream>

namespace tw::test
{

int GestureLog::totalBegins() const
{
    int n = 0;
    // Adds up the per-index counts, so a parameter begun twice counts twice.
    for (const auto& [index, count] : begins)
        n += count;
    return n;
}

int GestureLog::totalEnds() const
{
    int n = 0;
    for (const auto& [index, count] : ends)
        n += count;
    return n;
}

void GestureLog::clear()
{
    begins.clear();
    ends.clear();
}

WaveLayout smallLayout (int x, int y)
{
    // Only the first two fields follow the arguments; smallLayout (0, 0) puts them at 65 and 20.
    return {x + 65, y + 20, 264, 124, 0, 0, 0, 0, 264, 100, 11, 0, 102};
}

WaveLayout mediumLayout()
{
    return {10, 8, 951 - 20, 212, 1, -2, 10, 20, 951 - 40, 162, 70, 20, 184};
}

WaveLayout largeLayout()
{
    return {7, 0, 951 - 14, 595 - 43, 1, -2, 10, 20, 951 - 34, 595 - 100, 70, 20, 595 - 78};
}

void WaveEditorFixture::SetUp()
{
    EditorFixture::SetUp();
    processor().addListener (&gestures);
    frame = &addWaveEditor (kFirstWave, {0, 332, 951, 230});
    // Runs the message loop so the new control settles before a test begins.
    harness().pump (20);
}

void WaveEditorFixture::TearDown()
{
    // Detached before the base teardown, the reverse of SetUp's order.
    processor().removeListener (&gestures);
    EditorFixture::TearDown();
}

ResizableWaveControl& WaveEditorFixture::addWaveEditor (int w, juce::Rectangle<int> panelBounds)
{
    auto& newPanel = editor().ownWidget (std::make_unique<juce::Component>());
    newPanel.setBounds (panelBounds);
    editor().getBackground().addAndMakeVisible (newPanel);
    // The first panel made stays in `panel`; later calls add panels without replacing it.
    if (panel == nullptr)
        panel = &newPanel;

    auto control = std::make_unique<WaveControl> (editor(), *processor().getWavePoints(), 264, 100, 62,
                                                  kAccentColour, processor().getScopeTrace (0));
    control->setReadoutCaption ("y");
    control->setReadoutFormatter (formatBipolar2Decimals);
    control->bindWave (w);
    auto& made = editor().ownWidget (std::make_unique<ResizableWaveControl> (
        editor(), std::move (control), nullptr, smallLayout (0, 0), mediumLayout(), largeLayout(),
        "Wave " + juce::String (w + 1)));
    newPanel.addAndMakeVisible (made);
    syncMirror (w);
    return made;
}

void WaveEditorFixture::syncMirror (int w)
{
    for (int slot = 0; slot < kPointsPerWave; ++slot)
        for (int field = 0; field < 3; ++field)
        {
            const int index = wavePointIndex (w, slot, field);
            const float value = processor().getParameterValue (index);
            // Y is sent as a plain value; X goes as a step out of 8192 and type as a step out of
            // 4.
            if (field == 1)
                editor().notifyValueChanged (index, value);
            else
                editor().notifyStepChanged (index, stepOfValue (value, field == 0 ? 8192 : 4));
        }
}

void WaveEditorFixture::layOut (WaveControl& control, std::initializer_list<FixturePoint> points)
{
    const int w = control.getWaveIndex();
    // Clearing every slot to type 0 first leaves only the listed points, and clearing the undo
    // histories keeps the layout from becoming an undoable step.
    for (int slot = 0; slot < kPointsPerWave; ++slot)
        control.setPoint (w, slot, 0, 0, 0.0f);
    for (const auto& p : points)
        control.setPoint (w, p.slot, p.x, (int)p.type, p.y);
    data().clearUndoHistories();
}

WaveSnapshot WaveEditorFixture::pointsFromProcessor (int w)
{
    WaveSnapshot s;
    for (int slot = 0; slot < kPointsPerWave; ++slot)
    {
        s.x[slot] = stepOfValue (processor().getParameterValue (wavePointIndex (w, slot, 0)), 8192);
        s.y[slot] = processor().getParameterValue (wavePointIndex (w, slot, 1));
        s.type[slot] = stepOfValue (processor().getParameterValue (wavePointIndex (w, slot, 2)), 4);
    }
    return s;
}

std::vector<FixturePoint> WaveEditorFixture::existing (const WaveSnapshot& s)
{
    std::vector<FixturePoint> points;
    for (int slot = 0; slot < kPointsPerWave; ++slot)
        if (s.type[slot] != 0)
            points.push_back ({slot, s.x[slot], (WavePointType)s.type[slot], s.y[slot]});
    return points;
}

bool sawHint (EditorHarness& harness, EventLog& hints, const juce::String& text)
{
    // Delivering first brings in hints posted since the last check; clearing afterwards means each
    // call sees only newer hints.
    harness.deliverEvents();
    const bool found = std::any_of (hints.entries.begin(), hints.entries.end(),
                                    [&text] (const auto& entry) { return entry.text == text; });
    hints.clear();
    return found;
}

juce::Point<int> pixelOf (const WaveControl& control, int x, float y)
{
    const auto area = control.getArea();
    // The area's pixel coordinates are truncated toward zero.
    return {(int)area.pixelX (x), (int)area.pixelY (y)};
}

bool operator== (const FixturePoint& a, const FixturePoint& b)
{
    return a.slot == b.slot && a.x == b.x && a.type == b.type && a.y == b.y;
}

void PrintTo (const FixturePoint& p, std::ostream* os)
{
    *os << "{slot " << p.slot << ", x " << p.x << ", type " << (int)p.type << ", y " << p.y << "}";
}

} // namespace tw::test
