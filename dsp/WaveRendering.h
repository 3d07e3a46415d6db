#pragma once

#include "nodes/ParameterStore.h"
#include "nodes/Signals.h"
#include "nodes/TableBlock.h"

#include <cstdint>

namespace tw
{

constexpr int kMipLevel0Length = 8192;
constexpr int kRenderOversampling = 32;
constexpr int kMaxControlPoints = 129;

// Where level k of a wave's mip levels (8192 >> k samples) starts in its table of 16380.
constexpr int waveMipSize (int level) noexcept
{
    return kMipLevel0Length >> level;
}
constexpr int waveMipOffset (int level) noexcept
{
    return 2 * kMipLevel0Length - (2 * kMipLevel0Length >> level);
}

// The kind of a wave point, its Type step. The step is how many times the point enters the
// curve's control list: once gives a soft curve near the point, three times pulls the curve
// exactly through it with a corner.
enum class WavePointType : int32_t
{
    None = 0,
    Smooth = 1,
    Medium = 2,
    Sharp = 3
};

// A wave's control list: for each present point, as many entries (position on the 131072-sample
// curve, value -1..1) as its Type step, sorted by position, then closed into a cycle (or made flat
// for a single position). The tables are a function of this list alone.
struct WaveControlList
{
    int count = 0;
    int32_t positions[kMaxControlPoints]{};
    float values[kMaxControlPoints]{};

    // The same entries, values compared bit for bit.
    bool sameAs (const WaveControlList& other) const noexcept;
};

// The memory one rendering works in: the curve and the mip levels it draws, and a mark for each
// mip sample that the rendering changed. Pages of its own (ZeroPages), untouched when it is made:
// whoever renders on a thread that must not wait for the system to provide a page (the audio
// thread) makes them resident first.
struct WaveScratch
{
    WaveScratch();
    ~WaveScratch();
    WaveScratch (const WaveScratch&) = delete;
    WaveScratch& operator= (const WaveScratch&) = delete;

    // Any thread, at any time.
    void makeResident() noexcept;
    // Hands the pages back: never while a rendering may use them.
    void returnPages() noexcept;

    float* curve;     // kWaveCurveLength floats
    float* mip;       // kWaveMipTableLength floats
    uint8_t* changed; // kWaveMipTableLength marks
};

// A finished rendering that a later one may start from: its list, where each of the list's
// segments began drawing on the curve, its table and its end value.
struct WaveRenderedShape
{
    const WaveControlList* list = nullptr;
    const int32_t* starts = nullptr; // list->count - 2 entries
    const WaveSegment* table = nullptr;
    float endValue = 0.0f;
};

// A rendering of one wave that may be spread over several updates: the list it renders, the
// rendering it starts from, where it stands, and the memory it works in (a curve and a mip table to
// draw into, and the segment table it fills). The same steps in the same order whether it runs at
// once or in pieces, so the result never depends on how it was cut.
//
// Started from an earlier rendering, it draws only the curve segments whose entries or starting
// sample differ from that rendering's (and the few samples beside them that complete a mip
// sample), recomputes the mip samples and segments they reach and copies the rest of the table
// from the earlier one: the same table, bit for bit, as a whole rendering of the list.
struct WaveRenderJob
{
    enum Phase : int32_t
    {
        Spline,   // drawing the curve
        Mip,      // averaging the curve into the mip levels
        Segments, // the segments of every level
        Finished
    };

    WaveControlList list;
    // Where segment k of `list` began drawing; the entry after the last segment is where the curve
    // ended. Complete once the curve is drawn.
    int32_t starts[kMaxControlPoints]{};

    Phase phase = Finished;
    int32_t segment = 0;    // Spline: the control segment being drawn
    int32_t sample = 0;     // Spline: the next curve sample to write
    float t = 0.0f;         // Spline: the spline parameter within the segment
    float s = 0.0f;         // Spline: the position within a straight segment
    bool inSegment = false; // Spline: the segment's first step has been taken
    int32_t mode = 0;       // Spline: what is done with the current segment (undecided, draw, fill)
    int32_t fillEnd = 0;    // Spline, fill: where the earlier rendering's segment ended
    int32_t drawUntil = 0;  // Spline: segments before it are drawn even where they match
    int32_t runStart = -1;  // Spline: the run of samples this job drew one after another
    int32_t runEnd = -1;
    int32_t cursor = 0;     // Mip: the next level-0 sample or level; Segments: the next segment
    float endValue = 0.0f;  // the curve's sample at X step 8191, once drawn
    float* curve = nullptr; // kWaveCurveLength floats
    float* mip = nullptr;   // kWaveMipTableLength floats
    uint8_t* changed = nullptr;
    WaveSegment* into = nullptr;

    // The earlier rendering (a copy of its list and starts), or none: everything is drawn.
    bool partial = false;
    WaveControlList previousList;
    int32_t previousStarts[kMaxControlPoints]{};
    const WaveSegment* previous = nullptr;
    float previousEndValue = 0.0f;

    // A whole rendering.
    void start (const WaveControlList& from, float* curveMemory, float* mipMemory,
                WaveSegment* table) noexcept;
    // A rendering that takes what it can from an earlier one (whose table must stay as it is until
    // the job is finished), or a whole one when `earlier` has no table.
    void start (const WaveControlList& from, const WaveRenderedShape& earlier, WaveScratch& scratch,
                WaveSegment* table) noexcept;
};

// The cubic renderer: a uniform cubic B-spline through the control list that the points make,
// mip levels by averaging and a 32 times Catmull-Rom upsampling of each level, kept as each
// segment's coefficients. Plain functions of their arguments, for any thread.
struct WaveCubicRendering
{
    // The list of a wave's 40 points (X, Y and Type values as their records hold them).
    static void buildControlList (const float* x, const float* y, const float* type,
                                  WaveControlList& list) noexcept;

    // Takes a job further by at most about `budget` units of work, taking them off the budget;
    // returns whether the job is finished. No step is larger than kLargestStepWork (under a
    // microsecond), so the budget never ends lower than that below zero.
    static bool renderSome (WaveRenderJob& job, int64_t& budget) noexcept;

    // Work units of each step, about half a nanosecond each on a current processor, so a budget in
    // units bounds the time a piece takes (bench_WaveRender's BM_RenderWorkUnits measures them).
    static constexpr int64_t kSplineStepWork = 5; // one step of the spline parameter
    static constexpr int64_t kLineSampleWork = 5; // one sample of a straight segment
    static constexpr int64_t kMipSampleWork = 5;  // one level-0 mip sample (16 curve samples)
    static constexpr int64_t kUpperMipWork = 2;   // one sample of a level above 0
    static constexpr int64_t kSegmentWork = 9;    // the coefficients of one segment
    static constexpr int64_t kCopyWork = 4;       // one segment taken from the earlier table
    static constexpr int64_t kScanWork = 1;       // looking at 8 marks
    static constexpr int64_t kMatchWork = 40;     // comparing a curve segment with the earlier list
    static constexpr int64_t kLargestStepWork = 256 * kSplineStepWork + 64 * kScanWork;
};

} // namespace tw
