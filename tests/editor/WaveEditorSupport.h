#pragma once

// What the wave editor tests share: a page with two real wave editors in their frames on the
// open editor, a cursor backend that records instead of moving the display's pointer, a record
// of the host gestures, and small helpers to lay out a fixture wave and read it back from the
// processor.

#include "support/EditorHarness.h"

#include "editor/wave/ResizableWaveControl.h"
#include "editor/wave/Selection.h"
#include "editor/wave/WaveControl.h"
#include "editor/widgets/DragCursor.h"
#include "nodes/ParameterLayout.h"

#include <map>
#include <vector>

namespace tw::test
{

// Records what the dragged controls ask of the cursor.
class RecordingCursor : public DragCursorBackend
{
public:
    void hideCursor (juce::Component&) override
    {
        ++hides;
        hidden = true;
    }
    void showCursor (juce::Component*, const juce::MouseCursor&, juce::MouseInputSource) override
    {
        ++shows;
        hidden = false;
    }
    void movePointer (juce::Point<float> screenPosition) override { warps.push_back (screenPosition); }

    int hides = 0;
    int shows = 0;
    bool hidden = false;
    std::vector<juce::Point<float>> warps;
};

// Counts the host gestures the processor reports, per parameter.
class GestureLog : public juce::AudioProcessorListener
{
public:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        ++begins[index];
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        ++ends[index];
    }

    int totalBegins() const;
    int totalEnds() const;
    void clear();

    std::map<int, int> begins;
    std::map<int, int> ends;
};

// A point of a fixture wave.
struct FixturePoint
{
    int slot;
    int x;
    WavePointType type;
    float y;
};

// The sizes of the editor: component width, height and margin.
struct EditorSize
{
    const char* name;
    int width;
    int height;
    int margin;
};

// The frames' layouts as the panels use them (editor background 951 x 595).
WaveLayout smallLayout (int x, int y);
WaveLayout mediumLayout();
WaveLayout largeLayout();

class WaveEditorFixture : public EditorFixture
{
protected:
    static constexpr int kFirstWave = 0;
    static constexpr int kSecondWave = 1;

    void SetUp() override;
    void TearDown() override;

    // A panel on the page with a framed wave editor of the wave.
    ResizableWaveControl& addWaveEditor (int wave, juce::Rectangle<int> panelBounds);

    WaveControl& wave() { return frame->getWaveControl(); }
    WaveEditorState& data() { return *processor().getWavePoints(); }

    // Shows the processor's current point values to the editor, as the first refresh does.
    void syncMirror (int wave);
    // Makes the wave hold exactly these points (every other slot empty) and forgets its history.
    void layOut (WaveControl& control, std::initializer_list<FixturePoint> points);
    // The wave's points as the processor's host parameters hold them.
    WaveSnapshot pointsFromProcessor (int wave);
    // The existing points of a snapshot, as (x, type, y) in slot order.
    static std::vector<FixturePoint> existing (const WaveSnapshot& s);

    RecordingCursor cursor;
    ScopedDragCursorBackend cursorInstalled{cursor};
    GestureLog gestures;
    juce::Component* panel = nullptr;
    ResizableWaveControl* frame = nullptr;
};

// Delivers the queued events, then tells whether the log saw the hint, and empties it. (Other
// hints, such as the one the mouse entering an editor posts, may arrive in between.)
bool sawHint (EditorHarness& harness, EventLog& hints, const juce::String& text);

// The pixel of a point in a control.
juce::Point<int> pixelOf (const WaveControl& control, int x, float y);

bool operator== (const FixturePoint& a, const FixturePoint& b);
void PrintTo (const FixturePoint& p, std::ostream* os);

} // namespace tw::test
