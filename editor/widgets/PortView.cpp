#include "editor/widgets/PortView.h"

#include "dsp/PortViewBuffer.h"

#include <bit>

namespace tw
{

namespace
{
constexpr juce::uint32 kBackgroundColour = 0xFF3C3C3C;
constexpr juce::uint32 kBarColour = 0xFF888888;
} // namespace

PortView::PortView (ControlEditor& editor, int x, int y, int width, int height, PortViewBuffer* signalBuffer,
                    bool isBipolar)
    : Control (editor), TimerSlave (editor), signal (signalBuffer), bipolar (isBipolar)
{
    // The column count is checked before any column is touched: the buffer holds at most
    // kMaxColumns and at least one.
    const int columns = juce::jlimit (1, PortViewBuffer::kMaxColumns, width);
    if (signal != nullptr && signal->getWidth() != columns)
    {
        signal->reset(); // every column to the rest value, the sweep to column 0
        signal->setWidth (columns);
    }
    setBounds (x, y, width, height);
    // It fills itself: what lies under it need not be drawn when a column changes.
    setOpaque (true);
}

juce::Range<int> ColumnWatch::changed (const PortViewBuffer& buffer, int count)
{
    const auto columns = (size_t)juce::jmax (0, count);
    const bool resized = seen.size() != columns;
    seen.resize (columns);
    int first = -1, last = -1;
    for (size_t x = 0; x < columns; ++x)
    {
        const auto lo = std::bit_cast<juce::uint32> (buffer.getColumnMin ((int)x));
        const auto hi = std::bit_cast<juce::uint32> (buffer.getColumnMax ((int)x));
        const auto both = ((juce::uint64)hi << 32) | lo;
        if (seen[x] != both)
        {
            seen[x] = both;
            if (first < 0)
                first = (int)x;
            last = (int)x;
        }
    }
    if (resized)
        return {0, (int)columns};
    return first < 0 ? juce::Range<int>() : juce::Range<int> (first, last + 1);
}

void PortView::tick()
{
    if (signal == nullptr || !isVisibleWithParents (*this))
        return;
    // Only the columns that changed: a sweep moves a few columns a tick.
    const auto columns = watch.changed (*signal, juce::jmin (getWidth(), PortViewBuffer::kMaxColumns));
    if (!columns.isEmpty())
        repaint (columns.getStart(), 0, columns.getLength(), getHeight());
}

void PortView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (kBackgroundColour));
    if (signal == nullptr)
        return;
    g.setColour (juce::Colour (kBarColour));

    const int w = juce::jmin (getWidth(), PortViewBuffer::kMaxColumns);
    const auto h = (float)getHeight();
    // Column 0 is never drawn: it is where a wrapped sweep restarts. Only the columns inside the
    // clip: a tick redraws the few that changed.
    const auto clip = g.getClipBounds();
    const int from = juce::jmax (1, clip.getX() - 1);
    const int to = juce::jmin (w, clip.getRight() + 1);
    for (int x = from; x < to; ++x)
    {
        float hi = signal->getColumnMax (x);
        float lo = signal->getColumnMin (x);
        if (bipolar)
        {
            hi = hi * 0.5f + 0.5f;
            lo = lo * 0.5f + 0.5f;
        }
        if (hi > 1.0f)
            hi = 1.0f;
        if (lo < 0.0f)
            lo = 0.0f;
        const float top = (h - 2.0f) - hi * (h - 4.0f) - 0.5f;
        const float bottom = (h - 2.0f) - lo * (h - 4.0f) + 0.5f;
        if (bottom > top) // false for a column below its range, and for values that are no number
            g.fillRect ((float)x, top, 1.0f, bottom - top);
    }
}

} // namespace tw
