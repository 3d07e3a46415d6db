#include "core/lfo/LfoLinks.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace tw::test
{
namespace
{

uint32_t bits (std::initializer_list<int> lfos)
{
    uint32_t m = 0;
    for (int u : lfos)
        m |= 1u << u;
    return m;
}

void expectOnlyMasks (const LfoLinkMasks& links, std::initializer_list<std::pair<int, uint32_t>> expected)
{
    for (int u = 0; u < kNumLfos; ++u)
    {
        uint32_t want = 0;
        for (const auto& [lfo, mask] : expected)
            if (lfo == u)
                want = mask;
        EXPECT_EQ (links.mask (u), want) << "mask of LFO " << u;
    }
}

TEST (LfoLinkMasks, LinkingMergesTheTwoGroupsAndEveryMaskNamesItsWholeGroup)
{
    LfoLinkMasks links;
    EXPECT_EQ (links.link (0, 2), LfoOperationResult::Done);
    expectOnlyMasks (links, {{0, bits ({2})}, {2, bits ({0})}});

    // LFO 0 (already linked with 2) links with LFO 4: 2 and 4 move together from now on, and
    // each mask says so.
    EXPECT_EQ (links.link (0, 4), LfoOperationResult::Done);
    expectOnlyMasks (links, {{0, bits ({2, 4})}, {2, bits ({0, 4})}, {4, bits ({0, 2})}});

    // LFO 7 joins the group of LFO 0: it is linked with every member, and they with it.
    EXPECT_EQ (links.link (7, 0), LfoOperationResult::Done);
    expectOnlyMasks (
        links, {{0, bits ({2, 4, 7})}, {2, bits ({0, 4, 7})}, {4, bits ({0, 2, 7})}, {7, bits ({0, 2, 4})}});

    // Unlinking LFO 0 leaves the others linked with each other, without it.
    EXPECT_EQ (links.unlink (0), LfoOperationResult::Done);
    expectOnlyMasks (links, {{2, bits ({4, 7})}, {4, bits ({2, 7})}, {7, bits ({2, 4})}});

    EXPECT_EQ (links.unlink (7), LfoOperationResult::Done);
    expectOnlyMasks (links, {{2, bits ({4})}, {4, bits ({2})}});
    EXPECT_EQ (links.unlink (2), LfoOperationResult::Done);
    expectOnlyMasks (links, {});
    EXPECT_EQ (links.unlink (2), LfoOperationResult::Done); // nothing linked: still fine
}

TEST (LfoLinkMasks, AChainOfLinksJoinsTwoPairsIntoOneGroup)
{
    // Two pairs, then a link across them: every mask holds the other three, so the hints name
    // every LFO that a change reaches.
    LfoLinkMasks links;
    links.link (1, 0);
    links.link (3, 2);
    links.link (1, 2);
    expectOnlyMasks (
        links, {{0, bits ({1, 2, 3})}, {1, bits ({0, 2, 3})}, {2, bits ({0, 1, 3})}, {3, bits ({0, 1, 2})}});
    for (int u = 0; u < 4; ++u)
        EXPECT_EQ (links.connectedTo (u), links.mask (u)) << u;
}

TEST (LfoLinkMasks, RefusedOperationsChangeNothing)
{
    LfoLinkMasks links;
    ASSERT_EQ (links.link (3, 5), LfoOperationResult::Done);

    struct Case
    {
        int lfo, source;
        LfoOperationResult result;
    };
    for (const auto& c :
         {Case{3, 3, LfoOperationResult::SameLfo}, Case{5, 5, LfoOperationResult::SameLfo},
          Case{-1, 3, LfoOperationResult::OutOfRange}, Case{3, 20, LfoOperationResult::OutOfRange},
          Case{20, 3, LfoOperationResult::OutOfRange},
          Case{3, -2147483647 - 1, LfoOperationResult::OutOfRange}})
    {
        EXPECT_EQ (links.link (c.lfo, c.source), c.result) << c.lfo << " with " << c.source;
        expectOnlyMasks (links, {{3, bits ({5})}, {5, bits ({3})}});
    }

    for (int lfo : {-1, 20, 32, 1000})
    {
        EXPECT_EQ (links.unlink (lfo), LfoOperationResult::OutOfRange);
        EXPECT_EQ (links.mask (lfo), 0u);
        expectOnlyMasks (links, {{3, bits ({5})}, {5, bits ({3})}});
    }
}

TEST (LfoLinkMasks, ProgramWordsLoseBitsOfMissingLfosAndTheirOwnBit)
{
    uint32_t words[kNumLfos]{};
    words[0] = 0xffffffffu;
    words[19] = bits ({19, 18}) | (1u << 20) | (1u << 31);
    LfoLinkMasks links;
    links.assign (words);

    // LFO 0 named every LFO: once loaded, all twenty are one group.
    EXPECT_EQ (links.mask (0), LfoLinkMasks::kAllLfosMask & ~1u);
    EXPECT_EQ (links.mask (19), LfoLinkMasks::kAllLfosMask & ~(1u << 19));

    uint32_t stored[kNumLfos]{};
    links.copyTo (stored);
    for (int u = 0; u < kNumLfos; ++u)
        EXPECT_EQ (stored[u], LfoLinkMasks::kAllLfosMask & ~(1u << u)) << u;
}

TEST (LfoLinkMasks, OneSidedAndChainedProgramMasksAreClosedWhenLoaded)
{
    // Masks a program may hold: one-sided and circular.
    uint32_t words[kNumLfos]{};
    words[1] = bits ({2});
    words[2] = bits ({3});
    words[3] = bits ({1, 9});
    words[9] = bits ({3});
    words[10] = bits ({11});
    LfoLinkMasks links;
    links.assign (words);

    EXPECT_EQ (links.connectedTo (1), bits ({2, 3, 9}));
    EXPECT_EQ (links.connectedTo (2), bits ({1, 3, 9}));
    expectOnlyMasks (links, {{1, bits ({2, 3, 9})},
                             {2, bits ({1, 3, 9})},
                             {3, bits ({1, 2, 9})},
                             {9, bits ({1, 2, 3})},
                             {10, bits ({11})},
                             {11, bits ({10})}});
    EXPECT_EQ (links.connectedTo (11), bits ({10})); // one side of the link was enough
    EXPECT_EQ (links.connectedTo (0), 0u);
    EXPECT_EQ (links.connectedTo (-1), 0u);
    EXPECT_EQ (links.connectedTo (20), 0u);
}

TEST (LfoLinks, VisiblePanelChoosesTheLfosOfItsSlot)
{
    struct Case
    {
        int group, m, lfo;
    };
    for (const auto& c : {Case{0, 0, 0}, Case{0, 1, 1}, Case{2, 0, 4}, Case{9, 1, 19}, Case{10, 0, 0},
                          Case{21, 1, 5}, Case{49, 0, 18}, Case{49, 1, 19}})
        EXPECT_EQ (lfoOfVisiblePanel (c.group, c.m), c.lfo) << "group " << c.group << " m " << c.m;
}

} // namespace
} // namespace tw::test
