// The progress panel (its dots every 500 ms, its bar) and the preset name display with its "*"
// for a modified program, in the real editor with the real processor's events.

#include "BrowserTestSupport.h"

#include "nodes/ParameterLayout.h"

namespace tw::test
{
namespace
{

class BrowserDisplaysTest : public EditorFixture
{
protected:
    // Added as the page adds its widgets, keeping their own visibility.
    template <typename Widget> Widget& place (std::unique_ptr<Widget> widget, juce::Point<int> position)
    {
        auto& w = editor().ownWidget (std::move (widget));
        w.setTopLeftPosition (position);
        editor().getBackground().addChildComponent (w);
        return w;
    }

    ProgressPanel& panel()
    {
        if (progress == nullptr)
            progress = &place (std::make_unique<ProgressPanel> (editor(), 418, 22), {216, 529});
        return *progress;
    }

    ProgressPanel* progress = nullptr;
};

TEST_F (BrowserDisplaysTest, TheDotsCountOneToSevenThenNoneAndReplaceTrailingDots)
{
    auto& p = panel();
    EXPECT_TRUE (p.isVisible());
    EXPECT_FALSE (p.isAnimating()); // visible from the start, animated only once shown

    p.setStatus ("Checking...");
    const char* expected[]{"Checking.",       "Checking..",    "Checking...",
                           "Checking....",    "Checking.....", "Checking......",
                           "Checking.......", "Checking",      "Checking."};
    for (auto* text : expected)
    {
        p.advanceDots();
        EXPECT_EQ (p.getStatusLabel().getText(), text);
    }

    // A new status starts the dots again.
    p.setStatus ("Uploading presets");
    p.advanceDots();
    EXPECT_EQ (p.getStatusLabel().getText(), "Uploading presets.");
}

// Every status the editor's panel shows, with every count of dots, is drawn whole inside the
// panel: a text too wide for the room right of the bar wraps onto the panel's second line, never
// cut at the panel's edge. A short one stays on the bar's line.
class StatusFitTest : public BrowserDisplaysTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P (StatusFitTest, TheStatusShowsWholeInsideThePanel)
{
    auto& p = editor().getProgressPanel();
    auto& label = p.getStatusLabel();
    p.setStatus (GetParam());
    for (int dots = 0; dots < ProgressPanel::kDotCycle; ++dots, p.advanceDots())
    {
        const auto text = label.getText();
        ASSERT_TRUE (p.getLocalBounds().contains (label.getBounds())) << text;
        // As the label draws it: as many lines as its height holds, never narrowed.
        const auto font = label.getFont();
        const int lines = juce::jmax (1, (int)((float)label.getHeight() / font.getHeight()));
        juce::GlyphArrangement drawn;
        drawn.addFittedText (font, text, 0.0f, 0.0f, (float)label.getWidth(), (float)label.getHeight(),
                             label.getJustificationType(), lines, 1.0f);
        juce::String shown;
        for (int g = 0; g < drawn.getNumGlyphs(); ++g)
            if (!drawn.getGlyph (g).isWhitespace())
                shown << juce::String::charToString (drawn.getGlyph (g).getCharacter());
        EXPECT_EQ (shown, text.removeCharacters (" ")) << "drawn whole in " << lines << " line(s)";
        EXPECT_LE (drawn.getBoundingBox (0, -1, true).getBottom(), (float)label.getHeight()) << text;
    }
    if (juce::String (GetParam()).length() < 20)
        EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (231, 0, 418 - 231, 15)) << "on the bar's line";
}

INSTANTIATE_TEST_SUITE_P (Statuses, StatusFitTest,
                          ::testing::Values (AudioEditorExtended::kOpeningStatus,
                                             AudioEditorExtended::kUnpackingStatus,
                                             AudioEditorExtended::kLockedStatus,
                                             AudioEditorExtended::kRepairingStatus, "Download library",
                                             "Get file 1000/1000"));

TEST_F (BrowserDisplaysTest, ShowingStartsTheHalfSecondAnimationAndHidingStopsItWhereItIs)
{
    auto& p = panel();
    p.setStatus ("Syncing");
    p.setVisible (true);
    ASSERT_TRUE (p.isAnimating());
    ASSERT_TRUE (harness().pumpUntil ([&] { return p.getDotCount() == 2; }, 3000));
    EXPECT_EQ (p.getStatusLabel().getText(), "Syncing..");

    p.setVisible (false);
    EXPECT_FALSE (p.isAnimating());
    const int stopped = p.getDotCount();
    harness().pump (700);
    EXPECT_EQ (p.getDotCount(), stopped);

    p.setVisible (true);
    ASSERT_TRUE (harness().pumpUntil ([&] { return p.getDotCount() != stopped; }, 2000));
    EXPECT_EQ (p.getDotCount(), stopped + 1);
}

TEST_F (BrowserDisplaysTest, TheBarFillsItsFractionFromTheLeft)
{
    auto& bar = panel().getProgressBar();
    ASSERT_EQ (bar.getWidth(), 219);
    bar.setFraction (0.5f); // 109.5 pixels
    auto image = bar.createComponentSnapshot (bar.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (0, 0), kAccentColour);
    EXPECT_EQ (image.getPixelAt (108, 1), kAccentColour);
    EXPECT_EQ (image.getPixelAt (110, 0), juce::Colour (0xFF1E1E1E));
    EXPECT_EQ (image.getPixelAt (218, 1), juce::Colour (0xFF1E1E1E));

    for (auto [given, kept] : {std::pair{2.0f, 1.0f}, {-1.0f, 0.0f}, {std::nanf (""), 0.0f}})
    {
        bar.setFraction (given);
        EXPECT_EQ (bar.getFraction(), kept);
    }
}

TEST_F (BrowserDisplaysTest, TheNameShowsOneStarExactlyWhileTheProgramIsModified)
{
    auto& display = place (std::make_unique<PresetNameDisplay> (editor(), 202, 13), {374, 6});
    display.setVisible (true);
    auto& p = processor();
    auto show = [&]
    {
        harness().deliverEvents();
        return display.getText();
    };

    p.changeProgramName (0, "Lead");
    EXPECT_EQ (show(), "Lead");

    p.applyParameterValue (ParameterIndices::masterPan, 0.13f); // the first change
    ASSERT_TRUE (p.isModified());
    EXPECT_EQ (show(), "Lead*");
    p.applyParameterValue (ParameterIndices::masterPan, 0.27f);
    EXPECT_EQ (show(), "Lead*");

    // A save the user cancels gives the name back: the program is still modified.
    p.changeProgramName (0, "");
    p.changeProgramName (0, "Lead");
    EXPECT_EQ (show(), "Lead*");

    // The name as the browser page posts it, with its "*", and a repeated announcement.
    EventPoster (p.getDispatcher()).post (StringEvent (EventId::ProgramNameChanged, "Lead*"), true);
    EXPECT_EQ (show(), "Lead*");
    EventPoster (p.getDispatcher()).post (ActionEvent (EventId::ProgramModified), true);
    EXPECT_EQ (show(), "Lead*");

    // Saved: the flag is cleared before the new name arrives.
    editor().getServices().clearProgramModified();
    p.changeProgramName (0, "Saved Lead");
    EXPECT_EQ (show(), "Saved Lead");

    // Loaded: a fresh program has no changes.
    p.applyParameterValue (ParameterIndices::masterPan, 0.4f);
    EXPECT_EQ (show(), "Saved Lead*");
    p.applyProgram (0, false);
    EXPECT_FALSE (show().endsWith ("*"));
}

} // namespace
} // namespace tw::test
