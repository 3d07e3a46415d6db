/*
 * Serialises programs and plug-in states as fixed-size little-endian blocks, and parses them back.
 * putProgram and getProgram share one layout: a version word, 24 name bytes, one 32-bit word per
 * parameter, then the link masks. The read and upgrade functions check the version and exact size
 * before decoding. The upgrade functions decode into a heap image and copy it over the destination
 * only on success. Version-0 blocks are rebuilt into the version-1 slot layout by convertVersion0.
 */
#include "core/state/ProgramState.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace tw
{

namespace
{
// Little-endian: 0x01020304 is written as 04 03 02 01, and the pointer moves past the four bytes.
void putU32 (uint8_t*& p, uint32_t v) noexcept
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
    p += 4;
}

uint32_t getU32 (const uint8_t*& p) noexcept
{
    const uint32_t v =
        (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
    p += 4;
    return v;
}

void putProgram (uint8_t*& p, const ProgramState& program) noexcept
{
    putU32 (p, program.version);
    std::memcpy (p, program.name, kProgramNameBytes);
    p += kProgramNameBytes;
    for (int i = 0; i < kNumParameters; ++i)
    {
        // The float's raw bits are written unchanged; a non-finite value is stored as it is and
        // only turned to 0 when read back.
        uint32_t bits;
        const float v = program.valueAt (i);
        std::memcpy (&bits, &v, 4);
        putU32 (p, bits);
    }
    for (auto mask : program.linkMasks)
        putU32 (p, mask);
}

// The pointer is taken by value, so the caller's pointer does not advance.
uint32_t peekU32 (const uint8_t* p) noexcept
{
    return getU32 (p);
}

float getFiniteFloat (const uint8_t*& p) noexcept
{
    const uint32_t bits = getU32 (p);
    float v;
    std::memcpy (&v, &bits, 4);
    return std::isfinite (v) ? v : 0.0f;
}

void getProgram (const uint8_t*& p, ProgramState& program) noexcept
{
    program.version = getU32 (p);
    std::memcpy (program.name, p, kProgramNameBytes);
    p += kProgramNameBytes;
    for (int i = 0; i < kNumParameters; ++i)
        program.setValueAt (i, getFiniteFloat (p));
    for (int u = 0; u < kNumLfoLinkMasks; ++u)
        program.linkMasks[u] = getU32 (p) & 0xFFFFFu & ~(1u << u);
}

// Version 0 kept each slot in 24 places (LFO 1, LFO 2 and the follower, 8 each, the last four of
// each unused) and all sub-modulations in a block of their own from 428 on (64 per slot). Version 1
// gives every slot 88 places with each LFO's sub-modulations beside it. Places of version 0 that
// were never used (300..427, 1068..1195 and the unused four of each group) are dropped.
void convertVersion0 (const uint8_t* block, ProgramState& program) noexcept
{
    // The values follow the 4-byte version and the 24 name bytes, at offset 28.
    constexpr size_t kValuesOffset = 4 + kProgramNameBytes;
    auto oldValue = [block] (int index)
    {
        const uint8_t* p = block + kValuesOffset + 4 * (size_t)index;
        return getFiniteFloat (p);
    };
    auto copyRange = [&] (int to, int from, int count)
    {
        for (int i = 0; i < count; ++i)
            program.setValueAt (to + i, oldValue (from + i));
    };

    program.version = 1;
    std::memset (program.name, 0, sizeof (program.name));
    // Bytes are copied up to the first zero; the rest of the name stays zeroed.
    for (int i = 0; i < kProgramNameBytes && block[4 + i] != 0; ++i)
        program.name[i] = (char)block[4 + i];

    // Everything starts at 0, so places that version 0 has no source for keep 0. These are offsets
    // 4 to 7, 44 to 47 and 84 to 87 of each slot.
    for (int i = 0; i < kNumParameters; ++i)
        program.setValueAt (i, 0.0f);
    copyRange (0, 0, ParameterIndices::firstSlot);
    for (int k = 0; k < kNumModulationSlots; ++k)
    {
        const int newBase = ParameterIndices::firstSlot + ParameterIndices::slotStride * k;
        // For example, slot 2 reads its LFOs and follower from 108 and its sub-modulations from
        // 556.
        const int oldBase = 60 + 24 * k;
        const int oldSubBase = 428 + 64 * k;
        copyRange (newBase + 0, oldBase + 0, 4);     // LFO 1
        copyRange (newBase + 8, oldSubBase + 0, 32); // LFO 1's sub-modulations
        copyRange (newBase + 40, oldBase + 8, 4);    // LFO 2
        copyRange (newBase + 48, oldSubBase + 32, 32);
        copyRange (newBase + 80, oldBase + 16, 4); // slot follower
    }
    // Everything from visibleModulation to the end keeps the same index in both versions.
    copyRange (ParameterIndices::visibleModulation, ParameterIndices::visibleModulation,
               kNumParameters - ParameterIndices::visibleModulation);
    std::memset (program.linkMasks, 0, sizeof (program.linkMasks));
}
} // namespace

juce::String ProgramState::getName() const
{
    size_t length = 0;
    while (length < (size_t)kProgramNameBytes && name[length] != 0)
        ++length;
    return juce::String::fromUTF8 (name, (int)length);
}

void ProgramState::setName (const juce::String& newName)
{
    std::memset (name, 0, sizeof (name));
    const char* utf8 = newName.toRawUTF8();
    const size_t total = std::strlen (utf8);
    // All 24 bytes hold the name: a name of exactly 24 bytes has no terminating zero, which
    // getName allows for.
    size_t length = total < (size_t)kProgramNameBytes ? total : (size_t)kProgramNameBytes;
    // Step back over continuation bytes so no character is cut in half.
    if (length < total)
        while (length > 0 && ((uint8_t)utf8[length] & 0xC0) == 0x80)
            --length;
    std::memcpy (name, utf8, length);
}

void writeProgramState (const ProgramState& program, juce::MemoryBlock& out)
{
    // No clearing is needed: putProgram writes every one of the kProgramStateBytes bytes.
    out.setSize (kProgramStateBytes, false);
    auto* p = static_cast<uint8_t*> (out.getData());
    putProgram (p, program);
}

void writePluginState (const PluginState& state, juce::MemoryBlock& out)
{
    out.setSize (kPluginStateBytes, false);
    auto* p = static_cast<uint8_t*> (out.getData());
    putU32 (p, state.formatVersion);
    putProgram (p, state.program);
}

bool readProgramState (const void* data, size_t size, ProgramState& out)
{
    if (data == nullptr || size != kProgramStateBytes)
        return false;
    const auto* p = static_cast<const uint8_t*> (data);
    // The version is checked through a copy of the pointer, so getProgram still reads the block
    // from its first byte.
    const uint8_t* versionPointer = p;
    if (getU32 (versionPointer) != 1)
        return false;
    getProgram (p, out);
    return true;
}

bool readPluginState (const void* data, size_t size, PluginState& out)
{
    if (data == nullptr || size != kPluginStateBytes)
        return false;
    const auto* p = static_cast<const uint8_t*> (data);
    if (getU32 (p) != 1)
        return false;
    // The program is decoded into a separate heap image, so `out` is left unchanged when the inner
    // read refuses the block.
    auto program = std::make_unique<ProgramState>();
    if (!readProgramState (p, kProgramStateBytes, *program))
        return false;
    out.formatVersion = 1;
    copyProgramState (*program, out.program);
    return true;
}

void copyProgramState (const ProgramState& from, ProgramState& to) noexcept
{
    // A self-copy is skipped.
    if (&from == &to)
        return;
    to.version = from.version;
    std::memcpy (to.name, from.name, kProgramNameBytes);
    for (int i = 0; i < kNumParameters; ++i)
        to.setValueAt (i, from.valueAt (i));
    std::memcpy (to.linkMasks, from.linkMasks, sizeof (from.linkMasks));
}

bool upgradeProgramState (const void* source, size_t size, ProgramState& destination)
{
    if (source == nullptr || size < 4)
        return false;
    const auto* block = static_cast<const uint8_t*> (source);
    const uint32_t version = peekU32 (block);

    // Decode into a separate image so a refused block leaves the destination as it was.
    auto image = std::make_unique<ProgramState>();
    // Each known version must come with exactly its own size; any other combination is refused.
    if (version == 1 && size == kProgramStateBytes)
    {
        const uint8_t* p = block;
        getProgram (p, *image);
    }
    else if (version == 0 && size == kProgramStateV0Bytes)
    {
        convertVersion0 (block, *image);
    }
    else
    {
        return false;
    }
    copyProgramState (*image, destination);
    return true;
}

bool upgradePluginState (const void* source, size_t size, PluginState& destination)
{
    if (source == nullptr || size < 4)
        return false;
    const auto* block = static_cast<const uint8_t*> (source);
    const uint32_t formatVersion = peekU32 (block);

    // Format 1 always carries a program of version 1; only format 0 may carry an older one.
    if (formatVersion == 1 && size != kPluginStateBytes)
        return false;
    if (formatVersion != 0 && formatVersion != 1)
        return false;

    auto image = std::make_unique<ProgramState>();
    // The format word is skipped. Format 0 then passes either program size on, and format 1 has
    // already been limited to a version-1 size.
    if (!upgradeProgramState (block + 4, size - 4, *image))
        return false;
    destination.formatVersion = 1;
    copyProgramState (*image, destination.program);
    return true;
}

} // namespace tw
