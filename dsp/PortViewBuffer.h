#pragma once

#include "nodes/AudioNode.h"
#include "nodes/ParameterRecord.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tw
{

// A strip of columns, each holding the smallest and largest sample that fell into it, written
// sweep after sweep like an oscilloscope beam: sweepRate full sweeps of `width` columns per
// second.
//
// Threads: record(), reset() and the setters run on the audio thread (or the idle timer's
// locked block); the editor reads width, position and the columns while painting, without a
// lock. Every shared value is a relaxed atomic, so a reader never sees a torn value; a column
// index the reader derives must still be clamped to getWidth() - 1, and a picture may mix two
// sweeps.
class PortViewBuffer;

// The columns of a number of buffers in one block of zero pages, given back to the system in one
// piece: unmapping memory that was written makes every core that ran the host's threads drop its
// cached translations, an interrupt each, which a loaded machine can make cost milliseconds, so an
// instance with each of its dozens of buffers in a mapping of its own was slow to delete.
// Throws std::bad_alloc when there is no memory for them.
class PortViewColumns
{
public:
    explicit PortViewColumns (int numBuffers);
    ~PortViewColumns();
    PortViewColumns (const PortViewColumns&) = delete;
    PortViewColumns& operator= (const PortViewColumns&) = delete;

    // The columns of buffer i (0 <= i < numBuffers).
    std::byte* columnsOf (int i) const noexcept;

private:
    std::byte* const memory;
    const int count;
};

class PortViewBuffer : public AudioNode
{
public:
    static constexpr int kMaxColumns = 1024;
    static constexpr int kDefaultWidth = 900;

    // The memory of the columns: zero pages (ZeroPages) at a page boundary.
    static constexpr size_t kColumnBytes = 2 * kMaxColumns * sizeof (std::atomic<uint32_t>);

    // restValue fills every column at creation and reset: -1 for parameter histories (below
    // their 0..1 range, so unwritten columns draw nothing), 0 for oscilloscope buffers.
    // Throws std::bad_alloc when there is no memory for the columns.
    PortViewBuffer (AudioNode* parentNode, float restValue, float sweepRate,
                    ParameterRecord* zoomRecord = nullptr);
    // The same with the columns in memory that outlives the buffer (PortViewColumns).
    PortViewBuffer (AudioNode* parentNode, float restValue, float sweepRate, std::byte* columnMemory,
                    ParameterRecord* zoomRecord = nullptr);
    ~PortViewBuffer();

    // Appends numSamples samples. A block longer than one sweep records only its tail. The
    // samples that fall into one column are gathered as one run.
    void record (const float* samples, int numSamples) noexcept;
    // The same for numSamples samples that all hold one value.
    void recordConstant (float value, int numSamples) noexcept;

    // Fills every column with the rest value and moves the sweep to column 0.
    void reset() noexcept;

    // Kept within 1..kMaxColumns.
    void setWidth (int newWidth) noexcept;
    int getWidth() const noexcept { return width.load (std::memory_order_relaxed); }

    // Sweeps per second; a rate that is not finite or not positive stops the sweep.
    void setSweepRate (float sweepsPerSecond) noexcept;
    float getSweepRate() const noexcept { return sweepRate.load (std::memory_order_relaxed); }

    // The current column with its fraction, in [0, width); set by the oscilloscope when it locks
    // the sweep to an LFO's phase (wrapped into range).
    void setPosition (double column) noexcept;
    double getPosition() const noexcept { return position.load (std::memory_order_relaxed); }

    void setFreeRunning (bool shouldRunFree) noexcept
    {
        freeRunning.store (shouldRunFree, std::memory_order_relaxed);
    }
    bool isFreeRunning() const noexcept { return freeRunning.load (std::memory_order_relaxed); }

    // Column extremes; a column outside 0..kMaxColumns - 1 is clamped.
    float getColumnMin (int column) const noexcept;
    float getColumnMax (int column) const noexcept;

    ParameterRecord* const zoom; // the display scale of an oscilloscope buffer, else null
    const float restValue;

private:
    template <typename Source> void recordFrom (const Source& source, int numSamples) noexcept;
    void writeColumn (int column, float lo, float hi) noexcept;
    static double wrapPosition (double p, int columns) noexcept;

    // A column's value as stored: its bits exclusive-or the rest value's, so that the zero pages
    // the columns start on hold the rest value without being written. Most histories are only
    // ever recorded while an editor shows them, and an instance has dozens.
    uint32_t encode (float v) const noexcept;
    float decode (uint32_t stored) const noexcept;

    std::atomic<bool> freeRunning{false};
    const bool ownsColumns;
    const uint32_t restBits;
    std::atomic<uint32_t>* const columnMin; // kMaxColumns, then columnMax's
    std::atomic<uint32_t>* const columnMax;
    std::atomic<int32_t> width{kDefaultWidth};
    std::atomic<float> sweepRate{0.0f};
    std::atomic<double> position{0.0};

    // Writer-side state.
    int32_t lastColumn = -1;
    float runningMin = 0.0f;
    float runningMax = 0.0f;
};

} // namespace tw
