// The built VST3 opened by a host: its editor comes up in the host's window, at the product's
// size, showing the generated background with its text. The picture is read back from the X
// display (the plug-in paints its own embedded window), so this sees what a user would.

#include "hosting/HostingSupport.h"
#include "support/Display.h"
#include "support/MessagePump.h"

#include <ArtworkData.h>
#include <gtest/gtest.h>

namespace tw::test
{
namespace
{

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
