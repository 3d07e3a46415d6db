// What the open editor shows: the generated background, and text in the embedded font.
// The pictures stay in <build>/tests/snapshots (the README's screenshots come from tools/screenshots.sh).

#include "support/EditorHarness.h"

#include "common/EditorLayout.h"
#include "common/EditorPalette.h"
#include "editor/widgets/Label.h"

#include <ArtworkData.h>

namespace tw::test
{
namespace
{

using EditorSnapshotTest = EditorFixture;

juce::Image backgroundPicture()
{
    return juce::ImageCache::getFromMemory (ArtworkData::MainBackground_png,
                                            ArtworkData::MainBackground_pngSize);
}

// The largest difference between two pictures of the main page above the footer, outside every
// widget shown on the page.
int largestDifferenceBesideWidgets (AudioEditor& editor, const juce::Image& a, const juce::Image& b)
{
    juce::RectangleList<int> area (juce::Rectangle<int> (0, 0, a.getWidth(), EditorLayout::kFooterBounds.y));
    for (auto* child : editor.getBackground().getChildren())
        if (child->isVisible())
            area.subtract (child->getBoundsInParent());
    int largest = 0;
    for (const auto& part : area)
        largest = std::max (largest, largestDifference (a, b, part));
    return largest;
}

TEST_F (EditorSnapshotTest, TheEditorShowsTheBackgroundAndDrawsTextInTheEmbeddedFont)
{
    ASSERT_TRUE (harness().waitForRefreshTicks());
    const auto shown = harness().snapshot ("editor");
    const auto background = backgroundPicture();
    ASSERT_EQ (shown.getBounds(), background.getBounds());
    // Above the footer, whose hint line and update link draw over the strip (FooterTest), and
    // beside the page's widgets.
    EXPECT_LE (largestDifferenceBesideWidgets (editor(), shown, background), 2)
        << "the page is its background";
    // The background carries its captions: the "FILTER 1" title is drawn over the panel.
    EXPECT_GT (inkShare (shown, {24, 36, 60, 14}, shown.getPixelAt (90, 60)), 0.1);

    // A label placed on the page draws its text in the embedded face.
    auto& label = editor().ownWidget (std::make_unique<Label> (4, "Tarnwhistler 3.3.2"));
    label.setColour (juce::Label::textColourId, juce::Colour (kTextColour));
    const juce::Rectangle<int> labelArea (360, 470, 240, 20);
    label.setBounds (labelArea);
    editor().getBackground().addAndMakeVisible (label);
    ASSERT_EQ (label.getFont().getTypefaceName(), "DejaVu Sans");

    const auto withText = harness().snapshot ("editor-label");
    EXPECT_GT (inkShare (withText, labelArea, shown.getPixelAt (labelArea.getX(), labelArea.getY())), 0.08)
        << "the label's text is drawn";
    EXPECT_LE (largestDifferenceBesideWidgets (editor(), withText, shown), 2) << "and nothing else changed";
}

} // namespace
} // namespace tw::test
