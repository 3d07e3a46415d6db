// The preset list's rows on a real library through the real preset manager: 19 rows a page and
// paging, what each row shows, ratings, tags, the private switch, deleting with confirmation, the
// family view, loading by double click, and renaming in place (and its refusal once uploaded).

#include "BrowserTestSupport.h"

#include "editor/widgets/MessageScreen.h"
#include "presets/library/PresetTag.h"

namespace tw::test
{
namespace
{

class PresetLineTest : public BrowserFixture
{
protected:
    void SetUp() override
    {
        BrowserFixture::SetUp();
        // Beat Root is the parent of Community Beat, which is the parent of the two Beat Children.
        // The uploaded preset is private, owned by kUserName and carries a user tag.
        std::vector<PresetRow> rows{
            {.hash = uploaded,
             .name = "Uploaded Private",
             .author = kUserName,
             .userTag = "basic",
             .isPrivate = "1"},
            {.hash = root, .name = "Beat Root", .author = "Other", .verified = "1"},
            {.hash = beat,
             .parentHash = root,
             .name = "Community Beat",
             .author = "Other",
             .communityTag = "beat",
             .communityRating = "250",
             .verified = "1"},
            {.hash = child, .parentHash = beat, .name = "Beat Child", .author = "Other"},
            {.hash = secondChild,
             .parentHash = beat,
             .name = "Beat Child Two",
             .author = "Other",
             .userRating = "4"},
        };
        // The forty fillers by Maker take hashes 101 to 140, so they never collide with the named
        // hashes 1 to 6.
        for (int i = 1; i <= kFillers; ++i)
            rows.push_back ({.hash = testHash (100 + i), .name = fillerName (i), .author = "Maker"});
        // The draft enters as a queued new-preset request. That puts it first in stored order and
        // keeps its name editable. The library then holds 46 presets.
        openLibrary (rows, {newPresetRequest (draft, "Own Draft")});
    }

    // The number is padded to two digits, so 1 gives "Filler 01".
    static juce::String fillerName (int i) { return "Filler " + juce::String (i).paddedLeft ('0', 2); }

    // Every preset in stored order: the saved draft first, then the rows as inserted.
    static juce::StringArray storedOrder()
    {
        // This must match the library's stored order. Index 19, the first row of page 1, is
        // "Filler 14".
        juce::StringArray names{"Own Draft",      "Uploaded Private", "Beat Root",
                                "Community Beat", "Beat Child",       "Beat Child Two"};
        for (int i = 1; i <= kFillers; ++i)
            names.add (fillerName (i));
        return names;
    }

    PresetLine& rowOf (const juce::String& name)
    {
        // A missing row fails the calling test with the requested name attached.
        auto* row = page->rowNamed (name);
        EXPECT_NE (row, nullptr) << name;
        return *row;
    }

    // Clicks a spot of the page outside every row: the page takes the focus, ending an edit.
    void clickPageOutsideTheList()
    {
        mouse().click (*page, {300, 575});
        harness().pump (60);
    }

    // With the six named presets this makes 46: pages of 19, 19 and 8.
    static constexpr int kFillers = 40;
    const juce::String draft = testHash (1), uploaded = testHash (2), root = testHash (3),
                       beat = testHash (4), child = testHash (5), secondChild = testHash (6);
};

TEST_F (PresetLineTest, NineteenRowsAPageInStoredOrderAndTheRowsBeyondTheLastRecordAreHidden)
{
    const auto all = storedOrder();
    // 46 presets at 19 a page give 3 pages.
    ASSERT_EQ (manager().countPages(), 3);
    for (int pageIndex = 0; pageIndex < 3; ++pageIndex)
    {
        manager().setPage (pageIndex);
        page->refreshPresetList (false);
        juce::StringArray expected;
        // The slice for page p runs from index p*19 up to the smaller of 46 and p*19+19; page 2
        // covers indices 38 to 45.
        for (int i = pageIndex * 19; i < juce::jmin (all.size(), pageIndex * 19 + 19); ++i)
            expected.add (all[i]);
        EXPECT_EQ (page->shownNames(), expected) << "page " << pageIndex;
        // Rows past the page's last record keep their slots but stay hidden.
        for (int i = expected.size(); i < kPresetListRows; ++i)
            EXPECT_FALSE (page->row (i).isVisible()) << "row " << i;
        // Rows sit in fixed slots 24 pixels apart, starting at y 64, so row 18 is at 496.
        for (int i = 0; i < kPresetListRows; ++i)
            EXPECT_EQ (page->row (i).getY(), 64 + 24 * i);
    }
    // The last page shown, page 2, holds 46 - 38 = 8 rows.
    EXPECT_EQ (page->shownRows, 46 - 38);
}

// What a row shows of its preset: the user's own controls, the tag text and where it comes
// from, and the family button with its hint.
struct RowFacets
{
    const char* name;
    bool ownControls; // name field, private switch, delete button
    bool nameLocked;  // the field does not open
    const char* tagText;
    bool userTagColour;     // kLabelTextColour (the user's tag), else kGreyColour (the community's)
    const char* familyHint; // empty: no family button
};

TEST_F (PresetLineTest, EachRowShowsItsPresetsControlsTagAndFamily)
{
    // Own Draft is unlocked because it still waits in the queue, while Uploaded Private is locked.
    // Family hints count only direct children: Beat Root is the basis for 1 preset, though both
    // Beat Children descend from it too.
    const RowFacets table[]{
        {"Own Draft", true, false, "Untagged", false, ""},
        {"Uploaded Private", true, true, "Basic", true, ""},
        {"Beat Root", false, false, "Untagged", false,
         "Basis for 1 other preset.\nClick the button to show the family tree."},
        {"Community Beat", false, false, "Beat", false,
         "Based on \"Beat Root\" by Other.\nBasis for 2 other presets.\nClick the button to show the family "
         "tree."},
        {"Beat Child", false, false, "Untagged", false,
         "Based on \"Community Beat\" by Other.\nClick the button to show the family tree."},
        {"Filler 01", false, false, "Untagged", false, ""},
    };
    for (const auto& facets : table)
    {
        SCOPED_TRACE (facets.name);
        auto& row = rowOf (facets.name);
        EXPECT_EQ (row.getNameField().isVisible(), facets.ownControls);
        EXPECT_EQ (row.getPrivateSwitch().isVisible(), facets.ownControls);
        EXPECT_EQ (row.getDeleteButton().isVisible(), facets.ownControls);
        if (facets.ownControls)
        {
            EXPECT_EQ (row.getNameField().getText(), facets.name);
            EXPECT_EQ (row.getNameField().isLocked(), facets.nameLocked);
            // A toggle that is on means shared, as the private-switch test shows, so both private
            // presets show it off.
            EXPECT_FALSE (row.getPrivateSwitch().getToggleState()); // both are private
        }
        EXPECT_EQ (row.getTagLabel().getText(), facets.tagText);
        EXPECT_EQ (row.getTagLabel().findColour (juce::Label::textColourId),
                   facets.userTagColour ? juce::Colour (kLabelTextColour) : kGreyColour);
        const juce::String hint (facets.familyHint);
        EXPECT_EQ (row.getFamilyButton().isVisible(), hint.isNotEmpty());
        if (hint.isNotEmpty())
        {
            EXPECT_EQ (row.getFamilyButton().getTipClient()->getText(), hint);
        }
    }
    // The stored "250" is read as hundredths, giving 2.5 stars.
    EXPECT_EQ (rowOf ("Community Beat").getRating().getCommunityRating(), 2.5f);
    EXPECT_EQ (rowOf ("Beat Child Two").getRating().getOwnRating(), 4);
}

TEST_F (PresetLineTest, RatingClicksAndDragsAreStoredAtOnceAndTheListIsRebuiltWhenTheMouseLeaves)
{
    auto& row = rowOf ("Beat Root");
    auto& rating = row.getRating();
    const int refreshesBefore = page->refreshes;

    // At 86 / 6 ≈ 14.3 pixels a star, x 35 falls in the third sixth (28.7 to 43), so the rating
    // becomes 3.
    mouse().click (rating, {35, 7}); // the third sixth of 86 pixels
    EXPECT_EQ (manager().getPreset (root).userRating, 3);
    EXPECT_EQ (row.getRecord()->userRating, 3);
    mouse().click (rating, {35, 7}); // the rating already set: cleared
    EXPECT_EQ (manager().getPreset (root).userRating, 0);

    mouse().moveTo (rating, {35, 7});
    // The press itself reports 3 again before any drag, which is why 3 appears twice in the
    // reported list.
    mouse().press();
    // Dragging left of the strip stops at 1; only clicking the rating that is already set brings
    // it to zero.
    mouse().dragBy ({-60, 0}, 1); // far left: one star, never none
    EXPECT_EQ (rating.getOwnRating(), 1);
    mouse().dragBy ({160, 0}, 1); // past the right edge: six
    mouse().release();
    EXPECT_EQ (manager().getPreset (root).userRating, 6);
    // Every change is reported as it happens: the click gives 3, the clearing click 0, the press
    // 3, and the drags 1 and then 6.
    EXPECT_EQ (page->ratingsReported, (std::vector<int>{3, 0, 3, 1, 6}));
    EXPECT_EQ (inspect().getQueuedRequest (inspect().countQueuedRequests() - 1),
               QueuedRequest::make (RequestKind::setRating, root, {{"value", "6"}}));

    // The tag, too, is stored at once and shown in the user's colour.
    mouse().moveTo (row, {270, 12});
    // Hovering the row swaps the tag label for the row's tag menu.
    ASSERT_TRUE (row.getTagMenu().isVisible());
    EXPECT_FALSE (row.getTagLabel().isVisible());
    row.getTagMenu().setSelectedId (2); // "Basic", as the open list picks it
    harness().pump (40);
    EXPECT_EQ (manager().getPreset (root).userTag, (int)PresetTag::basic);
    EXPECT_EQ (row.getTagLabel().getText(), "Basic");
    EXPECT_EQ (row.getTagLabel().findColour (juce::Label::textColourId), juce::Colour (kLabelTextColour));

    // Nothing is rebuilt while the pointer is on the row. Leaving rebuilds the list once, and the
    // details pane falls back to "(none)".
    EXPECT_EQ (page->refreshes, refreshesBefore);
    EXPECT_TRUE (row.isHovered());
    mouse().leaveWindow();
    EXPECT_EQ (page->refreshes, refreshesBefore + 1);
    EXPECT_FALSE (row.isHovered());
    EXPECT_TRUE (row.getTagLabel().isVisible());
    EXPECT_EQ (page->detailsShown[0], "Beat Root");
    EXPECT_EQ (page->detailsShown[page->detailsShown.size() - 1], "(none)");

    // Passing over a row without changing anything rebuilds nothing.
    mouse().moveTo (row, {270, 12});
    // Passing over the row and leaving it without a change leaves the refresh count where it was.
    mouse().leaveWindow();
    EXPECT_EQ (page->refreshes, refreshesBefore + 1);
}

TEST_F (PresetLineTest, RatingsOutsideTheRangeAreClampedAndTheRatingDrawsWhatItHolds)
{
    auto& rating = rowOf ("Filler 01").getRating();
    // The own rating is clamped into 0 to 6 (9 becomes 6, -3 becomes 0), and the community rating
    // likewise (7.5 becomes 6.0, -1.0 becomes 0.0).
    rating.setRatings (9, 7.5f);
    EXPECT_EQ (rating.getOwnRating(), 6);
    EXPECT_EQ (rating.getCommunityRating(), 6.0f);
    rating.setRatings (-3, -1.0f);
    EXPECT_EQ (rating.getOwnRating(), 0);
    EXPECT_EQ (rating.getCommunityRating(), 0.0f);

    // Own rating 2: its third of the strip's last frame; a community 2.5: 35 pixels of its image.
    const juce::Colour none (juce::Colours::transparentBlack);
    rating.setRatings (2, 0.0f);
    auto image = rating.createComponentSnapshot (rating.getLocalBounds());
    // The rectangles are x, y, width and height. Own rating 2 is drawn within the first 28 pixels,
    // with nothing from x 29 to the 86-pixel edge.
    EXPECT_GT (inkShare (image, {0, 0, 28, 14}, none), 0.1);
    EXPECT_EQ (inkShare (image, {29, 0, 57, 14}, none), 0.0);
    rating.setRatings (0, 2.5f);
    image = rating.createComponentSnapshot (rating.getLocalBounds());
    // 2.5 of 6 stars covers about 35 of the 86 pixels, so nothing is drawn from x 35 onward.
    EXPECT_GT (inkShare (image, {0, 0, 35, 14}, none), 0.1);
    EXPECT_EQ (inkShare (image, {35, 0, 51, 14}, none), 0.0);
    rating.setRatings (0, 0.0f); // "Too few ratings" in grey, across most of the control
    image = rating.createComponentSnapshot (rating.getLocalBounds());
    EXPECT_GT (inkShare (image, {60, 0, 20, 14}, none), 0.02);
}

TEST_F (PresetLineTest, ThePrivateSwitchSharesAndHidesTheUsersPreset)
{
    auto& row = rowOf ("Own Draft");
    // One click shares the preset: the switch turns on and the library and the row's record both
    // stop being private.
    mouse().click (row.getPrivateSwitch());
    EXPECT_TRUE (row.getPrivateSwitch().getToggleState());
    EXPECT_FALSE (manager().getPreset (draft).isPrivate);
    EXPECT_FALSE (row.getRecord()->isPrivate);
    EXPECT_EQ (inspect().getQueuedRequest (inspect().countQueuedRequests() - 1),
               QueuedRequest::make (RequestKind::setPublic, draft, {{"value", "1"}}));

    // A second click makes the preset private again and turns the switch off.
    mouse().click (row.getPrivateSwitch());
    EXPECT_TRUE (manager().getPreset (draft).isPrivate);
    EXPECT_FALSE (row.getPrivateSwitch().getToggleState());
}

TEST_F (PresetLineTest, DeleteAsksFirstAndOnlyYesDeletes)
{
    auto& dialog = *editor().getConfirmationDialog();
    mouse().click (rowOf ("Own Draft").getDeleteButton());
    ASSERT_TRUE (dialog.isAsking());
    EXPECT_EQ (dialog.getTitle(), "Delete Preset");
    EXPECT_EQ (dialog.getMessage(), "Do you really want to delete this preset?");
    // "No" leaves the draft in the library and in row 0.
    mouse().click (dialog.getNoButton());
    harness().deliverEvents();
    EXPECT_TRUE (manager().presetExists (draft));
    EXPECT_EQ (page->row (0).getRecord()->name, "Own Draft");

    mouse().click (page->row (0).getDeleteButton());
    ASSERT_TRUE (dialog.isAsking());
    // "Yes" deletes the draft. Uploaded Private moves up to row 0, and the first page still holds
    // 19 of the 45 presets left.
    mouse().click (dialog.getYesButton());
    harness().deliverEvents();
    EXPECT_FALSE (manager().presetExists (draft));
    EXPECT_EQ (page->shownNames()[0], "Uploaded Private");
    EXPECT_EQ (page->shownNames().size(), 19);
}

// Which family icon a row draws: "child", "relative" or "none".
juce::String familyIconOf (PresetLine& row)
{
    // Only the 16-pixel square at x 290, where the family icon sits, is sampled.
    const auto image = row.createComponentSnapshot ({290, 4, 16, 16});
    bool accent = false, ink = false;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            // Pixels with alpha over 40 count as ink, and those also saturated above 0.6 count as
            // accent. Accent wins, so an accent pixel makes the icon "child" and plain ink makes
            // it "relative".
            ink = ink || pixel.getAlpha() > 40;
            accent = accent || (pixel.getAlpha() > 40 && pixel.getSaturation() > 0.6f);
        }
    return accent ? "child" : ink ? "relative" : "none";
}

TEST_F (PresetLineTest, TheFamilyButtonShowsTheFamilyAndMarksChildrenAndRelatives)
{
    // The family view of Community Beat shows its parent, itself and both children, in stored
    // order.
    mouse().click (rowOf ("Community Beat").getFamilyButton());
    harness().pump (30);
    EXPECT_EQ (page->shownNames(),
               (juce::StringArray{"Beat Root", "Community Beat", "Beat Child", "Beat Child Two"}));
    EXPECT_TRUE (rowOf ("Community Beat").getFamilyButton().getToggleState());
    EXPECT_FALSE (rowOf ("Beat Root").getFamilyButton().getToggleState());
    // The chosen preset draws no icon, its children draw the accent icon, and its parent draws a
    // plain one.
    EXPECT_EQ (familyIconOf (rowOf ("Community Beat")), "none");
    EXPECT_EQ (familyIconOf (rowOf ("Beat Child")), "child");
    EXPECT_EQ (familyIconOf (rowOf ("Beat Child Two")), "child");
    EXPECT_EQ (familyIconOf (rowOf ("Beat Root")), "relative");
    harness().snapshot ("BrowserFamilyView");

    // A second click leaves the family view: the full first page comes back and the marks are
    // gone.
    mouse().click (rowOf ("Community Beat").getFamilyButton());
    harness().pump (30);
    EXPECT_FALSE (manager().isFamilyViewOn());
    EXPECT_EQ (page->shownNames().size(), 19);
    EXPECT_EQ (familyIconOf (rowOf ("Beat Child")), "none");
}

TEST_F (PresetLineTest, ADoubleClickOnTheRowOrOnALockedNameLoadsThePreset)
{
    // The rating takes its own clicks, so a double click on it loads nothing.
    mouse().doubleClick (rowOf ("Beat Root").getRating()); // the rating's own clicks
    EXPECT_TRUE (page->loads.isEmpty());
    mouse().doubleClick (rowOf ("Beat Root")); // the row's middle, between icon and tag
    // A locked name field passes a double click on to loading. Each load is logged as the hash
    // followed by the name.
    mouse().doubleClick (rowOf ("Uploaded Private").getNameField());
    EXPECT_EQ (page->loads, (juce::StringArray{root + " Beat Root", uploaded + " Uploaded Private"}));
}

TEST_F (PresetLineTest, AWaitingPresetIsRenamedInPlaceWithoutTheSpacesAround)
{
    auto& field = rowOf ("Own Draft").getNameField();
    mouse().click (field);
    ASSERT_TRUE (field.hasKeyboardFocus (true));
    // Command-A selects the whole name, so the typed text replaces it.
    pressKey ('a', juce::ModifierKeys::commandModifier);
    // The surrounding spaces are trimmed on commit, and the '!' does not survive either.
    type ("  Fresh Take! ");
    clickPageOutsideTheList();

    EXPECT_FALSE (field.hasKeyboardFocus (true));
    EXPECT_EQ (page->renames, juce::StringArray (draft + " Fresh Take"));
    EXPECT_EQ (manager().getPreset (draft).name, "Fresh Take");
    // Request 0 is the draft's queued new-preset request; renaming a preset that is still waiting
    // rewrites the name inside that request.
    EXPECT_EQ (inspect().getQueuedRequest (0).getPair ("name"), "Fresh Take");
    EXPECT_EQ (field.getText(), "Fresh Take");

    // Emptying the field brings the name back and reports nothing.
    mouse().click (field);
    pressKey ('a', juce::ModifierKeys::commandModifier);
    // An emptied field, once left, brings back the stored name and adds no rename.
    pressKey (juce::KeyPress::deleteKey);
    clickPageOutsideTheList();
    EXPECT_EQ (field.getText(), "Fresh Take");
    EXPECT_EQ (page->renames.size(), 1);
}

// The details pane shows the row under the pointer as it is now: a name that changes while the
// pointer rests on the row (typed into it, or brought by a new reading of the list) shows there at
// once.
class PresetLineDetailsTest;

// The rename callback takes the fixture by reference, which is why the fixture is declared before
// this struct.
struct RenameUnderThePointer
{
    const char* name;
    std::function<void (PresetLineDetailsTest&)> rename; // to "Fresh Take", the pointer on the row
};

void PrintTo (const RenameUnderThePointer& c, std::ostream* os)
{
    *os << c.name;
}

class PresetLineDetailsTest : public PresetLineTest,
                              public ::testing::WithParamInterface<RenameUnderThePointer>
{
public:
    // The click that opens the field also leaves the pointer on the row, and Return ends the edit
    // while it stays there.
    void typeIntoTheRow()
    {
        auto& field = rowOf ("Own Draft").getNameField();
        mouse().click (field);
        ASSERT_TRUE (field.hasKeyboardFocus (true));
        pressKey ('a', juce::ModifierKeys::commandModifier);
        type ("Fresh Take");
        pressKey (juce::KeyPress::returnKey);
        harness().pump (60);
        ASSERT_FALSE (field.hasKeyboardFocus (true));
    }

    void renameInTheLibraryAndReadTheListAgain()
    {
        // The rename goes through the manager only; the refresh hands the row its new record while
        // the pointer rests on it.
        ASSERT_TRUE (manager().renameQueuedPreset (draft, "Fresh Take"));
        page->refreshPresetList (false);
    }
};

TEST_P (PresetLineDetailsTest, TheDetailsShowTheNameTheRowHasNow)
{
    // The pointer goes onto the row first, so the details pane shows "Own Draft" before either
    // rename.
    mouse().moveTo (rowOf ("Own Draft"));
    ASSERT_EQ (page->detailsShown[page->detailsShown.size() - 1], "Own Draft");

    GetParam().rename (*this);

    // Either way the row now carries the new name, and the latest details entry follows it without
    // the pointer moving.
    EXPECT_NE (page->rowNamed ("Fresh Take"), nullptr);
    EXPECT_EQ (page->detailsShown[page->detailsShown.size() - 1], "Fresh Take")
        << page->detailsShown.joinIntoString (", ");
}

INSTANTIATE_TEST_SUITE_P (
    Ways, PresetLineDetailsTest,
    ::testing::Values (RenameUnderThePointer{"TypedIntoTheRow",
                                             [] (PresetLineDetailsTest& t) { t.typeIntoTheRow(); }},
                       RenameUnderThePointer{"BroughtByTheList", [] (PresetLineDetailsTest& t)
                                             { t.renameInTheLibraryAndReadTheListAgain(); }}),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (PresetLineTest, AnUploadedPresetsNameDoesNotOpenAndSaysWhy)
{
    EventLog hints (editor().getGuiDispatcher(), {EventId::ShowHint});
    auto& field = rowOf ("Uploaded Private").getNameField();
    ASSERT_TRUE (field.isLocked());
    // Hovering the locked field posts a ShowHint event whose text says the preset is uploaded.
    mouse().moveTo (field);
    harness().deliverEvents();
    ASSERT_FALSE (hints.entries.empty());
    EXPECT_TRUE (hints.entries.back().text.contains ("uploaded already")) << hints.entries.back().text;

    // Clicking and typing into a locked field changes nothing: it keeps no focus, reports no
    // rename and leaves the library as it was.
    mouse().click (field);
    type ("Changed");
    clickPageOutsideTheList();
    EXPECT_FALSE (field.hasKeyboardFocus (true));
    EXPECT_EQ (field.getText(), "Uploaded Private");
    EXPECT_TRUE (page->renames.isEmpty());
    EXPECT_EQ (manager().getPreset (uploaded).name, "Uploaded Private");
}

TEST_F (PresetLineTest, ANameEditedWhileThePresetIsUploadedIsGivenBackNotLost)
{
    EventLog hints (editor().getGuiDispatcher(), {EventId::ShowHint});
    auto& field = rowOf ("Own Draft").getNameField();
    mouse().click (field);
    pressKey ('a', juce::ModifierKeys::commandModifier);
    type ("Late Name");

    // A synchronisation uploads the preset meanwhile: its request leaves the queue.
    ASSERT_EQ (inspect().getQueuedRequest (0).kind, RequestKind::newPreset);
    // With its queued request gone, the draft counts as uploaded, so ending the edit must refuse
    // the typed name.
    ASSERT_EQ (inspect().deleteSentRequest (inspect().getQueuedRequest (0)), 0);
    clickPageOutsideTheList();
    harness().deliverEvents();

    // The typed name is dropped, the stored name is shown again, the field locks and the hint
    // explains why.
    EXPECT_TRUE (page->renames.isEmpty());
    EXPECT_EQ (manager().getPreset (draft).name, "Own Draft");
    EXPECT_EQ (field.getText(), "Own Draft");
    EXPECT_TRUE (field.isLocked());
    ASSERT_FALSE (hints.entries.empty());
    EXPECT_TRUE (hints.entries.back().text.contains ("uploaded already"));
}

// A change the library refuses (a full disk, here) leaves the row showing what the library holds
// while the mouse is still on it, not what was asked for; the database says why each time.
TEST_F (PresetLineTest, AChangeTheLibraryRefusesLeavesTheRowShowingWhatTheLibraryHolds)
{
    // The trigger aborts every UPDATE of presets_4 with this message, so each of the four changes
    // below fails in the database.
    ASSERT_EQ (inspect().execute ("CREATE TRIGGER full_disk BEFORE UPDATE ON presets_4 "
                                  "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;"),
               0);
    auto& row = rowOf ("Own Draft");
    int refreshesBefore = 0;
    // The refresh count is taken after hovering, so each check sees only the rebuilds caused by
    // the change itself.
    const auto hoverRow = [&]
    {
        mouse().moveTo (row, {270, 12});
        ASSERT_TRUE (row.isHovered());
        refreshesBefore = page->refreshes;
    };
    // The row showed the library's values by itself (it was not rebuilt); then the refusal is shown.
    const auto expectRefusalShownAndClose = [&]
    {
        // An unchanged refresh count shows the row restored its values itself. Escape then closes
        // the error screen before the next change.
        EXPECT_EQ (page->refreshes, refreshesBefore);
        harness().deliverEvents();
        auto* screen = editor().getMessageScreen();
        ASSERT_NE (screen, nullptr);
        EXPECT_TRUE (screen->isVisible());
        EXPECT_EQ (screen->getTitle(), "SQL Error");
        EXPECT_EQ (screen->getBody(), "database or disk is full");
        pressKey (juce::KeyPress::escapeKey);
    };

    auto& field = row.getNameField();
    hoverRow();
    mouse().click (field);
    ASSERT_TRUE (field.hasKeyboardFocus (true));
    pressKey ('a', juce::ModifierKeys::commandModifier);
    type ("Refused Name");
    // Ending the edit directly still reports the rename to the page, but the field reverts to the
    // stored name.
    row.endNameEdit();
    EXPECT_EQ (page->renames, juce::StringArray (draft + " Refused Name"));
    EXPECT_EQ (field.getText(), "Own Draft");
    EXPECT_EQ (row.getRecord()->name, "Own Draft");
    expectRefusalShownAndClose();

    hoverRow();
    ASSERT_TRUE (row.getTagMenu().isVisible());
    // A synchronous notification has the refusal handled before the checks. The menu goes back to
    // id 1 and the label stays "Untagged".
    row.getTagMenu().setSelectedId (2, juce::sendNotificationSync); // "Basic", as the open list picks it
    EXPECT_EQ (row.getTagLabel().getText(), "Untagged");
    EXPECT_EQ (row.getTagMenu().getSelectedId(), 1);
    EXPECT_EQ (row.getRecord()->userTag, 0);
    expectRefusalShownAndClose();

    hoverRow();
    // A click that would set 3 stars leaves the rating at 0.
    mouse().click (row.getRating(), {35, 7});
    EXPECT_EQ (row.getRating().getOwnRating(), 0);
    EXPECT_EQ (row.getRecord()->userRating, 0);
    expectRefusalShownAndClose();

    hoverRow();
    // The switch stays off and the record stays private.
    mouse().click (row.getPrivateSwitch());
    EXPECT_FALSE (row.getPrivateSwitch().getToggleState());
    EXPECT_TRUE (row.getRecord()->isPrivate);
    expectRefusalShownAndClose();

    // The library still holds the original values for all four changes.
    const auto held = manager().getPreset (draft);
    EXPECT_EQ (held.name, "Own Draft");
    EXPECT_EQ (held.userTag, 0);
    EXPECT_EQ (held.userRating, 0);
    EXPECT_TRUE (held.isPrivate);
}

TEST_F (PresetLineTest, AnEditInProgressEndsForItsOwnPresetBeforeTheRowShowsAnother)
{
    // Row 0 shows Own Draft on page 0.
    auto& row = page->row (0);
    mouse().click (row.getNameField());
    pressKey ('a', juce::ModifierKeys::commandModifier);
    type ("Kept Name");

    // The page changes while the name is being edited. The edit must be committed for the draft
    // before row 0 takes its new record, index 19, "Filler 14".
    manager().setPage (1);
    page->refreshPresetList (false);
    harness().pump (40);

    EXPECT_EQ (page->renames, juce::StringArray (draft + " Kept Name"));
    EXPECT_EQ (manager().getPreset (draft).name, "Kept Name");
    ASSERT_NE (row.getRecord(), nullptr);
    EXPECT_EQ (row.getRecord()->name, storedOrder()[19]);
    // The filler now shown in the row did not receive the typed name.
    EXPECT_EQ (manager().getPreset (row.getRecord()->hash).name, storedOrder()[19]);
    EXPECT_FALSE (row.getNameField().hasKeyboardFocus (true));
}

TEST_F (PresetLineTest, TheCurrentPresetsRowIsHighlightedAndTheWidgetsDrawOnTheirPage)
{
    // The event is posted through the processor's dispatcher with Community Beat's hash.
    EventPoster (processor().getDispatcher()).post (StringEvent (EventId::CurrentPresetChanged, beat), true);
    harness().deliverEvents();
    EXPECT_TRUE (rowOf ("Community Beat").isCurrent());
    EXPECT_FALSE (rowOf ("Beat Root").isCurrent());

    // The progress widget is shown so that the snapshot covers it as well.
    page->progress->setVisible (true);
    page->progress->setStatus ("Downloading presets");
    page->progress->setProgress (0.4f);
    EventPoster (processor().getDispatcher())
        .post (StringEvent (EventId::ProgramNameChanged, "Community Beat"), true);
    harness().deliverEvents();
    mouse().moveTo (rowOf ("Beat Child Two"), {270, 12});
    harness().pump (40);

    const auto image = harness().snapshot ("BrowserWidgets");
    // The current row's tint and the hovered row's grey are both drawn behind their rows.
    const auto current = rowOf ("Community Beat").getBounds();
    const auto hovered = rowOf ("Beat Child Two").getBounds();
    // The reference pixel is 24 pixels up, one row slot, inside Beat Root's row, which is neither
    // current nor hovered.
    const auto panel = image.getPixelAt (current.getX() + 270, current.getY() + 1 - 24);
    // The current row's tint must beat the reference's red by more than 20, and the hovered row's
    // grey by more than 15.
    EXPECT_GT (image.getPixelAt (current.getX() + 270, current.getY() + 1).getRed(), panel.getRed() + 20);
    EXPECT_GT (image.getPixelAt (hovered.getX() + 270, hovered.getY() + 1).getRed(), panel.getRed() + 15);
}

} // namespace
} // namespace tw::test
