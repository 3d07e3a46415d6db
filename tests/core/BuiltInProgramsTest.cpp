/*
 * Checks the two built-in state images, "Panning Sweeper" and "Init". The images are read through
 * helpers that decode little-endian words at fixed offsets: the format word at 0, the version at
 * 4, a 24-byte name at 8 and float values from byte 32. Each image must have the right size and
 * header, zero link words, and must come back byte for byte after upgradePluginState and
 * writePluginState. Every value of "Init" is compared with tables typed here, and "Panning
 * Sweeper" with "Init" plus its listed differences. Finally the default preset hash must be the
 * MD5 of the base64url text of the start preset's bytes.
 */
#include "core/state/BuiltInPrograms.h"
#include "common/ProductConstants.h"
#include "common/TextAlphabets.h"
#include "nodes/ParameterLayout.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace tw
{
namespace
{

// Reads four bytes as a little-endian word, lowest byte first: bytes 01 00 00 00 give 1. It does
// no bounds check, so offset + 3 must lie inside the image.
uint32_t wordAt (const PluginStateImage& image, size_t offset)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= (uint32_t)image[offset + (size_t)i] << (8 * i);
    return v;
}

float valueAt (const PluginStateImage& image, int index)
{
    // The values begin after the 4-byte format word and the 28 bytes of version word and name, at
    // byte 32. Index i is read from byte 32 + 4 * i.
    const uint32_t bits = wordAt (image, 4 + 28 + 4 * (size_t)index);
    float v;
    // memcpy moves the raw bits into a float without breaking the aliasing rules.
    std::memcpy (&v, &bits, 4);
    return v;
}

std::string nameOf (const PluginStateImage& image)
{
    const char* name = reinterpret_cast<const char*> (image.data() + 8);
    // strnlen stops at the first zero byte or at 24, so a name filling all 24 bytes with no
    // terminator is still read within bounds.
    return std::string (name, strnlen (name, 24));
}

bool isReserved (int index)
{
    return parameterLayoutEntry (index, 1).kind == ParameterKind::Reserved;
}

// ---- both images --------------------------------------------------------------------------------

TEST (BuiltInPrograms, ImagesAreFormatOneVersionOneWithoutLinks)
{
    const std::pair<const PluginStateImage*, const char*> images[] = {{&kStartPluginState, "Panning Sweeper"},
                                                                      {&kInitPluginState, "Init"}};
    for (const auto& [image, name] : images)
    {
        // The image size must be 33732 bytes.
        EXPECT_EQ (image->size(), 33732u);
        EXPECT_EQ (wordAt (*image, 0), 1u) << name;
        EXPECT_EQ (wordAt (*image, 4), 1u) << name;
        EXPECT_EQ (nameOf (*image), name);
        // The 20 link words start at byte 4 + 33648 = 33652 and end at 33652 + 80 = 33732, the
        // image's last byte.
        for (int u = 0; u < 20; ++u)
            EXPECT_EQ (wordAt (*image, 4 + 33648 + 4 * (size_t)u), 0u) << name << " link " << u;

        // Loading an image through the checked path gives back the same bytes.
        PluginState state;
        // A failed upgrade stops the checks for this image only, since the remaining lines need
        // the loaded state.
        ASSERT_TRUE (upgradePluginState (image->data(), image->size(), state)) << name;
        juce::MemoryBlock written;
        writePluginState (state, written);
        // Only the first image->size() bytes of the written block are compared.
        EXPECT_EQ (std::memcmp (written.getData(), image->data(), image->size()), 0) << name;
    }

    // The write functions must also reproduce the constant images exactly. MemoryBlock equality
    // compares the size as well as the bytes.
    juce::MemoryBlock start, init;
    writeStartPluginState (start);
    writeInitPluginState (init);
    EXPECT_EQ (start, juce::MemoryBlock (kStartPluginState.data(), kStartPluginState.size()));
    EXPECT_EQ (init, juce::MemoryBlock (kInitPluginState.data(), kInitPluginState.size()));
}

// The values of "Init", written out from its table rather than taken from the layout's code.
std::map<int, float> initTopLevel()
{
    std::map<int, float> v;
    for (int f = 0; f < 2; ++f)
    {
        // Each filter's values form a block of 16 starting at 4 + 16 * f, so filter two's cutoff
        // is at index 21.
        const int base = 4 + 16 * f;
        v[base + 0] = 0.0f;   // Type
        v[base + 1] = 0.5f;   // Cutoff
        v[base + 2] = 0.15f;  // Resonance
        v[base + 3] = 0.5f;   // Drive
        v[base + 4] = 0.5f;   // Res. Dist.
        v[base + 7] = 0.0f;   // Clipping
        v[base + 12] = 0.5f;  // Pan
        v[base + 13] = 0.25f; // Volume
    }
    v[36] = 0.0f; // Filter Routing: serial
    v[37] = 0.0f; // Filter Linked
    v[41] = 0.5f; // Master Pan
    v[42] = 0.5f; // Master Volume
    v[43] = 1.0f; // Mix
    for (int i = 56; i < 60; ++i)
        v[i] = 0.0f; // MIDI input
    v[1196] = 0.0f;  // Visible Modulation
    return v;
}

// Slot settings of "Init", by offset within a slot.
float initSlotValue (int slot, int offset)
{
    const float loop10 = 10.0f / 18.0f;
    // Treats a slot as 88 values: two LFOs of 40 values at offsets 0 and 40, then the slot
    // follower at 80 to 87. Inside an LFO, offsets 0 to 3 hold the main settings and 4 to 7 are
    // zero, followed by two 16-value sub-modulation blocks at 8 and 24. In each block, values 0 to
    // 3 belong to the sub-LFO and 8 to 11 to the sub-follower. For example, offset 50 gives
    // lfoOffset 10, kind 0 and sub 2, which yields loop10.
    const int lfoOffset = offset % 40;
    if (offset >= 80)
    {
        const float follower[4] = {0.5f, 0.5f, 0.1f, 0.5f};
        if (offset >= 84)
            return 0.0f;
        // Offset 83 of slot 8 is index 60 + 88 * 8 + 83 = 847. It is the only follower value that
        // differs from the rest.
        if (slot == 8 && offset == 83)
            return 0.495f; // "41.2 Decay"
        return follower[offset - 80];
    }
    if (lfoOffset < 4)
    {
        const float lfo[4] = {0.75f, 0.0f, loop10, 0.5f};
        return lfo[lfoOffset];
    }
    if (lfoOffset < 8)
        return 0.0f;
    const int kind = (lfoOffset - 8) / 16;
    const int sub = (lfoOffset - 8) % 16;
    const float subLfo[2][4] = {{0.5f, 0.0f, loop10, 0.5f}, {0.75f, 0.0f, loop10, 0.0f}};
    const float subFollower[2][4] = {{0.0f, 0.5f, 0.1f, 0.5f}, {0.5f, 0.5f, 0.1f, 0.5f}};
    if (sub < 4)
        return subLfo[kind][sub];
    if (sub >= 8 && sub < 12)
        return subFollower[kind][sub - 8];
    return 0.0f;
}

float expectedInitValue (int index)
{
    // Lookup order: the top-level map first, then the four reserved places held at 0.5, then the
    // ten slots of 88 values covering indices 60 to 939, and finally zero.
    static const auto topLevel = initTopLevel();
    if (auto it = topLevel.find (index); it != topLevel.end())
        return it->second;
    if (index == 9 || index == 10 || index == 25 || index == 26)
        return 0.5f;
    if (index >= 60 && index < 940)
        return initSlotValue ((index - 60) / 88, (index - 60) % 88);
    return 0.0f; // reserved places and every wave point
}

TEST (BuiltInPrograms, InitHoldsItsTableValues)
{
    for (int i = 0; i < kNumParameters; ++i)
        ASSERT_EQ (valueAt (kInitPluginState, i), expectedInitValue (i)) << "index " << i;

    // Spot checks against the layout: every LFO's Intensity 0.75, reserved places 0 but four.
    for (int lfo = 0; lfo < kNumLfos; ++lfo)
        EXPECT_EQ (valueAt (kInitPluginState, lfoSettingIndex (lfo / 2, lfo % 2, LfoSetting::Intensity)),
                   0.75f);
    // Confirms the reserved places through the layout itself rather than the typed table. Indices
    // 9, 10, 25 and 26 are left out because "Init" holds them at 0.5.
    for (int i = 0; i < kNumParameters; ++i)
    {
        if (isReserved (i) && i != 9 && i != 10 && i != 25 && i != 26)
        {
            ASSERT_EQ (valueAt (kInitPluginState, i), 0.0f) << "reserved index " << i;
        }
    }
}

// "Panning Sweeper" as its differences from "Init".
std::map<int, float> startDifferences()
{
    std::map<int, float> d;
    d[4] = 11.0f / 19.0f; // Filter 1 Type, step 11
    d[20] = 12.0f / 19.0f;
    d[5] = 0.62f;
    d[21] = 0.475f;
    d[6] = 0.405f;
    d[22] = 0.41f;
    d[7] = d[23] = 0.55f;
    d[17] = d[33] = 0.35f;
    d[36] = 1.0f; // parallel

    for (int slot = 0; slot < 10; ++slot)
    {
        for (int lfo = 0; lfo < 2; ++lfo)
            for (int kind = 0; kind < 2; ++kind)
                d[60 + 88 * slot + 40 * lfo + 8 + 16 * kind + 10] =
                    0.0f; // every sub-modulation follower's Hold
        if (slot != 0 && slot != 4)
            d[60 + 88 * slot + 82] = 0.0f; // slot follower's Hold
    }
    const float lfos[4][5] = {
        // first index, Intensity, Speed Type, Loop Length, Speed
        {60, 0.625f, 1.0f / 7.0f, 10.0f / 18.0f, 0.23f},
        {412, 0.625f, 1.0f / 7.0f, 10.0f / 18.0f, 0.23f},
        {236, 0.95f, 0.0f, 12.0f / 18.0f, 0.28f},
        {588, 0.05f, 0.0f, 12.0f / 18.0f, 0.28f},
    };
    // Each row's four values are written to its first index and the three indices after it. 60,
    // 236, 412 and 588 are offset 0 of slots 0, 2, 4 and 6 (60 + 88 * slot). The cast is exact
    // because the indices are stored as whole floats.
    for (const auto& lfo : lfos)
        for (int i = 0; i < 4; ++i)
            d[(int)lfo[0] + i] = lfo[1 + i];

    // Points 1 to 4 of waves 0, 12, 24 and 36: index 1205 + 60 * wave + 3 * point + field.
    const float points[4][3] = {
        {0.0f, 0.5f, 1.0f}, {0.25f, 1.0f, 0.25f}, {0.5f, 0.5f, 1.0f}, {0.75f, 0.0f, 0.25f}};
    // Wave 12, point 0, field 0 lands at 1205 + 720 = 1925.
    for (int wave : {0, 12, 24, 36})
        for (int p = 0; p < 4; ++p)
            for (int field = 0; field < 3; ++field)
                d[1205 + 60 * wave + 3 * p + field] = points[p][field];
    return d;
}

TEST (BuiltInPrograms, PanningSweeperDiffersFromInitOnlyWhereItsTableSays)
{
    const auto differences = startDifferences();
    for (int i = 0; i < kNumParameters; ++i)
    {
        const auto it = differences.find (i);
        // Any index missing from the difference map must still hold its "Init" value, so extra
        // changes in the start image fail as well.
        const float expected = it != differences.end() ? it->second : expectedInitValue (i);
        ASSERT_EQ (valueAt (kStartPluginState, i), expected) << "index " << i;
    }
    EXPECT_EQ (valueAt (kStartPluginState, 60 + 88 * 8 + 83), 0.495f); // "41.2 Decay" as in Init
    EXPECT_EQ (valueAt (kStartPluginState, 60 + 88 * 0 + 82), 0.1f);   // "5.2 Hold" kept
    EXPECT_EQ (valueAt (kStartPluginState, 60 + 88 * 4 + 82), 0.1f);   // "21.2 Hold" kept
}

// ---- the start preset's hash --------------------------------------------------------------------

TEST (BuiltInPrograms, DefaultPresetHashIsTheHashOfTheStartPresetBytes)
{
    // The preset file of the start program: its program block with the name emptied.
    juce::MemoryBlock preset (kStartPluginState.data() + 4, 33728);
    // The preset is the image minus its first 4-byte word. The name therefore moves from image
    // byte 8 to byte 4, and those 24 bytes are zeroed.
    std::memset (static_cast<char*> (preset.getData()) + 4, 0, 24);
    EXPECT_EQ (startPresetBytes(), preset);

    const juce::String text = base64UrlEncode (preset);
    // The 11242 whole groups give 44968 characters, and the last 2 bytes add 3 characters with no
    // padding, for 44971 in all.
    EXPECT_EQ (text.length(), (33728 / 3) * 4 + 3); // 33728 = 3 * 11242 + 2
    // The hash is taken over the UTF-8 bytes of the base64url text, not over the raw preset bytes.
    const juce::String md5Hex = juce::MD5 (text.toRawUTF8(), text.getNumBytesAsUTF8()).toHexString();
    EXPECT_EQ (kDefaultPresetHash, md5Hex);
    EXPECT_EQ (kDefaultPresetHash.length(), 32);
    EXPECT_TRUE (kDefaultPresetHash.containsOnly ("0123456789abcdef"));
}

} // namespace
} // namespace tw
