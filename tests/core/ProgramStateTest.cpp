/*
 * Tests the byte layout of saved programs and plug-in states, and the upgrade of stored blocks
 * into the current ProgramState. Expected blocks are built here with little-endian byte helpers
 * instead of the writer under test. serialised() turns a ProgramState back into bytes, so whole
 * states can be compared. Version-0 programs are checked against oldIndexOf, a separate model of
 * where each current parameter used to be stored. Refused blocks are tried against a marked
 * destination, to show that a failed upgrade writes nothing to it.
 */
#include "core/state/ProgramState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace tw
{
namespace
{

// ---- raw little-endian blocks, built byte by byte so the tests do not share the code under test

using Bytes = std::vector<uint8_t>;

void putU32 (Bytes& b, size_t offset, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[offset + (size_t)i] = (uint8_t)(v >> (8 * i));
}

uint32_t getU32 (const uint8_t* p, size_t offset)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= (uint32_t)p[offset + (size_t)i] << (8 * i);
    return v;
}

void putFloat (Bytes& b, size_t offset, float v)
{
    uint32_t bits;
    // memcpy moves the float's bit pattern into an integer without any conversion, so NaN and
    // infinity reach the block exactly.
    std::memcpy (&bits, &v, 4);
    putU32 (b, offset, bits);
}

float getFloat (const uint8_t* p, size_t offset)
{
    const uint32_t bits = getU32 (p, offset);
    float v;
    std::memcpy (&v, &bits, 4);
    return v;
}

constexpr size_t kNameOffset = 4;
constexpr size_t kValuesOffset = 28;
// The link words follow the values: 28 + 4 × 8405 parameters = 33648, and the 80 bytes after that
// hold 20 words, ending at 33728.
constexpr size_t kLinksOffset = 33648;

size_t valueOffset (int index)
{
    return kValuesOffset + 4 * (size_t)index;
}

// A program block of the given version with value i = i / 10000 (every value distinct and finite)
// and, for version 1, the given link words.
Bytes makeProgramBlock (uint32_t version, const char* name, uint32_t linkBase = 0)
{
    // A version-0 block has the same layout without the trailing link words, which makes it 33648
    // bytes long.
    Bytes b (version == 0 ? kProgramStateV0Bytes : kProgramStateBytes, 0);
    putU32 (b, 0, version);
    // No terminator is copied; the zero-filled vector supplies the zeros after the name, which
    // must fit in 24 bytes.
    std::memcpy (b.data() + kNameOffset, name, std::strlen (name));
    for (int i = 0; i < kNumParameters; ++i)
        putFloat (b, valueOffset (i), (float)i / 10000.0f);
    if (version != 0)
        for (int u = 0; u < kNumLfoLinkMasks; ++u)
            putU32 (b, kLinksOffset + 4 * (size_t)u, linkBase + (uint32_t)u);
    return b;
}

Bytes makePluginBlock (uint32_t formatVersion, const Bytes& program)
{
    // A plug-in block is a 4-byte format word followed by the unchanged program block, e.g. 4 +
    // 33728 = 33732 bytes.
    Bytes b (4 + program.size());
    putU32 (b, 0, formatVersion);
    std::memcpy (b.data() + 4, program.data(), program.size());
    return b;
}

Bytes serialised (const ProgramState& program)
{
    juce::MemoryBlock block;
    writeProgramState (program, block);
    const auto* p = static_cast<const uint8_t*> (block.getData());
    return Bytes (p, p + block.getSize());
}

// A destination holding recognisable contents, to see whether a refused block touched it: a
// version no block could leave there, too.
std::unique_ptr<ProgramState> makeMarkedProgram()
{
    auto program = std::make_unique<ProgramState>();
    program->version = 9;
    program->setName ("Marked");
    for (int i = 0; i < kNumParameters; ++i)
        program->setValueAt (i, 0.75f);
    program->linkMasks[3] = 0x5;
    return program;
}

// ---- layout ---------------------------------------------------------------------------------

TEST (ProgramStateLayout, FieldsSitAtTheirOffsetsLittleEndian)
{
    auto program = std::make_unique<ProgramState>();
    program->setName ("Abc");
    program->setValueAt (0, 0.5f);
    program->setValueAt (kNumParameters - 1, 1.0f);
    program->linkMasks[0] = 0x00010002u;
    program->linkMasks[19] = 0x00000001u;

    const Bytes b = serialised (*program);
    // 4 version bytes + 24 name bytes + 33620 value bytes + 80 link bytes.
    ASSERT_EQ (b.size(), 33728u);
    EXPECT_EQ ((Bytes{b[0], b[1], b[2], b[3]}), (Bytes{1, 0, 0, 0}));
    EXPECT_EQ (std::memcmp (b.data() + 4, "Abc\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 24), 0);
    // 0.5f has the bit pattern 0x3F000000, so its three zero low bytes come first.
    EXPECT_EQ ((Bytes{b[28], b[29], b[30], b[31]}), (Bytes{0x00, 0x00, 0x00, 0x3f})); // 0.5f
    EXPECT_EQ (getFloat (b.data(), 28 + 4 * 8404), 1.0f);
    EXPECT_EQ ((Bytes{b[33648], b[33649], b[33650], b[33651]}), (Bytes{0x02, 0x00, 0x01, 0x00}));
    EXPECT_EQ (getU32 (b.data(), 33648 + 4 * 19), 1u);

    PluginState state;
    juce::MemoryBlock pluginBlock;
    writePluginState (state, pluginBlock);
    // The program block plus the 4-byte format word; the first two words are the format and then
    // the program version, both 1 for a default state.
    ASSERT_EQ (pluginBlock.getSize(), 33732u);
    EXPECT_EQ (getU32 (static_cast<const uint8_t*> (pluginBlock.getData()), 0), 1u);
    EXPECT_EQ (getU32 (static_cast<const uint8_t*> (pluginBlock.getData()), 4), 1u);
}

// ---- version 1 --------------------------------------------------------------------------------

TEST (UpgradeProgramState, VersionOneIsCopiedUnchangedLinksIncluded)
{
    Bytes block = makeProgramBlock (1, "Kept");
    for (int u = 0; u < kNumLfoLinkMasks; ++u)
        putU32 (block, kLinksOffset + 4 * (size_t)u, (0xFFFFFu >> (u % 5)) & ~(1u << u));

    auto program = makeMarkedProgram();
    ASSERT_TRUE (upgradeProgramState (block.data(), block.size(), *program));
    // Byte equality with the input shows that the name, every value and every link word came
    // across, and that the marked contents were fully replaced.
    EXPECT_EQ (serialised (*program), block);
    EXPECT_EQ (program->getName(), "Kept");
}

TEST (UpgradeProgramState, LinkWordsKeepOnlyTheOtherLfosBits)
{
    Bytes block = makeProgramBlock (1, "");
    for (int u = 0; u < kNumLfoLinkMasks; ++u)
        putU32 (block, kLinksOffset + 4 * (size_t)u, 0xFFFFFFFFu);

    auto program = std::make_unique<ProgramState>();
    ASSERT_TRUE (upgradeProgramState (block.data(), block.size(), *program));
    for (int u = 0; u < kNumLfoLinkMasks; ++u)
        EXPECT_EQ (program->linkMasks[u], 0xFFFFFu & ~(1u << u)) << "LFO " << u;
}

TEST (UpgradeProgramState, NonFiniteValuesBecomeZeroInEitherVersion)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (uint32_t version : {1u, 0u})
    {
        Bytes block = makeProgramBlock (version, "");
        // 5 and 8000 carry over in both versions; 60 is the first slot setting.
        putFloat (block, valueOffset (5), bad[0]);
        // Index 60 maps to itself in version 0 as well, because slot 0's LFO 1 starts there in
        // both layouts, so one set of indices serves both versions.
        putFloat (block, valueOffset (60), bad[1]);
        putFloat (block, valueOffset (8000), bad[2]);

        auto program = makeMarkedProgram();
        ASSERT_TRUE (upgradeProgramState (block.data(), block.size(), *program)) << "version " << version;
        EXPECT_EQ (program->valueAt (5), 0.0f);
        EXPECT_EQ (program->valueAt (60), 0.0f);
        EXPECT_EQ (program->valueAt (8000), 0.0f);
        // A neighbour keeps its i / 10000 value, so only the bad entries were replaced.
        EXPECT_EQ (program->valueAt (6), 6.0f / 10000.0f);
    }
}

// ---- version 0 --------------------------------------------------------------------------------

// Where each version-1 value of slot k comes from: old slot values start at b = 60 + 24k, old
// sub-modulation values at s = 428 + 64k; everything not listed is 0.
struct SlotSource
{
    int newOffset; // from B = 60 + 88k
    bool fromSubModulations;
    int oldOffset; // from b, or from s
    int count;
};

const SlotSource kSlotSources[] = {
    {0, false, 0, 4},   // LFO 1
    {8, true, 0, 32},   // LFO 1's sub-modulations
    {40, false, 8, 4},  // LFO 2
    {48, true, 32, 32}, // LFO 2's sub-modulations
    {80, false, 16, 4}, // slot follower
};

// The old index a version-1 value is taken from, or -1 when it stays 0.
int oldIndexOf (int newIndex)
{
    // Parameters before the first slot, and from 1196 on, have the same index in both versions.
    if (newIndex < 60 || newIndex >= 1196)
        return newIndex;
    // 940 ends the tenth 88-wide slot (60 + 10 × 88); from there up to 1195 nothing comes from the
    // old block.
    if (newIndex >= 940)
        return -1;
    // Example: new index 150 is slot 1, offset 2, inside LFO 1's range, so it comes from old index
    // 60 + 24 + 0 + 2 = 86.
    const int k = (newIndex - 60) / 88;
    const int offset = (newIndex - 60) % 88;
    for (const auto& source : kSlotSources)
        if (offset >= source.newOffset && offset < source.newOffset + source.count)
            return (source.fromSubModulations ? 428 + 64 * k : 60 + 24 * k) + source.oldOffset +
                   (offset - source.newOffset);
    // Offsets 4–7, 44–47 and 84–87 of each slot match no row of kSlotSources and stay 0.
    return -1;
}

TEST (UpgradeProgramState, VersionZeroFollowsTheConversionTable)
{
    const Bytes block = makeProgramBlock (0, "Old Program");
    auto program = makeMarkedProgram();
    ASSERT_TRUE (upgradeProgramState (block.data(), block.size(), *program));

    EXPECT_EQ (program->version, 1u);
    EXPECT_EQ (program->getName(), "Old Program");
    for (int u = 0; u < kNumLfoLinkMasks; ++u)
        EXPECT_EQ (program->linkMasks[u], 0u);

    for (int i = 0; i < kNumParameters; ++i)
    {
        const int from = oldIndexOf (i);
        // Exact comparison is valid because values are moved, not computed: each expected value is
        // its old index over 10000.
        const float expected = from < 0 ? 0.0f : (float)from / 10000.0f;
        ASSERT_EQ (program->valueAt (i), expected) << "index " << i;
    }
}

TEST (UpgradeProgramState, VersionZeroSlotZeroLfoOneLandsBesideItsSubModulations)
{
    Bytes block (kProgramStateV0Bytes, 0);
    for (int i = 0; i < 4; ++i)
        putFloat (block, valueOffset (60 + i), 0.1f * (float)(i + 1));
    for (int i = 0; i < 32; ++i)
        putFloat (block, valueOffset (428 + i), 0.01f * (float)(i + 1));

    auto program = makeMarkedProgram();
    ASSERT_TRUE (upgradeProgramState (block.data(), block.size(), *program));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (program->valueAt (60 + i), 0.1f * (float)(i + 1));
    for (int i = 64; i < 68; ++i)
        EXPECT_EQ (program->valueAt (i), 0.0f);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (program->valueAt (68 + i), 0.01f * (float)(i + 1));
}

TEST (UpgradeProgramState, VersionZeroUnusedPlacesNeverReachTheProgram)
{
    Bytes block (kProgramStateV0Bytes, 0);
    const float marker = 0.123f;
    std::vector<int> unused;
    // These are old places no table row reads: 300–427 between the slot values and the
    // sub-modulations, 1068–1195 after the ten sub-modulation blocks, and offsets 4–7 of each
    // 8-wide group in every old 24-wide slot.
    for (int i = 300; i < 428; ++i)
        unused.push_back (i);
    for (int i = 1068; i < 1196; ++i)
        unused.push_back (i);
    for (int k = 0; k < 10; ++k)
        for (int group = 0; group < 3; ++group)
            for (int i = 4; i < 8; ++i)
                unused.push_back (60 + 24 * k + 8 * group + i);
    for (int i : unused)
        putFloat (block, valueOffset (i), marker);

    auto program = std::make_unique<ProgramState>();
    ASSERT_TRUE (upgradeProgramState (block.data(), block.size(), *program));
    for (int i = 0; i < kNumParameters; ++i)
        ASSERT_EQ (program->valueAt (i), 0.0f) << "index " << i;
}

TEST (UpgradeProgramState, VersionZeroNameStopsAtItsFirstZeroByte)
{
    Bytes block (kProgramStateV0Bytes, 0);
    std::memcpy (block.data() + kNameOffset, "Short\0garbage", 13);
    auto program = std::make_unique<ProgramState>();
    ASSERT_TRUE (upgradeProgramState (block.data(), block.size(), *program));
    EXPECT_EQ (program->getName(), "Short");
    const Bytes out = serialised (*program);
    // The bytes after the first zero in the source are not kept: the written name field is zero
    // from the end of "Short" onward.
    for (size_t i = kNameOffset + 5; i < kNameOffset + 24; ++i)
        EXPECT_EQ (out[i], 0) << "name byte " << i - kNameOffset;

    // A full 24-byte name with no zero byte is taken whole.
    std::memcpy (block.data() + kNameOffset, "abcdefghijklmnopqrstuvwx", 24); // no zero byte at all
    ASSERT_TRUE (upgradeProgramState (block.data(), block.size(), *program));
    EXPECT_EQ (program->getName(), "abcdefghijklmnopqrstuvwx");
}

// ---- refused blocks -----------------------------------------------------------------------------

struct RefusedBlock
{
    const char* what;
    Bytes block;
};

std::vector<RefusedBlock> refusedProgramBlocks()
{
    const Bytes v1 = makeProgramBlock (1, "New");
    const Bytes v0 = makeProgramBlock (0, "New");
    std::vector<RefusedBlock> cases;
    // Each case differs from an accepted block in one way only: its size, its version word, or a
    // version paired with the other version's size.
    cases.push_back ({"version 1, one byte short", Bytes (v1.begin(), v1.end() - 1)});
    Bytes longer = v1;
    longer.push_back (0);
    cases.push_back ({"version 1, one byte long", longer});
    cases.push_back ({"version 0, one byte short", Bytes (v0.begin(), v0.end() - 1)});
    Bytes v0Longer = v0;
    v0Longer.push_back (0);
    cases.push_back ({"version 0, one byte long", v0Longer});
    Bytes version2 = v1;
    putU32 (version2, 0, 2);
    cases.push_back ({"version 2", version2});
    Bytes v1WithV0Size = v0;
    putU32 (v1WithV0Size, 0, 1);
    cases.push_back ({"version 1 at the size of version 0", v1WithV0Size});
    Bytes v0WithV1Size = v1;
    putU32 (v0WithV1Size, 0, 0);
    cases.push_back ({"version 0 at the size of version 1", v0WithV1Size});
    // Too short even for the version word.
    cases.push_back ({"three bytes", Bytes{1, 0, 0}});
    return cases;
}

TEST (UpgradeProgramState, RefusedBlocksLeaveTheDestinationUntouched)
{
    auto program = makeMarkedProgram();
    const Bytes before = serialised (*program);
    for (const auto& c : refusedProgramBlocks())
    {
        EXPECT_FALSE (upgradeProgramState (c.block.data(), c.block.size(), *program)) << c.what;
        EXPECT_EQ (serialised (*program), before) << c.what;
    }
    // A null pointer is refused even with a valid size.
    EXPECT_FALSE (upgradeProgramState (nullptr, kProgramStateBytes, *program));
    EXPECT_EQ (serialised (*program), before);
}

// ---- plug-in states ---------------------------------------------------------------------------

TEST (UpgradePluginState, AcceptsEveryKnownFormatAndProgramVersion)
{
    struct Case
    {
        const char* what;
        uint32_t formatVersion, programVersion;
        size_t size;
    };
    // Format 0 may carry either program version and format 1 only version 1, giving 4 + 33728 or 4
    // + 33648 bytes.
    const Case cases[] = {
        {"format 1, version 1", 1, 1, 33732},
        {"format 0, version 1", 0, 1, 33732},
        {"format 0, version 0", 0, 0, 33652},
    };
    for (const auto& c : cases)
    {
        const Bytes program = makeProgramBlock (c.programVersion, "Upgraded", 0x100);
        const Bytes block = makePluginBlock (c.formatVersion, program);
        ASSERT_EQ (block.size(), c.size) << c.what;

        auto state = std::make_unique<PluginState>();
        // Set to a value no upgrade writes, so the check below shows the upgrade replaced it with
        // 1.
        state->formatVersion = 7;
        ASSERT_TRUE (upgradePluginState (block.data(), block.size(), *state)) << c.what;
        EXPECT_EQ (state->formatVersion, 1u) << c.what;

        auto expected = std::make_unique<ProgramState>();
        // The plug-in upgrade must give the same program as upgrading the program bytes on their
        // own.
        ASSERT_TRUE (upgradeProgramState (program.data(), program.size(), *expected));
        EXPECT_EQ (serialised (state->program), serialised (*expected)) << c.what;
    }
}

TEST (UpgradePluginState, RefusedBlocksLeaveTheDestinationUntouched)
{
    const Bytes v1 = makeProgramBlock (1, "New");
    const Bytes v0 = makeProgramBlock (0, "New");

    std::vector<RefusedBlock> cases;
    // Each refused program block must also be refused inside either format word.
    for (auto& c : refusedProgramBlocks())
        for (uint32_t format : {0u, 1u})
            cases.push_back ({c.what, makePluginBlock (format, c.block)});
    cases.push_back ({"format 2", makePluginBlock (2, v1)});
    // Format 1 accepts only a version-1 program, while format 0 also takes version 0.
    cases.push_back ({"format 1 holding a version-0 program", makePluginBlock (1, v0)});
    const Bytes good = makePluginBlock (1, v1);
    cases.push_back ({"one byte short", Bytes (good.begin(), good.end() - 1)});
    // A format word with no program after it.
    cases.push_back ({"only a format word", Bytes{1, 0, 0, 0}});
    cases.push_back ({"empty", Bytes{}});

    // Marked with a format no upgrade writes (it writes 1), so a refusal that set it would show.
    auto state = std::make_unique<PluginState>();
    state->formatVersion = 7;
    state->program = *makeMarkedProgram();
    const Bytes before = serialised (state->program);
    for (const auto& c : cases)
    {
        EXPECT_FALSE (upgradePluginState (c.block.data(), c.block.size(), *state)) << c.what;
        EXPECT_EQ (state->formatVersion, 7u) << c.what;
        EXPECT_EQ (serialised (state->program), before) << c.what;
    }
}

} // namespace
} // namespace tw
