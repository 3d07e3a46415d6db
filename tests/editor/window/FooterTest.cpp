// The footer in the open editor: the hint line showing and scrolling the posted hints, the
// scrolling text's multi-line form, the logos' highlight and the splash they open, and the
// update link, which opens its page through the editor's link opener.

#include "support/EditorHarness.h"

#include "common/EditorLayout.h"
#include "common/HintText.h"
#include "common/ProductConstants.h"
#include "editor/window/Footer.h"
#include "nodes/ParameterLayout.h"
#include "support/RecordingLinkLauncher.h"

#include <ArtworkData.h>

#include <algorithm>
#include <numeric>

namespace tw::test
{
namespace
{

juce::Image picture (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

// Drawn text is opaque where the box is transparent.
bool hasInk (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getAlpha() > 60;
}

// The first and last columns holding ink, or {-1, -1} for none.
std::pair<int, int> inkColumns (const juce::Image& image)
{
    int first = -1, last = -1;
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (hasInk (image, x, y))
            {
                first = first < 0 ? x : first;
                last = x;
                break;
            }
    return {first, last};
}

// True when `now` shows `before` moved by (dx, dy) (left and up are negative), over the part
// both show.
bool isMoved (const juce::Image& before, const juce::Image& now, int dx, int dy)
{
    const auto overlap = before.getBounds().getIntersection (before.getBounds().translated (dx, dy));
    if (overlap.isEmpty())
        return false;
    for (int y = overlap.getY(); y < overlap.getBottom(); ++y)
        for (int x = overlap.getX(); x < overlap.getRight(); ++x)
            if (std::abs (now.getPixelAt (x, y).getAlpha() - before.getPixelAt (x - dx, y - dy).getAlpha()) >
                8)
                return false;
    return true;
}

// How far left `now` shows `before` moved, searched from 0 to maxShift; -1 when it is no such move.
int leftShift (const juce::Image& before, const juce::Image& now, int maxShift)
{
    for (int d = 0; d <= maxShift; ++d)
        if (isMoved (before, now, -d, 0))
            return d;
    return -1;
}

float meanBrightness (const juce::Image& image, juce::Rectangle<int> area)
{
    double sum = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            sum += image.getPixelAt (x, y).getBrightness();
    return (float)(sum / (area.getWidth() * area.getHeight()));
}

// A hint too long for the 511-pixel line (about 720 pixels) but short enough that the line
// still shows part of where it started while it rests at its end.
const juce::String kLongHint ("Set the balance between the processed and original audio signal. "
                              "A value of 0% will only play the original audio signal.");

class FooterTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // The page settles: the modulation panel on show has faded in.
        ASSERT_TRUE (harness().waitForRefreshTicks (AudioEditorUnifiedModulation::kCrossFadeTicks + 1));
        for (auto* child : editor().getChildren())
            if (auto* found = dynamic_cast<Footer*> (child))
                footer = found;
        ASSERT_NE (footer, nullptr);
        editor().getLinkOpener().setLauncher (std::make_unique<RecordingLinkLauncher> (launched));
    }

    void showHint (const juce::String& text)
    {
        editor().getGuiDispatcher().post (StringEvent (EventId::ShowHint, text), false);
        harness().deliverEvents();
    }

    TipView& hintLine() { return footer->getHintLine(); }

    Footer* footer = nullptr;
    std::vector<juce::StringArray> launched;
};

TEST_F (FooterTest, SitsAlongTheBottomAboveThePageWithItsPartsWhereTheArtworkHasThem)
{
    EXPECT_EQ (footer->getBounds(), juce::Rectangle<int> (0, 558, 951, 37));
    EXPECT_EQ (footer->getProductLogo().getBounds(), juce::Rectangle<int> (0, 0, 205, 37));
    EXPECT_EQ (footer->getMakerLogo().getBounds(), juce::Rectangle<int> (883, 2, 68, 35));
    EXPECT_EQ (hintLine().getBounds(), juce::Rectangle<int> (220, 11, 511, 20));
    const auto link = footer->getUpdateLink().getBounds();
    EXPECT_EQ (link.getPosition(), juce::Point<int> (755, 4));
    EXPECT_GT (link.getWidth(), 60) << "widened to fit \"Check for updates\"";
    EXPECT_LE (link.getRight(), footer->getWidth());
    EXPECT_FALSE (link.intersects (hintLine().getBounds()));

    EXPECT_EQ (editor().getIndexOfChildComponent (&editor().getBackground()), 0);
    EXPECT_EQ (editor().getIndexOfChildComponent (&editor().getBrowserPage()), 1);
    EXPECT_EQ (editor().getIndexOfChildComponent (footer), 2) << "above both pages";
    EXPECT_EQ (editor().getIndexOfChildComponent (&footer->getSplash()), editor().getNumChildComponents() - 1)
        << "the splash covers everything";
    EXPECT_FALSE (footer->getSplash().isVisible());
    EXPECT_FALSE (footer->getSplash().isOpaque()) << "like every panel but the two page backgrounds";
}

TEST_F (FooterTest, TheHintLineShowsTheAboutLineThenEachPostedHintTheLastOneWinning)
{
    harness().deliverEvents();
    EXPECT_EQ (hintLine().getText(), kAboutText);
    EXPECT_TRUE (hintLine().isSingleLine());

    showHint ("A short hint");
    EXPECT_EQ (hintLine().getText(), "A short hint");
    const auto [first, last] = inkColumns (picture (hintLine()));
    EXPECT_GE (first, 0);
    EXPECT_LE (first, 2) << "a hint that fits starts at the line's left edge";
    EXPECT_LT (last, 150);

    for (auto text : {"First", "Second", "Third"})
        editor().getGuiDispatcher().post (StringEvent (EventId::ShowHint, text), false);
    harness().deliverEvents();
    EXPECT_EQ (hintLine().getText(), "Third");

    showHint ("Move waveform or selection left.\nSHIFT-click for precise adjustments.");
    EXPECT_EQ (hintLine().getText(), "Move waveform or selection left. SHIFT-click for precise adjustments.");

    showHint ({});
    EXPECT_EQ (inkColumns (picture (hintLine())).first, -1) << "an empty hint clears the line";
}

TEST_F (FooterTest, AHintThatFitsNeverMoves)
{
    showHint (kAboutText);
    EXPECT_FALSE (hintLine().needsScrolling());
    const auto start = picture (hintLine());
    for (int i = 0; i < 300; ++i)
        hintLine().tick();
    EXPECT_TRUE (isMoved (start, picture (hintLine()), 0, 0));
}

TEST_F (FooterTest, ALongHintScrollsOnTheRefreshTicksAfterItsPause)
{
    showHint (kLongHint);
    ASSERT_TRUE (hintLine().needsScrolling());
    const auto start = picture (hintLine());
    EXPECT_LE (inkColumns (start).first, 2);
    EXPECT_GE (inkColumns (start).second, 505) << "cut at the right edge";

    // The pause is 34 ticks (100 pixels of offset at 3 per tick).
    ASSERT_TRUE (harness().waitForRefreshTicks (20));
    EXPECT_EQ (leftShift (start, picture (hintLine()), 10), 0) << "still at its start";

    ASSERT_TRUE (harness().waitForRefreshTicks (20));
    ASSERT_TRUE (harness().waitForRefreshTicks (20));
    const int moved = leftShift (start, picture (hintLine()), 200);
    // The first move is 2 pixels (offset 100 - 34 * 3), every later one 3.
    EXPECT_GE (moved, 2 + 3 * 25);
    EXPECT_EQ (moved % 3, 2) << moved;

    // A new hint starts again from its pause.
    showHint (kLongHint);
    EXPECT_TRUE (isMoved (start, picture (hintLine()), 0, 0));
}

TEST_F (FooterTest, ALongHintPausesScrollsToItsEndRestsAndStartsAgain)
{
    hintLine().setText (kLongHint);
    const auto start = picture (hintLine());
    auto previous = start;

    // Per tick, how far the text moved left in it, until it shows its start again.
    std::vector<int> moves;
    int restartTick = 0;
    for (int tick = 1; tick <= 600 && restartTick == 0; ++tick)
    {
        hintLine().tick();
        const auto now = picture (hintLine());
        if (tick > 33 && isMoved (start, now, 0, 0))
        {
            restartTick = tick;
            break;
        }
        const int moved = leftShift (previous, now, 3);
        ASSERT_GE (moved, 0) << "tick " << tick << " moves the text 0 to 3 pixels left";
        moves.push_back (moved);
        if (moved == 0 && tick > 33)
        {
            // At rest, the text's last character stands at the right edge (5 pixels of margin).
            const auto last = inkColumns (now).second;
            EXPECT_GE (last, hintLine().getWidth() - 10);
            EXPECT_LE (last, hintLine().getWidth() - 3);
        }
        previous = now;
    }
    ASSERT_GT (restartTick, 0) << "the text starts again";

    // 33 ticks of pause (offset 100 down to 1), a first step of 2, then steps of 3 up to the
    // end (the last may be shorter), then the rest of 150 pixels of offset at 3 per tick.
    ASSERT_GT (moves.size(), 40u);
    for (size_t i = 0; i < 33; ++i)
        EXPECT_EQ (moves[i], 0) << "pause tick " << i;
    EXPECT_EQ (moves[33], 2);
    size_t i = 34;
    while (i < moves.size() && moves[i] == 3)
        ++i;
    ASSERT_LT (i, moves.size());
    if (moves[i] != 0)
        ++i;
    const auto rest = moves.size() - i;
    EXPECT_TRUE (std::all_of (moves.begin() + (long)i, moves.end(), [] (int m) { return m == 0; }));
    EXPECT_GE (rest, 49u);
    EXPECT_LE (rest, 51u);
    EXPECT_GT (std::accumulate (moves.begin(), moves.end(), 0), 150) << "about 720 - 511 pixels";
}

TEST_F (FooterTest, TheMultiLineFormWrapsAndScrollsUpSlowly)
{
    // As the preset details pane shows an author's teaser: 194 x 59 pixels.
    auto& text = editor().ownWidget (std::make_unique<ScrollableText> (
        editor(), juce::String ("Patches for film and games. ") + kLongHint + " " + kLongHint, 1));
    EXPECT_FALSE (text.isSingleLine());
    text.setBounds (0, 0, 194, 59);
    ASSERT_TRUE (text.needsScrolling());
    const auto start = picture (text);

    // 40 ticks of pause (20 pixels of offset at 0.5 per tick), then one pixel every other tick.
    for (int i = 0; i < 41; ++i)
        text.tick();
    EXPECT_TRUE (isMoved (start, picture (text), 0, 0));
    for (int i = 0; i < 19; ++i)
        text.tick();
    EXPECT_TRUE (isMoved (start, picture (text), 0, -10));

    int ticks = 60;
    while (!isMoved (start, picture (text), 0, 0) && ticks < 1000)
        text.tick(), ++ticks;
    EXPECT_LT (ticks, 1000) << "it starts again";

    text.setBounds (0, 0, 194, 400);
    EXPECT_FALSE (text.needsScrolling());
    const auto tall = picture (text);
    for (int i = 0; i < 100; ++i)
        text.tick();
    EXPECT_TRUE (isMoved (tall, picture (text), 0, 0)) << "a text that fits stays";
}

class FooterLogoTest : public FooterTest, public ::testing::WithParamInterface<bool>
{
protected:
    SplashClickArea& logo() { return GetParam() ? footer->getProductLogo() : footer->getMakerLogo(); }
};

TEST_P (FooterLogoTest, HoveringHighlightsTheLogoAndAClickOpensTheSplashThatAClickCloses)
{
    const auto area = editor().getLocalArea (&logo(), logo().getLocalBounds());
    // The pages show what the editor opened with (the program's name among it) before the
    // picture at rest is taken.
    harness().deliverEvents();
    harness().waitForRefreshTicks (1);
    const auto atRest = harness().snapshot ("footer-at-rest");
    const auto background = juce::ImageCache::getFromMemory (ArtworkData::MainBackground_png,
                                                             ArtworkData::MainBackground_pngSize);
    EXPECT_LE (largestDifference (atRest, background, area), 2) << "at rest the page's logo shows";

    mouse().moveTo (logo());
    harness().deliverEvents();
    EXPECT_TRUE (logo().isHovered());
    EXPECT_EQ (hintLine().getText(), "Click for additional information.");
    const auto hovered =
        harness().snapshot (GetParam() ? "footer-product-logo-hovered" : "footer-maker-logo-hovered");
    EXPECT_GT (meanBrightness (hovered, area), meanBrightness (atRest, area) * 1.15f) << "highlighted";
    EXPECT_LE (largestDifference (hovered, atRest, {0, 0, 951, 558}), 2) << "nothing else changed";

    mouse().click (logo());
    ASSERT_TRUE (footer->getSplash().isVisible());
    const auto splash =
        juce::ImageCache::getFromMemory (ArtworkData::SplashPicture_png, ArtworkData::SplashPicture_pngSize);
    const auto shown = harness().snapshot ("splash");
    EXPECT_LE (largestDifference (shown, splash, shown.getBounds()), 2) << "the splash covers the editor";

    // A click anywhere on it closes it, even where the update link lies beneath.
    auto& link = footer->getUpdateLink();
    mouse().click (editor(), editor().getLocalPoint (&link, link.getLocalBounds().getCentre()));
    EXPECT_FALSE (footer->getSplash().isVisible());
    EXPECT_TRUE (launched.empty()) << "the link beneath was not clicked";

    mouse().leaveWindow();
    EXPECT_FALSE (logo().isHovered());
    EXPECT_LE (largestDifference (harness().snapshot ("footer-after-splash"), atRest, area), 2);
}

INSTANTIATE_TEST_SUITE_P (BothLogos, FooterLogoTest, ::testing::Values (true, false),
                          [] (const auto& info) { return info.param ? "Product" : "Maker"; });

// The filter section's cutoff knobs, type menus and routing menu say what they do on the hint
// line while the pointer rests on them.
struct FilterControl
{
    const char* name;
    int filter;    // the cutoff knob of this filter, or -1
    int parameter; // else the menu of this parameter
    HintId hint;
};

void PrintTo (const FilterControl& c, std::ostream* os)
{
    *os << c.name;
}

class FilterControlHintTest : public FooterTest, public ::testing::WithParamInterface<FilterControl>
{
};

TEST_P (FilterControlHintTest, ThePointerOnTheControlShowsItsHint)
{
    const auto& control = GetParam();
    juce::Component* component = nullptr;
    if (control.filter >= 0)
        component = &editor().getCutoffKnob (control.filter);
    else if (const auto& bound = editor().getBoundControls (control.parameter); !bound.empty())
        component = bound.front()->getComponent();
    ASSERT_NE (component, nullptr);
    showHint ({});
    mouse().moveTo (*component);
    harness().deliverEvents();
    EXPECT_EQ (hintLine().getText(), HintText::get (control.hint));
}

INSTANTIATE_TEST_SUITE_P (
    FilterSection, FilterControlHintTest,
    ::testing::Values (FilterControl{"Filter1Cutoff", 0, -1, HintId::Cutoff},
                       FilterControl{"Filter2Cutoff", 1, -1, HintId::Cutoff},
                       FilterControl{"Filter1Type", -1, ParameterIndices::filter1Type, HintId::FilterType},
                       FilterControl{"Filter2Type", -1, ParameterIndices::filter2Type, HintId::FilterType},
                       FilterControl{"Routing", -1, ParameterIndices::filterRouting, HintId::FilterRouting}),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (FooterTest, TheUpdateLinkOpensTheUpdatePageThroughTheLinkOpener)
{
    auto& link = footer->getUpdateLink();
    EXPECT_EQ (link.getButtonText(), "Check for updates");
    const auto shown = harness().snapshot ("footer");
    const auto area = editor().getLocalArea (&link, link.getLocalBounds());
    EXPECT_GT (inkShare (shown, area, shown.getPixelAt (area.getX(), area.getY())), 0.1)
        << "its text is drawn";

    mouse().click (link);
    ASSERT_EQ (launched.size(), 1u);
    EXPECT_EQ (launched[0], juce::StringArray ("xdg-open", kUpdateCheckUrl));
}

} // namespace
} // namespace tw::test
