// The built VST3 opened by a host: its editor comes up in the host's window, at the product's
// size, showing the generated background with its text. The picture is read back from the X
// display (the plug-in paints its own embedded window), so this sees what a user would.

#include "common/EditorLayout.h"
#include "support/Display.h"
#include "support/MessagePump.h"
#include "tests/hosting/HostingSupport.h"

#include <ArtworkData.h>
#include <gtest/gtest.h>

namespace tw::test
{
namespace
{

// The page above the modulation panels, which show the background picture where no control lies.
const juce::Rectangle<int> kPageAbovePanels (0, 0, EditorLayout::kEditorWidth,
                                             EditorLayout::kSlotPanelPosition.y);

// The share of pixels of the screen picture's page above the panels within a tolerance of the
// background picture.
double shareMatching (const juce::Image& screen, const juce::Image& background, int tolerance)
{
    const auto area = kPageAbovePanels.getIntersection (screen.getBounds());
    if (area.isEmpty())
        return 0.0;
    int matching = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto a = screen.getPixelAt (x, y), b = background.getPixelAt (x, y);
            matching += std::abs (a.getRed() - b.getRed()) <= tolerance &&
                        std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
                        std::abs (a.getBlue() - b.getBlue()) <= tolerance;
        }
    return (double)matching / (double)(area.getWidth() * area.getHeight());
}

TEST (EditorHosting, TheVst3OpensItsEditorShowingTheBackgroundWithText)
{
    ignoreDisplayErrors();
    juce::VST3PluginFormat format;
    auto plugin = loadPlugin (format, TW_VST3_BUNDLE);
    ASSERT_NE (plugin.instance, nullptr);
    plugin.instance->prepareToPlay (44100.0, 512);
    ASSERT_TRUE (plugin.instance->hasEditor());

    std::unique_ptr<juce::AudioProcessorEditor> window (plugin.instance->createEditorIfNeeded());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getWidth(), 951);
    EXPECT_EQ (window->getHeight(), 595);

    juce::Desktop::getInstance().setMousePosition ({4000, 4000});
    window->setTopLeftPosition (0, 0);
    window->addToDesktop (0);
    window->setVisible (true);

    const auto background = juce::ImageCache::getFromMemory (ArtworkData::MainBackground_png,
                                                             ArtworkData::MainBackground_pngSize);
    ASSERT_EQ (background.getBounds(), window->getLocalBounds());

    // The plug-in paints its embedded window from the host's run loop: wait until the screen
    // shows its picture.
    juce::Image screen;
    pumpMessagesUntil (
        [&]
        {
            screen = grabScreen (window->getScreenBounds());
            return screen.isValid() && shareMatching (screen, background, 3) > 0.98;
        },
        10000);
    ASSERT_TRUE (screen.isValid());
    const auto folder = juce::File (TW_SNAPSHOT_DIR);
    folder.createDirectory();
    juce::FileOutputStream out (folder.getChildFile ("vst3-editor.png"));
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (screen, out);

    EXPECT_GT (shareMatching (screen, background, 3), 0.98) << "the host shows the generated background";
    // Its text: the "FILTER 1" title stands out from the panel it is written on.
    const auto panel = screen.getPixelAt (90, 60);
    int ink = 0;
    for (int y = 36; y < 50; ++y)
        for (int x = 24; x < 84; ++x)
            ink += std::abs (screen.getPixelAt (x, y).getBrightness() - panel.getBrightness()) > 0.25f;
    EXPECT_GT (ink, 60);

    window.reset();
    plugin.instance->releaseResources();
}

} // namespace
} // namespace tw::test
