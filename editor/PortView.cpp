#include "editor/PortView.h"

#include "dsp/PortViewBuffer.h"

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
}

void PortView::tick()
{
    repaint();
}

void PortView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (kBackgroundColour));
    if (signal == nullptr)
        return;
    g.setColour (juce::Colour (kBarColour));

    const int w = juce::jmin (getWidth(), PortViewBuffer::kMaxColumns);
    const auto h = (float)getHeight();
    // Column 0 is never drawn: it is where a wrapped sweep restarts.
    for (int x = 1; x < w; ++x)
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
