/*
 * Moves a wave editor's frame between three stored layouts, and repositions the owned wave editor,
 * tool row, title and mark buttons for each one. The constructor adds the children and applies the
 * Small layout, which is the starting size. setWaveSize then changes the size. For Large it also
 * resizes the parent panel, and it restores the panel's saved bounds when it leaves Large. After
 * that it calls applyLayout, and only then places the buttons, because their positions depend on
 * the frame width that applyLayout has just set. The destructor detaches every child before
 * releasing them.
 */
#include "editor/wave/ResizableWaveControl.h"

#include "editor/wave/WaveControl.h"
#include "editor/widgets/AudioEditorBase.h"
#include "editor/widgets/Button.h"
#include "editor/widgets/Label.h"

#include <ArtworkData.h>

namespace tw
{

namespace
{
// A mark button of the frame: the mark tinted grey, lighter under the mouse.
std::unique_ptr<Button> makeMarkButton (AudioEditorBase& editor, const char* png, int pngSize,
                                        Button::Callback onClick)
{
    // The click callback is moved into the button, so the lambda's captured `this` is owned by a
    // child that the frame itself owns.
    auto button = std::make_unique<Button> (editor, png, pngSize, ButtonStyle::Tinted);
    button->addClickCallbacks (std::move (onClick));
    return button;
}
} // namespace

ResizableWaveControl::ResizableWaveControl (AudioEditorBase& editor, std::unique_ptr<WaveControl> wave,
                                            std::unique_ptr<juce::Component> row, const WaveLayout& small,
                                            const WaveLayout& medium, const WaveLayout& large,
                                            const juce::String& titleText)
    : Control (editor, this), waveEditor (std::move (wave)),
      toolRow (std::move (row)), layouts{small, medium, large}
{
    jassert (waveEditor != nullptr);
    addAndMakeVisible (*waveEditor);
    if (toolRow != nullptr)
        addAndMakeVisible (*toolRow);

    // Close goes to Small, back to Medium, and enlarge to Large. Close and back share the same
    // artwork, and only one of them is shown in any size.
    closeButton =
        makeMarkButton (editor, ArtworkData::WaveCloseButton_png, ArtworkData::WaveCloseButton_pngSize,
                        [this] { setWaveSize (WaveSize::Small); });
    backButton =
        makeMarkButton (editor, ArtworkData::WaveCloseButton_png, ArtworkData::WaveCloseButton_pngSize,
                        [this] { setWaveSize (WaveSize::Medium); });
    enlargeButton =
        makeMarkButton (editor, ArtworkData::WaveEnlargeButton_png, ArtworkData::WaveEnlargeButton_pngSize,
                        [this] { setWaveSize (WaveSize::Large); });
    // The buttons start hidden, and addChildComponent keeps them that way. Only setWaveSize shows
    // the ones that belong to Medium or Large.
    for (auto* button : {closeButton.get(), backButton.get(), enlargeButton.get()})
    {
        button->setVisible (false);
        addChildComponent (*button);
    }

    title = std::make_unique<Label> (2, titleText);
    title->setColour (juce::Label::textColourId, juce::Colour (0xFFA0A0A0));
    addAndMakeVisible (*title);

    // The size starts at Small, so this places the parts and sets the frame's own bounds from the
    // Small layout.
    applyLayout();
}

ResizableWaveControl::~ResizableWaveControl()
{
    // Every child is detached from the frame first. The owned parts are then released in the
    // reverse of the order in which they were made.
    removeAllChildren();
    title.reset();
    enlargeButton.reset();
    backButton.reset();
    closeButton.reset();
    toolRow.reset();
    waveEditor.reset();
}

void ResizableWaveControl::applyLayout()
{
    // The layout is indexed by the size's value, 0 to 2. The size only ever holds one of the three
    // values, because the default case of setWaveSize leaves it unchanged.
    const auto& l = layouts[(size_t)size];
    title->setVisible (l.labelShown != 0);
    if (l.labelShown != 0)
        title->setBounds (10, l.labelY, 200, 20);

    waveEditor->setHorizontalMargin (l.waveMargin);
    // The editor lays itself out when its size changes; with the same size, the new margin
    // still needs it.
    const juce::Rectangle<int> waveBounds (l.waveX, l.waveY, l.waveWidth, l.waveHeight);
    if (waveEditor->getBounds() == waveBounds)
        waveEditor->updateLayout();
    else
        waveEditor->setBounds (waveBounds);

    // The tool row spans the whole frame width, at a fixed height of 20 pixels.
    if (toolRow != nullptr)
        toolRow->setBounds (l.rowX, l.rowY, l.frameWidth, 20);
    // The frame's own bounds are set last, in the parent panel's coordinates.
    setBounds (l.frameX, l.frameY, l.frameWidth, l.frameHeight);
}

void ResizableWaveControl::setWaveSize (WaveSize newSize)
{
    auto* panel = getParentComponent();
    // In Large, the panel itself takes the Large frame's rectangle, and the frame is then moved to
    // 0,0 inside it at the same size.
    const auto& large = layouts[(size_t)WaveSize::Large];

    switch (newSize)
    {
    case WaveSize::Large:
        // Only on the way in: a second Large would save the enlarged bounds over the
        // panel's own.
        if (size != WaveSize::Large && panel != nullptr)
            savedPanelBounds = panel->getBounds();
        if (panel != nullptr)
        {
            panel->setBounds (large.frameX, large.frameY, large.frameWidth, large.frameHeight);
            panel->toFront (false);
        }
        // Opaque makes paint fill the background, so the panel under the frame is covered.
        setOpaque (true);
        toFront (false);
        size = WaveSize::Large;
        applyLayout();
        // applyLayout has placed the frame at the Large layout's x and y. The panel now occupies
        // that rectangle itself, so the frame is moved to the panel's origin.
        setBounds (0, 0, large.frameWidth, large.frameHeight);
        closeButton->setVisible (false);
        // The back button sits 22 pixels from the frame's right edge. With a frame 600 pixels
        // wide, that puts it at x 578, y 3.
        backButton->setTopLeftPosition (getWidth() - 22, 3);
        backButton->setVisible (true);
        enlargeButton->setVisible (false);
        break;

    case WaveSize::Medium:
        // The saved bounds are put back only when leaving Large. Coming from Small or Medium
        // leaves the panel untouched.
        if (size == WaveSize::Large && panel != nullptr)
            panel->setBounds (savedPanelBounds);
        setOpaque (true);
        toFront (false);
        size = WaveSize::Medium;
        applyLayout();
        closeButton->setTopLeftPosition (getWidth() - 22, 3);
        closeButton->setVisible (true);
        backButton->setVisible (false);
        // The enlarge button sits 19 pixels left of the close button. With a frame 600 pixels
        // wide, close is at 578 and enlarge at 559.
        enlargeButton->setTopLeftPosition (getWidth() - 41, 3);
        enlargeButton->setVisible (true);
        break;

    case WaveSize::Small:
        if (size == WaveSize::Large && panel != nullptr)
            panel->setBounds (savedPanelBounds);
        // Small is transparent, so paint draws nothing and the panel beneath shows through. The
        // frame is not raised to the front.
        setOpaque (false);
        size = WaveSize::Small;
        applyLayout();
        closeButton->setVisible (false);
        backButton->setVisible (false);
        enlargeButton->setVisible (false);
        break;

    default:
        break;
    }
    // The repaint happens for every value, including one that the default case ignored.
    repaint();
}

void ResizableWaveControl::paint (juce::Graphics& g)
{
    if (isOpaque())
        g.fillAll (juce::Colour (0xFF323232));
}

} // namespace tw
