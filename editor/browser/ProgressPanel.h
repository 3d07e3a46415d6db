#pragma once

#include "editor/widgets/Control.h"
#include "editor/widgets/Label.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tw
{

// A thin bar that fills from the left with the accent colour as a synchronisation goes on.
class ProgressBar : public Control, public juce::Component
{
public:
    static constexpr int kWidth = 219;
    static constexpr int kHeight = 2;

    explicit ProgressBar (ControlEditor& editor);

    // 0..1 (clamped; a value that is no number counts as 0); repaints.
    void setFraction (float newFraction);
    float getFraction() const noexcept { return fraction; }

    void paint (juce::Graphics& g) override;

private:
    float fraction = 0.0f;
};

// The synchronisation's progress on the browser page: the bar and a status text whose trailing
// dots count 1, 2, ... 7, 0, 1, ... every half second while the panel is shown. The editor shows
// the panel when a pass starts and hides it when the pass ends, and feeds it the fraction and the
// status text that the synchronisation reports.
//
// Message thread only.
class ProgressPanel : private juce::Timer, public Control, public juce::Component
{
public:
    static constexpr int kDotPeriodMs = 500;
    static constexpr int kDotCycle = 8; // dot counts 0..7
    // Where the status text starts, and the height of its line beside the bar.
    static constexpr int kStatusX = 231;
    static constexpr int kStatusLineHeight = 15;

    // Made visible by its own visibility, which does not start the animation: setVisible does.
    ProgressPanel (ControlEditor& editor, int width, int height);
    ~ProgressPanel() override;

    // Shown: the dots move every 500 ms; hidden: they stop where they are.
    void setVisible (bool shouldBeVisible) override;

    // A new status from the synchronisation: the text, with the dots starting again from none.
    // A text too wide for the room right of the bar wraps onto a second line.
    void setStatus (const juce::String& text);
    // The bar's fraction.
    void setProgress (float fraction);

    // One step of the animation, as the timer takes it: the next dot count, and the status text
    // with its trailing dots replaced by that many.
    void advanceDots();

    bool isAnimating() const noexcept { return isTimerRunning(); }
    int getDotCount() const noexcept { return dotCount; }
    ProgressBar& getProgressBar() noexcept { return *bar; }
    Label& getStatusLabel() noexcept { return *statusLabel; }

private:
    void timerCallback() override;
    // The status label's bounds for its text (with the most dots it can get).
    void layOutStatus();

    std::unique_ptr<ProgressBar> bar;
    std::unique_ptr<Label> statusLabel;
    int dotCount = 0;

    JUCE_DECLARE_NON_COPYABLE (ProgressPanel)
};

} // namespace tw
