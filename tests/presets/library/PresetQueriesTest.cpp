/*
 * Checks the library database's preset queries: how stored text columns read back as typed
 * records, how listed presets are paged, located and stepped through, and which presets each
 * browser filter selects. Each test builds a DatabaseFixture, or the PagedLibrary or FilterLibrary
 * fixture derived from it, and fills it through test::insertPresets. It then checks the results of
 * the database's query methods. As these tests show, rows with a negative user rating and rows of
 * version 2 never appear in a list. Search texts are also checked to act only as text to find.
 */
#include "presets/PresetTestSupport.h"

namespace tw
{
namespace
{

using test::allPresets;
using test::DatabaseFixture;
using test::PresetRow;
using test::testHash;

// Row one fills every column, row two has a blank parent, and row three points at row one with a
// capitalised tag. The expectations show the conversions: a parent of "None" or " " reads as no
// parent, and a rating of "450" reads as 4.5. "1" reads as true, while "0" or an empty verified
// field reads as false.
TEST (PresetQueries, RowsReadAsRecords)
{
    DatabaseFixture f;
    auto& db = *f.database;
    test::insertPresets (
        db, {{.hash = testHash (1),
              .parentHash = "None",
              .name = "One",
              .author = "Quorvinta",
              .createdOn = "2014-05-06",
              .communityTag = "rhythmic",
              .userTag = "midi",
              .communityRating = "450",
              .userRating = "5",
              .verified = "1",
              .version = "1",
              .isPrivate = "1"},
             {.hash = testHash (2), .parentHash = " ", .verified = "0"},
             {.hash = testHash (3), .parentHash = testHash (1), .communityTag = "Basic", .verified = ""}});

    const auto one = db.getPreset (testHash (1));
    EXPECT_EQ (one.hash, testHash (1));
    EXPECT_EQ (one.parentHash, "");
    EXPECT_EQ (one.name, "One");
    EXPECT_EQ (one.author, "Quorvinta");
    EXPECT_EQ (one.createdOn, "2014-05-06");
    // Tag names map to PresetTag values; row three's "Basic" reads as 0, so a differently cased
    // name matches no tag.
    EXPECT_EQ (one.communityTag, static_cast<int> (PresetTag::rhythmic));
    EXPECT_EQ (one.userTag, static_cast<int> (PresetTag::midi));
    // The stored community rating is in hundredths: 450 / 100 = 4.5.
    EXPECT_FLOAT_EQ (one.communityRating, 4.5f);
    EXPECT_EQ (one.userRating, 5);
    EXPECT_TRUE (one.verified);
    EXPECT_EQ (one.version, 1);
    EXPECT_TRUE (one.isPrivate);

    const auto two = db.getPreset (testHash (2));
    EXPECT_EQ (two.parentHash, "");
    EXPECT_FALSE (two.verified);
    EXPECT_FALSE (two.isPrivate);

    const auto three = db.getPreset (testHash (3));
    EXPECT_EQ (three.parentHash, testHash (1));
    EXPECT_EQ (three.communityTag, 0);
    EXPECT_FALSE (three.verified);

    // An unknown hash gives an empty record rather than failing, and presetExists agrees.
    EXPECT_TRUE (db.getPreset (testHash (4)).isEmpty());
    EXPECT_TRUE (db.presetExists (testHash (3)));
    EXPECT_FALSE (db.presetExists (testHash (4)));
}

// A library of 45 listed presets in date order, two hidden ones and one of a newer format.
struct PagedLibrary : DatabaseFixture
{
    // Preset i is dated the (10 + i / 2)th, so dates rise with i, two presets per date, and the
    // listed order equals index order. The hidden rows 100 and 102 and the version-2 row 101 are
    // stored among or after listed ones, so paging must skip them rather than count them.
    PagedLibrary()
    {
        std::vector<PresetRow> rows;
        for (int i = 0; i < 45; ++i)
        {
            rows.push_back ({.hash = testHash (i),
                             .name = "Preset " + juce::String (i),
                             .createdOn = "2014-02-" + juce::String (10 + i / 2)});
            if (i == 10)
                rows.push_back ({.hash = testHash (100), .createdOn = "2014-02-15", .userRating = "-1"});
            if (i == 30)
                rows.push_back ({.hash = testHash (101), .createdOn = "2014-02-25", .version = "2"});
        }
        rows.push_back ({.hash = testHash (102), .createdOn = "2014-03-01", .userRating = "-3"});
        test::insertPresets (*database, rows);
    }
};

TEST (PresetQueries, PagesOfNineteenInStoredOrder)
{
    PagedLibrary f;
    auto& db = *f.database;
    // 48 rows are stored, but only the 45 with a non-negative rating and version 1 are counted.
    EXPECT_EQ (db.countPresets (allPresets()), 45);

    const auto first = db.getPresetPage (allPresets(), 0);
    const auto second = db.getPresetPage (allPresets(), 19);
    const auto last = db.getPresetPage (allPresets(), 38);
    // Pages hold 19 presets. Offsets 0, 19 and 38 give 19, 19 and 45 - 38 = 7 rows, and offset 45
    // is past the end.
    ASSERT_EQ (first.count, 19);
    ASSERT_EQ (second.count, 19);
    ASSERT_EQ (last.count, 7);
    EXPECT_EQ (db.getPresetPage (allPresets(), 45).count, 0);

    EXPECT_EQ (first.records[0].hash, testHash (0));
    EXPECT_EQ (second.records[0].hash, testHash (19));
    // Record 6 of the last page is listed position 38 + 6 = 44, so the hidden rows stored earlier
    // do not shift the listing.
    EXPECT_EQ (last.records[6].hash, testHash (44));
    for (const auto& page : {first, second, last})
        for (const auto& hidden : {testHash (100), testHash (101), testHash (102)})
            EXPECT_FALSE (test::presetHashes (page).contains (hidden));

    // getPresetAt takes a listed position: 20 gives preset 20 even though hidden row 100 was
    // stored before it.
    EXPECT_EQ (db.getPresetAt (allPresets(), 20).hash, testHash (20));
    EXPECT_TRUE (db.getPresetAt (allPresets(), 45).isEmpty());
}

TEST (PresetQueries, PageOfAPreset)
{
    PagedLibrary f;
    auto& db = *f.database;
    // The page is the listed position divided by 19: position 18 is on page 0, 19 on page 1, and
    // 44 on page 2.
    EXPECT_EQ (db.findPresetPage (allPresets(), testHash (18)), 0); // the 19th listed
    EXPECT_EQ (db.findPresetPage (allPresets(), testHash (19)), 1); // the 20th
    EXPECT_EQ (db.findPresetPage (allPresets(), testHash (44)), 2);
    EXPECT_EQ (db.findPresetPage (allPresets(), testHash (100)), -1) << "hidden";
    EXPECT_EQ (db.findPresetPage (allPresets(), testHash (999)), -1) << "missing";

    // A preset stored after newer ones (as a synchronisation may leave it) is found on the page
    // that shows it.
    test::insertPresets (db, {{.hash = testHash (200), .createdOn = "2010-01-01"}});
    // Preset 200 is stored last but dated earliest. findPresetPage must rank by the same order
    // getPresetPage lists in, not by storage position, or the returned page would not contain it.
    const int page = db.findPresetPage (allPresets(), testHash (200));
    EXPECT_TRUE (test::presetHashes (db.getPresetPage (allPresets(), page * kPresetsPerPage))
                     .contains (testHash (200)));

    // A fresh, empty database also answers -1.
    EXPECT_EQ (DatabaseFixture().database->findPresetPage (allPresets(), testHash (1)), -1) << "empty list";
}

TEST (PresetQueries, SteppingFollowsCreationDatesThenStoredOrder)
{
    DatabaseFixture f;
    auto& db = *f.database;
    // Preset 5 is stored last but dated earliest, and hidden preset 90 sits among the three
    // presets of 2014-01-02. Stepping must therefore order by date first, then storage, and skip
    // hidden rows.
    test::insertPresets (db, {{.hash = testHash (0), .createdOn = "2014-01-01"},
                              {.hash = testHash (1), .createdOn = "2014-01-02"},
                              {.hash = testHash (90), .createdOn = "2014-01-02", .userRating = "-1"},
                              {.hash = testHash (2), .createdOn = "2014-01-02"},
                              {.hash = testHash (3), .createdOn = "2014-01-02"},
                              {.hash = testHash (4), .createdOn = "2014-01-03"},
                              {.hash = testHash (5), .createdOn = "2013-12-31"}});

    // The sentinel in out.hash shows whether a failed call wrote to out: "none" means it stayed
    // untouched, "changed" means a false return still altered it.
    const auto step = [&db] (bool next, int from) -> juce::String
    {
        PresetRecord out;
        out.hash = "unchanged";
        if (!db.getAdjacentPreset (next, allPresets(), testHash (from), out))
            return out.hash == "unchanged" ? "none" : "changed";
        return out.hash;
    };
    // The date order is 5, 0, 1, 2, 3, 4; presets of one date in stored order.
    EXPECT_EQ (step (true, 5), testHash (0));
    EXPECT_EQ (step (true, 0), testHash (1));
    EXPECT_EQ (step (true, 1), testHash (2));
    EXPECT_EQ (step (true, 2), testHash (3));
    EXPECT_EQ (step (true, 3), testHash (4));
    // The newest listed preset has no next, and the call returns false without writing to out.
    EXPECT_EQ (step (true, 4), "none");
    EXPECT_EQ (step (false, 4), testHash (3));
    EXPECT_EQ (step (false, 2), testHash (1));
    EXPECT_EQ (step (false, 0), testHash (5));
    EXPECT_EQ (step (false, 5), "none");

    // A preset outside the list (hidden, or unknown) steps to the list's first in both directions.
    EXPECT_EQ (step (true, 90), testHash (0));
    EXPECT_EQ (step (false, 90), testHash (0));
    // An unknown hash stepping backwards also lands on the first listed preset, 5's successor
    // order notwithstanding: it is testHash (0) because 5 precedes it only by date, and the list's
    // first is compared as stored.
    EXPECT_EQ (step (false, 999), testHash (0));

    PresetRecord out;
    // An empty library has no adjacent preset for any hash.
    EXPECT_FALSE (DatabaseFixture().database->getAdjacentPreset (true, allPresets(), testHash (0), out));
}

// A small library on which each filter selects a known set.
struct FilterLibrary : DatabaseFixture
{
    // F has a negative user rating and G is version 2, so neither appears under any filter. A and
    // E are verified, C has an empty author and user fields, D's author is "me", and H matches the
    // author search "quorvinta" only inside a longer name.
    FilterLibrary()
    {
        test::insertPresets (
            *database,
            {{.hash = "A",
              .name = "Auto Pan",
              .author = "Quorvinta",
              .communityTag = "basic",
              .communityRating = "450",
              .verified = "1"},
             {.hash = "B", .name = "Gate", .author = "someone", .communityTag = "rhythmic"},
             {.hash = "C", .name = "Own Beat", .author = "", .userTag = "beat", .userRating = "5"},
             {.hash = "D",
              .name = "Side Pump",
              .author = "me",
              .communityTag = "sidechain",
              .communityRating = "300"},
             {.hash = "E",
              .name = "Midi Shape",
              .author = "Quorvinta",
              .communityTag = "basic",
              .userTag = "midi",
              .communityRating = "600",
              .userRating = "2",
              .verified = "1"},
             {.hash = "F", .name = "Hidden", .author = "someone", .userRating = "-1", .verified = "1"},
             {.hash = "G", .name = "Future", .author = "Quorvinta", .verified = "1", .version = "2"},
             {.hash = "H", .name = "Wah Wah", .author = "Other Quorvinta fan"}});
    }

    // Every selection here fits on the first page of 19, so the first page's hashes are the whole
    // result, and the count must equal their number.
    juce::String select (const PresetFilterState& filter)
    {
        juce::StringArray hashes = test::presetHashes (database->getPresetPage (filter, 0));
        EXPECT_EQ (database->countPresets (filter), hashes.size());
        return hashes.joinIntoString ("");
    }
};

TEST (PresetQueries, FiltersSelectTheBrowsersLists)
{
    FilterLibrary f;
    using PFS = PresetFilterState;
    const int all = ApprovalFilter::all;

    // The default filter lists verified presets plus the user's own: C with its empty author, and
    // D once userName is "me".
    EXPECT_EQ (f.select (PFS{.userName = "me"}), "ACDE");
    EXPECT_EQ (f.select (PFS{}), "ACE");
    EXPECT_EQ (f.select (PFS{.userName = "me", .approvalFilter = ApprovalFilter::myPresets}), "CD");
    EXPECT_EQ (f.select (PFS{.approvalFilter = ApprovalFilter::myPresets}), "C");
    // Under myPresets the author search does not narrow the list: "someone" still gives C and D.
    EXPECT_EQ (f.select (PFS{
                   .userName = "me", .approvalFilter = ApprovalFilter::myPresets, .authorSearch = "someone"}),
               "CD");
    // ApprovalFilter::all drops the verification test, but F and G stay out.
    EXPECT_EQ (f.select (PFS{.approvalFilter = all}), "ABCDEH");
    // Author search is a case-insensitive substring match: "quorvinta" finds "Quorvinta" and
    // "Other Quorvinta fan".
    EXPECT_EQ (f.select (PFS{.approvalFilter = all, .authorSearch = "quorvinta"}), "AEH");
    EXPECT_EQ (f.select (PFS{.approvalFilter = all, .nameSearch = "wa"}), "H");

    // The user's own tag and rating win over the community's.
    EXPECT_EQ (f.select (PFS{.approvalFilter = all, .tagFilter = TagFilter::untagged}), "H");
    // E carries the community tag "basic" but the user tag "midi", so it appears only under midi.
    EXPECT_EQ (f.select (PFS{.approvalFilter = all, .tagFilter = 3 /* basic */}), "A");
    EXPECT_EQ (f.select (PFS{.approvalFilter = all, .tagFilter = 7 /* beat */}), "C");
    EXPECT_EQ (f.select (PFS{.approvalFilter = all, .tagFilter = 9 /* midi */}), "E");
    // B and H have no community or user rating.
    EXPECT_EQ (f.select (PFS{.approvalFilter = all, .ratingFilter = RatingFilter::unrated}), "BH");
    // A (4.5), C (user 5), D (3.0) and E (user 2, over its community 6.0) meet the 2-star bar.
    EXPECT_EQ (f.select (PFS{.approvalFilter = all, .ratingFilter = 4 /* 2 stars */}), "ACDE");
    // E's own 2 outranks its community 6.0, so only A and C reach 4 stars.
    EXPECT_EQ (f.select (PFS{.approvalFilter = all, .ratingFilter = 6 /* 4 stars */}), "AC");
    // No preset rates higher than C's 5.
    EXPECT_EQ (f.select (PFS{.approvalFilter = all, .ratingFilter = 8 /* 6 stars */}), "");
}

TEST (PresetQueries, FamilyViewShowsThePresetItsChildrenAndAncestorsWhateverTheFilters)
{
    DatabaseFixture f;
    test::insertPresets (*f.database, {{.hash = "P0"},
                                       {.hash = "P1", .parentHash = "P0"},
                                       {.hash = "P2", .parentHash = "P1"},
                                       {.hash = "P3", .parentHash = "P2"},
                                       {.hash = "P4", .parentHash = "P2", .author = "someone"},
                                       {.hash = "P5", .parentHash = "P0"}});
    // myPresets and a name search that matches nothing would select no rows. The family fields
    // still show the preset P2, its ancestors and its direct children, including P4 of another
    // author, but not the sibling branch P5.
    PresetFilterState family{.approvalFilter = ApprovalFilter::myPresets,
                             .nameSearch = "nothing matches",
                             .familyHash = "P2",
                             .familyAncestors = {"P1", "P0"}};
    EXPECT_EQ (test::presetHashes (f.database->getPresetPage (family, 0)).joinIntoString (","),
               "P0,P1,P2,P3,P4");
    // countChildren counts only direct children: P2 has P3 and P4, and P5 has none.
    EXPECT_EQ (f.database->countChildren ("P2"), 2);
    EXPECT_EQ (f.database->countChildren ("P5"), 0);
}

// Quotes and SQL fragments given as author, name or user texts must match nothing and change
// nothing. The last text is 10,000 characters long.
TEST (PresetQueries, HostileSearchTextsOnlySearch)
{
    FilterLibrary f;
    for (const juce::String& text :
         {juce::String ("'; DROP TABLE presets_4; --"), juce::String ("' OR '1'='1"),
          juce::String ("%' OR 1=1 --"), juce::String::repeatedString ("x'", 5000)})
    {
        EXPECT_EQ (f.select (PresetFilterState{.approvalFilter = ApprovalFilter::all, .authorSearch = text}),
                   "");
        EXPECT_EQ (f.select (PresetFilterState{.userName = text, .nameSearch = text}), "");
    }
    // After the hostile searches, the full list is still intact.
    EXPECT_EQ (f.select (PresetFilterState{.approvalFilter = ApprovalFilter::all}), "ABCDEH");

    // The pattern characters of a search are characters to find (names and authors come from the
    // service, which holds them to no alphabet).
    test::insertPresets (*f.database, {{.hash = "P", .name = "50% Wet", .author = "a_b"},
                                       {.hash = "Q", .name = "500 Wet", .author = "axb"},
                                       {.hash = "R", .name = "Dry \\ 50", .author = "a\\b"}});
    // % and _ must match themselves: "50%" finds "50% Wet" but not "500 Wet", "_" finds author
    // "a_b" but not "axb", and a backslash finds R by name and by author.
    const struct
    {
        const char* search;
        const char* names;   // the presets whose name contains it
        const char* authors; // the presets whose author contains it
    } patternCases[] = {{"50%", "P", ""}, {"0%", "P", ""},  {"a_b", "", "P"},
                        {"_", "", "P"},   {"\\", "R", "R"}, {"%", "P", ""}};
    for (const auto& c : patternCases)
    {
        EXPECT_EQ (
            f.select (PresetFilterState{.approvalFilter = ApprovalFilter::all, .nameSearch = c.search}),
            juce::String (c.names))
            << c.search;
        EXPECT_EQ (
            f.select (PresetFilterState{.approvalFilter = ApprovalFilter::all, .authorSearch = c.search}),
            juce::String (c.authors))
            << c.search;
    }
    // None of these searches reported a message.
    EXPECT_TRUE (f.messages.take().isEmpty());
}

} // namespace
} // namespace tw
