/*
 * Converts programs and plug-in states to fixed-size little-endian blocks and reads them back.
 * putProgram and getProgram move a cursor through the fields in one order: version, name, each
 * parameter value as its float bits, then the link masks. The write functions size the block
 * before writing, so the cursor always stays inside it. readPluginState checks the outer version
 * and passes the inner block to readProgramState, then copies the result field by field into
 * `out`.
 */
#include "core/ProgramState.h"

#include <cmath>
#include <cstring>

namespace tw
{

namespace
{
void putU32 (uint8_t*& p, uint32_t v) noexcept
{
    // Lowest byte first, so the block is the same on any host; 0x30302 is written as 02 03 03 00.
    p[0] = (uint8_t) v;
    p[1] = (uint8_t) (v >> 8);
    p[2] = (uint8_t) (v >> 16);
    p[3] = (uint8_t) (v >> 24);
    p += 4;
}

uint32_t getU32 (const uint8_t*& p) noexcept
{
    const uint32_t v = (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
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
        uint32_t bits;
        const float v = program.valueAt (i);
        std::memcpy (&bits, &v, 4);
        putU32 (p, bits);
    }
    for (auto mask : program.linkMasks)
        putU32 (p, mask);
}

void getProgram (const uint8_t*& p, ProgramState& program) noexcept
{
    program.version = getU32 (p);
    std::memcpy (program.name, p, kProgramNameBytes);
    p += kProgramNameBytes;
    for (int i = 0; i < kNumParameters; ++i)
    {
        const uint32_t bits = getU32 (p);
        float v;
        std::memcpy (&v, &bits, 4);
        // A NaN or infinity in the block is stored as 0, so no non-finite value reaches a
        // parameter.
        program.setValueAt (i, std::isfinite (v) ? v : 0.0f);
    }
    for (int u = 0; u < kNumLfoLinkMasks; ++u)
        program.linkMasks[u] = getU32 (p) & 0xFFFFFu & ~(1u << u);
}
} // namespace

juce::String ProgramState::getName() const
{
    size_t length = 0;
    // The scan stops after 24 bytes, so a name that fills the field with no zero byte is still
    // read within bounds.
    while (length < (size_t) kProgramNameBytes && name[length] != 0)
        ++length;
    return juce::String::fromUTF8 (name, (int) length);
}

void ProgramState::setName (const juce::String& newName)
{
    std::memset (name, 0, sizeof (name));
    const char* utf8 = newName.toRawUTF8();
    const size_t total = std::strlen (utf8);
    // A 30-byte name is cut to 23 bytes. If byte 23 is a continuation byte (10xxxxxx), the cut
    // falls inside a character, so the loop steps back to that character's lead byte and drops the
    // character whole.
    size_t length = total < (size_t) kProgramNameBytes - 1 ? total : (size_t) kProgramNameBytes - 1;
    // Step back over continuation bytes so no character is cut in half.
    if (length < total)
        while (length > 0 && ((uint8_t) utf8[length] & 0xC0) == 0x80)
            --length;
    std::memcpy (name, utf8, length);
}

void writeProgramState (const ProgramState& program, juce::MemoryBlock& out)
{
    // Every byte is written by putProgram, so the block need not be cleared first.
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
    const uint8_t* versionPointer = p;
    // The version is checked through a separate cursor, so getProgram reads it again into
    // program.version.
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
    ProgramState program;
    // Reads into a local, so a refused inner block leaves `out` unchanged.
    if (! readProgramState (p, kProgramStateBytes, program))
        return false;
    out.formatVersion = 1;
    out.program.version = program.version;
    std::memcpy (out.program.name, program.name, kProgramNameBytes);
    // Goes through setValueAt so each value is stored as one whole word for threads reading `out`.
    for (int i = 0; i < kNumParameters; ++i)
        out.program.setValueAt (i, program.valueAt (i));
    std::memcpy (out.program.linkMasks, program.linkMasks, sizeof (program.linkMasks));
    return true;
}

} // namespace tw
