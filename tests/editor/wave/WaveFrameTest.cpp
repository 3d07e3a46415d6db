// The wave editor's frame in its three sizes, and pictures of a wave editor on a test page as a
// user sees it: drawn wave, rendered curve, oscilloscope, points, selection box, link mark.

#include "editor/WaveEditorSupport.h"

#include "core/scope/OscilloscopeProcessor.h"
#include "editor/widgets/Label.h"

namespace tw::test
{
namespace
{

using Size = ResizableWaveControl::WaveSize;
using Type = WavePointType;

class WaveFrameTest : public WaveEditorFixture
{
protected:
    void play (int blocks) { harness().play (blocks); }

    juce::Image pictureOf (juce::Component& c)
    {
        auto shot = harness().snapshot ("wave-editor-page");
        return shot.getClippedImage (editor().getLocalArea (&c, c.getLocalBounds()));
    }
};

TEST_F (WaveFrameTest, SizesMoveThePanelAndComeBackToItsBounds)
{
    const auto panelBounds = panel->getBounds();
    EXPECT_EQ (frame->getWaveSize(), Size::Small);
    EXPECT_FALSE (frame->isOpaque());
    EXPECT_EQ (wave().getBounds(), juce::Rectangle<int> (0, 0, 264, 100));
    EXPECT_EQ (wave().getHorizontalMargin(), 11);

    frame->setWaveSize (Size::Medium);
    EXPECT_TRUE (frame->isOpaque());
    EXPECT_EQ (frame->getBounds(), juce::Rectangle<int> (10, 8, 931, 212));
    EXPECT_EQ (wave().getBounds(), juce::Rectangle<int> (10, 20, 911, 162));
    EXPECT_EQ (wave().getHorizontalMargin(), 70);
    EXPECT_TRUE (frame->getCloseButton().isVisible());
    EXPECT_EQ (frame->getCloseButton().getPosition(), juce::Point<int> (931 - 22, 3));
    EXPECT_EQ (frame->getEnlargeButton().getPosition(), juce::Point<int> (931 - 41, 3));
    EXPECT_FALSE (frame->getBackButton().isVisible());
    EXPECT_TRUE (frame->getTitleLabel().isVisible());

    // The enlarge button, clicked twice, takes the panel over the window once; the back button
    // returns it to exactly its bounds.
    mouse().click (frame->getEnlargeButton());
    EXPECT_EQ (frame->getWaveSize(), Size::Large);
    frame->setWaveSize (Size::Large);
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (7, 0, 937, 552)) << "from the window's top edge";
    EXPECT_EQ (frame->getBounds(), juce::Rectangle<int> (0, 0, 937, 552));
    EXPECT_EQ (wave().getBounds(), juce::Rectangle<int> (10, 20, 917, 495));
    EXPECT_TRUE (frame->getBackButton().isVisible());
    EXPECT_FALSE (frame->getCloseButton().isVisible());
    mouse().click (frame->getBackButton());
    EXPECT_EQ (frame->getWaveSize(), Size::Medium);
    EXPECT_EQ (panel->getBounds(), panelBounds);

    frame->setWaveSize (Size::Large);
    frame->setWaveSize (Size::Small); // as the modulation page does when it shows another panel
    EXPECT_EQ (panel->getBounds(), panelBounds);
    EXPECT_FALSE (frame->isOpaque());
    EXPECT_EQ (wave().getBounds(), juce::Rectangle<int> (0, 0, 264, 100));
    EXPECT_FALSE (frame->getEnlargeButton().isVisible());

    frame->setWaveSize (Size::Medium);
    mouse().click (frame->getCloseButton());
    EXPECT_EQ (frame->getWaveSize(), Size::Small);
}

// The trace buffers take the drawing width of the size on show.
TEST_F (WaveFrameTest, TheOscilloscopeFollowsTheDrawingWidth)
{
    auto* trace = processor().getScopeTrace (0);
    ASSERT_NE (trace, nullptr);
    EXPECT_EQ (trace->buffer (0).getWidth(), 264 - 22);
    frame->setWaveSize (Size::Large);
    for (int i = 0; i < ScopeTrace::kNumBuffers; ++i)
        EXPECT_EQ (trace->buffer (i).getWidth(), 917 - 140);
}

TEST_F (WaveFrameTest, PicturesOfTheEditorInItsSizes)
{
    // The slot's LFO 1 draws wave 0: a sine template with a few points of its own.
    wave().applyModifier (WaveControl::WaveModifier::ShapeSine);
    wave().setPoint (kFirstWave, 4, 7168, (int)Type::Medium, 0.3f);
    wave().setPoint (kFirstWave, 5, 1024, (int)Type::Sharp, 0.9f);
    play (40);

    // Small: transparent over its panel, the curve drawn in the accent.
    auto small = pictureOf (*frame);
    harness().snapshot ("wave-editor-small");
    // The share of a picture's pixels in the accent's orange.
    auto accentShare = [] (const juce::Image& image)
    {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                n += c.getRed() > 150 && c.getRed() > c.getGreen() + 60 && c.getGreen() > c.getBlue() + 20
                         ? 1
                         : 0;
            }
        return (double)n / (double)(image.getWidth() * image.getHeight());
    };
    EXPECT_GT (accentShare (small), 0.005) << "the curve is drawn";

    // Medium: the opaque frame, its buttons, a selection box and the link mark.
    frame->setWaveSize (Size::Medium);
    wave().setHighlighted (true);
    data().showTriplets = true;
    wave().selectAllPoints();
    mouse().moveTo (wave(), pixelOf (wave(), 2048, 1.0f));
    play (10);
    const auto medium = pictureOf (*frame);
    harness().snapshot ("wave-editor-medium");
    EXPECT_EQ (medium.getPixelAt (3, 3), juce::Colour (0xFF323232)) << "the frame's own background";
    EXPECT_GT (accentShare (medium), 0.003);
    const auto mark = medium.getClippedImage (
        editor().getLocalArea (&wave(), juce::Rectangle<int> (wave().getWidth() - 18, 2, 16, 16)) -
        editor().getLocalArea (frame, frame->getLocalBounds()).getPosition());
    EXPECT_GT (accentShare (mark), 0.05) << "the link mark of a connected LFO";

    // Large: over the whole window, steps preview under the pointer.
    wave().clearSelection();
    wave().setHighlighted (false);
    data().showTriplets = false;
    frame->setWaveSize (Size::Large);
    data().stepsDrawing = true;
    mouse().moveTo (wave(), {wave().getWidth() / 2 + 30, 120});
    play (10);
    const auto large = harness().snapshot ("wave-editor-large");
    // Nothing of the top bar (its buttons, the preset name) shows above the enlarged editor.
    for (int x : {80, 120, 400, 475, 560, 900})
        EXPECT_EQ (large.getPixelAt (x, 2), juce::Colour (0xFF323232)) << x;
    data().stepsDrawing = false;
}

// A tick redraws only where the position moved: the wave editor draws a part of itself (clipped
// to it, from the same origin) with exactly the pixels of that part of a whole drawing, at the
// curve's ends and in its middle, across sharp corners.
TEST_F (WaveFrameTest, APartDrawnAloneHasThePixelsOfTheWholeDrawing)
{
    wave().applyModifier (WaveControl::WaveModifier::ShapeSine);
    wave().setPoint (kFirstWave, 4, 7168, (int)Type::Sharp, 0.9f);
    wave().setPoint (kFirstWave, 5, 7400, (int)Type::Sharp, -0.9f);
    data().showLeftChannel = data().showRightChannel = true; // the oscilloscope's traces too
    play (40);
    auto draw = [this] (juce::Rectangle<int> clip)
    {
        juce::Image image (juce::Image::ARGB, wave().getWidth(), wave().getHeight(), true);
        juce::Graphics g (image);
        g.reduceClipRegion (clip);
        wave().paintEntireComponent (g, false);
        return image;
    };
    const auto whole = draw (wave().getLocalBounds());
    const int w = wave().getWidth(), h = wave().getHeight();
    for (const auto part :
         {juce::Rectangle<int> (0, 0, 9, h), juce::Rectangle<int> (w / 3, 0, 5, h),
          juce::Rectangle<int> (w / 2 - 20, 0, 41, h), juce::Rectangle<int> (w - 12, 0, 12, h)})
    {
        // The renderer shades a clip's last column a little differently from the same column
        // inside a wider clip: the part is drawn a pixel wider on either side.
        const auto alone = draw (part.expanded (1, 0));
        int differences = 0;
        for (int y = part.getY(); y < part.getBottom(); ++y)
            for (int x = part.getX(); x < part.getRight(); ++x)
                differences += alone.getPixelAt (x, y) != whole.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differences, 0) << part.toString();
    }
}

// While the host has released the plug-in the curve turns almost grey.
TEST_F (WaveFrameTest, AReleasedProcessorGreysTheCurve)
{
    wave().applyModifier (WaveControl::WaveModifier::ShapeTriangle);
    play (20);
    EXPECT_FALSE (wave().isStopped());
    processor().releaseResources();
    harness().deliverEvents();
    EXPECT_TRUE (wave().isStopped());
    processor().prepareToPlay (44100.0, 512);
    harness().deliverEvents();
    EXPECT_FALSE (wave().isStopped());
}

} // namespace
} // namespace tw::test
