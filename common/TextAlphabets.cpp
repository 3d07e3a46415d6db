#include "common/TextAlphabets.h"

#include <cstdint>

namespace tw
{

namespace
{
// The 6-bit value of a character, by comparisons rather than a reverse table; the first rule
// that matches wins. Characters outside the alphabet are not refused: they take the value of
// their range ("+", "/" and everything else below "0" give 62, "=" gives 65, "[" gives 26).
constexpr uint8_t base64UrlValue (uint8_t c) noexcept
{
    if (c >= 'a')
        return static_cast<uint8_t> (c - 71);
    if (c == '_')
        return 63;
    if (c >= 'A')
        return static_cast<uint8_t> (c - 65);
    if (c >= '0')
        return static_cast<uint8_t> (c + 4);
    return 62;
}

static_assert (base64UrlValue ('A') == 0 && base64UrlValue ('Z') == 25);
static_assert (base64UrlValue ('a') == 26 && base64UrlValue ('z') == 51);
static_assert (base64UrlValue ('0') == 52 && base64UrlValue ('9') == 61);
static_assert (base64UrlValue ('-') == 62 && base64UrlValue ('_') == 63);

// The three bytes of a group of four 6-bit values, each cut to its low 8 bits. The third is an
// addition, which differs from an OR only for values outside 0..63.
constexpr uint8_t firstByte (uint32_t a, uint32_t b) noexcept
{
    return static_cast<uint8_t> ((a << 2) | ((b >> 4) & 3u));
}

constexpr uint8_t secondByte (uint32_t b, uint32_t c) noexcept
{
    return static_cast<uint8_t> ((b << 4) | ((c >> 2) & 15u));
}

constexpr uint8_t thirdByte (uint32_t c, uint32_t d) noexcept
{
    return static_cast<uint8_t> ((c << 6) + d);
}
} // namespace

juce::String base64UrlEncode (const void* data, size_t numBytes)
{
    if (numBytes == 0)
        return {};

    jassert (data != nullptr);
    const auto* in = static_cast<const uint8_t*> (data);

    std::string out;
    out.reserve ((numBytes / 3) * 4 + 3);

    auto put = [&out] (uint32_t sixBits) { out.push_back (kBase64UrlAlphabet[sixBits & 63u]); };

    size_t i = 0;
    for (; i + 3 <= numBytes; i += 3)
    {
        const uint32_t group = (uint32_t (in[i]) << 16) | (uint32_t (in[i + 1]) << 8) | uint32_t (in[i + 2]);
        put (group >> 18);
        put (group >> 12);
        put (group >> 6);
        put (group);
    }

    const size_t remaining = numBytes - i;
    if (remaining == 1)
    {
        const uint32_t group = uint32_t (in[i]) << 16;
        put (group >> 18);
        put (group >> 12);
    }
    else if (remaining == 2)
    {
        const uint32_t group = (uint32_t (in[i]) << 16) | (uint32_t (in[i + 1]) << 8);
        put (group >> 18);
        put (group >> 12);
        put (group >> 6);
    }

    return juce::String (out.data(), out.size());
}

juce::String base64UrlEncode (const juce::MemoryBlock& bytes)
{
    return base64UrlEncode (bytes.getData(), bytes.getSize());
}

juce::MemoryBlock base64UrlDecode (const char* text, size_t numChars)
{
    const size_t fullGroups = numChars / 4;
    const size_t tail = numChars % 4;
    // A leftover single character carries fewer than 8 bits and is ignored.
    const size_t tailBytes = tail >= 2 ? tail - 1 : 0;

    juce::MemoryBlock result (fullGroups * 3 + tailBytes, false);
    if (result.isEmpty())
        return result;

    jassert (text != nullptr);
    const auto* in = reinterpret_cast<const uint8_t*> (text);
    auto* out = static_cast<uint8_t*> (result.getData());

    for (size_t g = 0; g < fullGroups; ++g, in += 4, out += 3)
    {
        const uint32_t a = base64UrlValue (in[0]);
        const uint32_t b = base64UrlValue (in[1]);
        const uint32_t c = base64UrlValue (in[2]);
        const uint32_t d = base64UrlValue (in[3]);
        out[0] = firstByte (a, b);
        out[1] = secondByte (b, c);
        out[2] = thirdByte (c, d);
    }

    if (tailBytes >= 1)
    {
        const uint32_t a = base64UrlValue (in[0]);
        const uint32_t b = base64UrlValue (in[1]);
        out[0] = firstByte (a, b);
        if (tailBytes == 2)
            out[1] = secondByte (b, base64UrlValue (in[2]));
    }

    return result;
}

juce::MemoryBlock base64UrlDecode (const juce::String& text)
{
    return base64UrlDecode (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

} // namespace tw
