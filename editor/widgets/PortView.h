#pragma once

#include "editor/widgets/Control.h"
#include "editor/widgets/TimerSlave.h"

#include <vector>

namespace tw
{

class PortViewBuffer;

// What a display last saw of a PortViewBuffer's columns, to tell whether drawing it again would
// show anything new.
class ColumnWatch
{
public:
    // Reads columns 0 .. count - 1 and returns the columns that differ from the last read (all of
    // them when the count changed; empty when none did).
    juce::Range<int> changed (const PortViewBuffer& buffer, int count);

private:
    // The columns' extremes as bit patterns (so a column that holds no number equals itself).
    std::vector<juce::uint64> seen;
};

// The small display of how a modulated parameter moved lately: one vertical bar per pixel
// column, from the lowest to the highest value recorded in that column of the parameter's
// PortViewBuffer. Each tick of the editor's refresh timer redraws it when it is showing and a
// column changed since the last redraw: a parameter that is not modulated costs no painting.
//
// The buffer is the processor's and outlives the view. The view sets the buffer's column count
// to its own width (1 to PortViewBuffer::kMaxColumns) once, when it is built, before the editor
// is attached and the audio thread records; from then on it only reads the columns, whose entries
// the audio thread writes as whole atomic values. A view without a buffer shows only its
// background.
//
// Message thread only.
class PortView : public Control, public TimerSlave, public juce::Component
{
public:
    // bipolar: the signal runs from -1 to 1 instead of 0 to 1.
    PortView (ControlEditor& editor, int x, int y, int width, int height, PortViewBuffer* signal,
              bool bipolar);

    void tick() override;
    void paint (juce::Graphics& g) override;

    PortViewBuffer* getSignal() const noexcept { return signal; }
    bool isBipolar() const noexcept { return bipolar; }

private:
    PortViewBuffer* signal;
    bool bipolar;
    ColumnWatch watch;
};

} // namespace tw
