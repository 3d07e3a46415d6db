#pragma once

#include "editor/widgets/Control.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

namespace tw
{

class AudioEditorBase;
class Button;
class Label;
class WaveControl;

// Where a wave editor's frame and its parts lie in one of the three editor sizes.
struct WaveLayout
{
    int32_t frameX = 0, frameY = 0, frameWidth = 0, frameHeight = 0; // in the parent panel
    int32_t labelShown = 0;
    int32_t labelY = 0;
    int32_t waveX = 0, waveY = 0, waveWidth = 0, waveHeight = 0; // in the frame
    int32_t waveMargin = 0;                                      // the editor's horizontal margin
    int32_t rowX = 0, rowY = 0;                                  // the tool row, in the frame
};

// The frame each wave editor sits in, with its tool row and title, in one of three sizes: Small
// (inside its panel's LFO column, transparent), Medium (an opaque editor over its panel) and
// Large (the panel itself enlarged over the window, the editor filling it). Its close, back and
// enlarge buttons move between the sizes; the panel's open button calls setWaveSize (Medium).
// The frame owns the wave editor, the tool row, the buttons and the title.
//
// Message thread only.
class ResizableWaveControl : public juce::Component, public Control
{
public:
    enum class WaveSize : int32_t
    {
        Small = 0,
        Medium = 1,
        Large = 2
    };

    // toolRow: the row of tool buttons (may be null); the frame lays it out under the editor.
    ResizableWaveControl (AudioEditorBase& editor, std::unique_ptr<WaveControl> waveEditor,
                          std::unique_ptr<juce::Component> toolRow, const WaveLayout& small,
                          const WaveLayout& medium, const WaveLayout& large, const juce::String& title);
    ~ResizableWaveControl() override;

    // Moves to a size; the panel's bounds are saved on the way to Large and restored on the way
    // back. Any value outside the three does nothing.
    void setWaveSize (WaveSize size);
    WaveSize getWaveSize() const noexcept { return size; }
    // Lays out the parts for the current size.
    void applyLayout();

    WaveControl& getWaveControl() const noexcept { return *waveEditor; }
    juce::Component* getToolRow() const noexcept { return toolRow.get(); }
    const WaveLayout& getLayout (WaveSize which) const noexcept { return layouts[(size_t)which]; }
    Button& getCloseButton() const noexcept { return *closeButton; }
    Button& getBackButton() const noexcept { return *backButton; }
    Button& getEnlargeButton() const noexcept { return *enlargeButton; }
    Label& getTitleLabel() const noexcept { return *title; }

    void paint (juce::Graphics& g) override;

private:
    std::unique_ptr<WaveControl> waveEditor;
    std::unique_ptr<juce::Component> toolRow;
    std::unique_ptr<Button> closeButton;
    std::unique_ptr<Button> backButton;
    std::unique_ptr<Button> enlargeButton;
    WaveLayout layouts[3];
    WaveSize size = WaveSize::Small;
    juce::Rectangle<int> savedPanelBounds;
    std::unique_ptr<Label> title;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResizableWaveControl)
};

} // namespace tw
