// The filter pane on a real library: each combination of author, name, approval, tag and rating
// lists the presets it should (through the events the pane posts and the manager's filter
// state), the search boxes post every change and take only name characters, the two rules
// between the controls, and showing a stored filter.

#include "BrowserTestSupport.h"

namespace tw::test
{
namespace
{

// Stored order of the library below.
std::vector<PresetRow> filterLibrary()
{
    // Ratings and flags are stored as text. A verified "1" marks an approved preset, and only
    // Maker's three presets are approved, so Ann's two never pass "Approved". Community ratings
    // are read as hundredths ("250" shows as 2.5 stars in the line tests), so these are 5.0, 3.5
    // and 1.0.
    return {
        {.hash = testHash (1),
         .name = "Alpha Lead",
         .author = "Maker",
         .communityTag = "basic",
         .communityRating = "500",
         .verified = "1"},
        {.hash = testHash (2),
         .name = "Alpha Pad",
         .author = "Maker",
         .userTag = "beat",
         .userRating = "2",
         .verified = "1"},
        {.hash = testHash (3),
         .name = "Bravo Bass",
         .author = "Ann",
         .communityTag = "beat",
         .communityRating = "350"},
        {.hash = testHash (4), .name = "Bravo Keys", .author = "Ann"},
        {.hash = testHash (5), .name = "My Sweep", .author = "", .isPrivate = "1"},
        {.hash = testHash (6),
         .name = "Charlie Hat",
         .author = "Maker",
         .communityTag = "midi",
         .userRating = "6",
         .verified = "1"},
        // The user's own, shared under the user's community name.
        {.hash = testHash (7), .name = "Wren Shared", .author = "Wren", .communityRating = "100"},
    };
}

// Every test starts from this library, listed under "Approved", so each expected list and each
// posted event is measured against that state.
class PresetFilterTest : public BrowserFixture
{
protected:
    void SetUp() override
    {
        BrowserFixture::SetUp();
        openLibrary (filterLibrary());
        // The pane starts on "Approved", as the manager does.
        manager().filter.approvalFilter = ApprovalFilter::approved;
        page->refreshPresetList (false);
    }

    PresetFilter& filter() { return *page->filter; }

    // As the open list picks an item: the change arrives asynchronously, then its event.
    void choose (Menu& menu, int id)
    {
        menu.setSelectedId (id);
        settle();
    }
    // Pumping and delivering run twice, so that what the first round's changes post in turn is
    // also delivered before the test checks anything.
    void settle()
    {
        harness().pump (40);
        harness().deliverEvents();
        harness().pump (40);
        harness().deliverEvents();
    }
};

// One case of the table: the two search texts, the three menu item ids coded as in the comment
// above the instantiation, and the names expected in stored order.
struct FilterCase
{
    const char* label;
    const char* author;
    const char* name;
    int approval, tag, rating;
    std::vector<const char*> expected;
};

// gtest prints a parameter through this overload, so a failing case is named by its label rather
// than dumped as bytes.
void PrintTo (const FilterCase& c, std::ostream* os)
{
    *os << c.label;
}

class PresetFilterCombinations : public PresetFilterTest, public ::testing::WithParamInterface<FilterCase>
{
};

// The texts are set with notification and settled before the menus are chosen. The closing checks
// on the manager's filter show that each posted event reached the manager, not only that the list
// looks right.
TEST_P (PresetFilterCombinations, ListTheExpectedPresets)
{
    const auto& c = GetParam();
    filter().getAuthorSearch().setText (c.author, true);
    filter().getNameSearch().setText (c.name, true);
    settle();
    choose (filter().getApprovalMenu(), c.approval);
    choose (filter().getTagMenu(), c.tag);
    choose (filter().getRatingMenu(), c.rating);

    // For example, "ThreeStarsOrMoreOwnRatingFirst" uses rating id 5, which is 2 + 3 stars. Alpha
    // Lead (5.0) and Bravo Bass (3.5) pass on their community ratings and Charlie Hat on its own
    // 6. Alpha Pad's own 2 and Wren Shared's 1.0 fail.
    juce::StringArray expected;
    for (auto* name : c.expected)
        expected.add (name);
    EXPECT_EQ (page->shownNames(), expected);
    EXPECT_EQ (manager().filter.authorSearch, juce::String (c.author));
    EXPECT_EQ (manager().filter.nameSearch, juce::String (c.name));
    // Approval id 1 lets through the verified presets plus the user's own: My Sweep (private, no
    // author) and Wren Shared (the user's community name). That is why "ApprovedOrOwn" lists five
    // presets and "MyPresets" only those two.
    EXPECT_EQ (manager().filter.approvalFilter, c.approval);
    EXPECT_EQ (manager().filter.tagFilter, c.tag);
    EXPECT_EQ (manager().filter.ratingFilter, c.rating);
}

// Item ids: approval 1 Approved, 2 My presets, 3 All; tag 1 all, 2 untagged, 3 + (PresetTag - 1);
// rating 1 all, 2 unrated, 2 + stars.
INSTANTIATE_TEST_SUITE_P (
    Browser, PresetFilterCombinations,
    ::testing::Values (
        FilterCase{"ApprovedOrOwn",
                   "",
                   "",
                   1,
                   1,
                   1,
                   {"Alpha Lead", "Alpha Pad", "My Sweep", "Charlie Hat", "Wren Shared"}},
        FilterCase{"MyPresets", "", "", 2, 1, 1, {"My Sweep", "Wren Shared"}},
        FilterCase{"AllByAuthor", "Ann", "", 3, 1, 1, {"Bravo Bass", "Bravo Keys"}},
        FilterCase{"ApprovedByAnUnapprovedAuthor", "Ann", "", 1, 1, 1, {}},
        FilterCase{"AllByName", "", "bravo", 3, 1, 1, {"Bravo Bass", "Bravo Keys"}},
        FilterCase{"TagBeatUsersOrCommunitys", "", "", 3, 7, 1, {"Alpha Pad", "Bravo Bass"}},
        FilterCase{"Untagged", "", "", 3, 2, 1, {"Bravo Keys", "My Sweep", "Wren Shared"}},
        FilterCase{
            "ThreeStarsOrMoreOwnRatingFirst", "", "", 3, 1, 5, {"Alpha Lead", "Bravo Bass", "Charlie Hat"}},
        FilterCase{"Unrated", "", "", 3, 1, 2, {"Bravo Keys", "My Sweep"}},
        FilterCase{"ApprovedSixStars", "", "", 1, 1, 8, {"Charlie Hat"}},
        FilterCase{"NameTagAndAuthorTogether", "Mak", "a", 3, 9, 1, {"Charlie Hat"}}),
    [] (const ::testing::TestParamInfo<FilterCase>& info) { return std::string (info.param.label); });

TEST_F (PresetFilterTest, EveryTypedCharacterPostsTheWholeTextAndClearingPostsTheEmptyTextOnce)
{
    // Under "Approved", Ann's unverified presets would never show, so the menu is set to All
    // before the listing check after typing "An".
    choose (filter().getApprovalMenu(), ApprovalFilter::all);
    EventLog log (editor().getGuiDispatcher(), {EventId::AuthorSearchChanged});
    auto& search = filter().getAuthorSearch();
    mouse().click (search.getField());
    // Each keystroke posts the field's whole text, not the character typed: "A" and then "An".
    type ("A");
    type ("n");
    ASSERT_EQ (log.entries.size(), 2u);
    EXPECT_EQ (log.entries[0].text, "A");
    EXPECT_EQ (log.entries[1].text, "An");
    EXPECT_EQ (page->shownNames(), (juce::StringArray{"Bravo Bass", "Bravo Keys"}));

    mouse().click (search.getClearButton());
    settle();
    ASSERT_EQ (log.entries.size(), 3u);
    EXPECT_EQ (log.entries[2].text, "");
    // A second clear on a box that is already empty posts nothing, so the count stays at three.
    mouse().click (search.getClearButton());
    settle();
    EXPECT_EQ (log.entries.size(), 3u);
    EXPECT_EQ (manager().filter.authorSearch, "");
}

TEST_F (PresetFilterTest, SearchBoxesTakeOnlyNameCharactersAndAtMost24)
{
    auto& field = filter().getNameSearch().getField();
    mouse().click (field);
    // The ';', quote, '%' and '_' are dropped as they are typed, leaving "abcd".
    type ("a;b'c%_d");
    EXPECT_EQ (field.getText(), "abcd");
    // The 4 characters already there plus a 40-character paste are cut to the 24-character limit.
    field.insertTextAtCaret (juce::String::repeatedString ("xy", 20)); // as a paste arrives
    EXPECT_EQ (field.getText().length(), 24);
    // setText filters too: the quote and the semicolon go, while the space and the capitals stay.
    filter().getAuthorSearch().setText ("it's; DROP", true);
    EXPECT_EQ (filter().getAuthorSearch().getText(), "its DROP");
}

TEST_F (PresetFilterTest, MyPresetsEmptiesTheAuthorSearchAndTypingAnAuthorLeavesIt)
{
    EventLog log (editor().getGuiDispatcher(),
                  {EventId::AuthorSearchChanged, EventId::ApprovalFilterChanged});
    filter().getAuthorSearch().setText ("Ann", true);
    settle();
    // Choosing "My presets" empties the author box and posts the empty text, so the stored "Ann"
    // no longer narrows the list.
    choose (filter().getApprovalMenu(), ApprovalFilter::myPresets);
    EXPECT_EQ (filter().getAuthorSearch().getText(), "");
    EXPECT_EQ (log.entries.back().id, EventId::AuthorSearchChanged);
    EXPECT_EQ (log.entries.back().text, "");
    EXPECT_EQ (page->shownNames(), (juce::StringArray{"My Sweep", "Wren Shared"}));

    log.clear();
    mouse().click (filter().getAuthorSearch().getField());
    // Typing an author under "My presets" switches the menu to All and posts one approval change.
    // With "M" the list then holds Maker's three presets; Wren and the authorless My Sweep do not
    // match.
    type ("M");
    settle();
    EXPECT_EQ (filter().getApprovalMenu().getSelectedId(), ApprovalFilter::all);
    EXPECT_EQ (log.count (EventId::ApprovalFilterChanged), 1);
    EXPECT_EQ (log.entries.back().value, ApprovalFilter::all);
    EXPECT_EQ (page->shownNames(), (juce::StringArray{"Alpha Lead", "Alpha Pad", "Charlie Hat"}));

    // Under "Approved" typing an author changes no menu.
    choose (filter().getApprovalMenu(), ApprovalFilter::approved);
    log.clear();
    // Under "Approved" the typed character only narrows the author search; no approval event
    // follows.
    type ("a");
    settle();
    EXPECT_EQ (log.count (EventId::ApprovalFilterChanged), 0);
    EXPECT_EQ (filter().getApprovalMenu().getSelectedId(), ApprovalFilter::approved);
}

TEST_F (PresetFilterTest, AStoredFilterIsShownAndOnlyItsChangedTextsArePosted)
{
    EventLog log (editor().getGuiDispatcher(),
                  {EventId::AuthorSearchChanged, EventId::NameSearchChanged, EventId::ApprovalFilterChanged,
                   EventId::TagFilterChanged, EventId::RatingFilterChanged});
    // "Ann" is dropped because "My presets" takes no author, so the author box stays empty and
    // unchanged. Only the name goes from empty to "Bra" and is posted; menus set this way post
    // nothing. Tag 7 is 3 + (5 - 1) and rating 5 is 2 + 3 stars, hence "Beat" and "3 or more".
    filter().setFilterState ("Ann", "Bra", ApprovalFilter::myPresets, 7, 5);
    settle();
    EXPECT_EQ (filter().getAuthorSearch().getText(), ""); // "My presets" has no author
    EXPECT_EQ (filter().getNameSearch().getText(), "Bra");
    EXPECT_EQ (filter().getApprovalMenu().getSelectedId(), ApprovalFilter::myPresets);
    EXPECT_EQ (filter().getTagMenu().getSelectedId(), 7);
    EXPECT_EQ (filter().getTagMenu().getText(), "Beat");
    EXPECT_EQ (filter().getRatingMenu().getSelectedId(), 5);
    EXPECT_EQ (filter().getRatingMenu().getText(), "3 or more");
    ASSERT_EQ (log.entries.size(), 1u);
    EXPECT_EQ (log.entries[0].id, EventId::NameSearchChanged);

    // With All, the stored author shows again. The one new entry is the author text going from
    // empty to "Ann"; the name is unchanged and is not posted again.
    filter().setFilterState ("Ann", "Bra", ApprovalFilter::all, 1, 1);
    settle();
    EXPECT_EQ (filter().getAuthorSearch().getText(), "Ann");
    EXPECT_EQ (log.entries.size(), 2u);
}

TEST_F (PresetFilterTest, ThePaneDrawsItsSearchBoxesAndMenus)
{
    filter().setFilterState ("", "Bra", ApprovalFilter::all, 7, 1);
    settle();
    const auto image = harness().snapshot ("BrowserFilterPane");
    const juce::Colour background (Artwork::Palette::windowTop());
    // Each child must cover more than 1% of its bounds with ink that differs from the window's
    // background, so no box or menu is left undrawn.
    for (auto* child : filter().getChildren())
        EXPECT_GT (inkShare (image, child->getBoundsInParent() + filter().getPosition(), background), 0.01);
    // The tip starts with the selected item in quotes; its first 10 characters are exactly the
    // quoted "Approved".
    EXPECT_EQ (filter().getApprovalMenu().getTipClient()->getText().substring (0, 10), "\"Approved\"");
}

} // namespace
} // namespace tw::test
