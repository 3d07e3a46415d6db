#include "common/TextAlphabets.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

namespace tw
{
namespace
{

int countDistinct (const juce::String& s)
{
    std::set<juce::juce_wchar> chars;
    for (auto c : s)
        chars.insert (c);
    return static_cast<int> (chars.size());
}

TEST (TextAlphabets, HaveTheirWrittenSizesWithoutRepeats)
{
    EXPECT_EQ (kPresetNameCharacters.length(), 66);
    EXPECT_EQ (kProfileTeaserCharacters.length(), 77);
    EXPECT_EQ (kProfileLinkCharacters.length(), 67);
    EXPECT_EQ (kBase64UrlAlphabet.size(), 64u);

    EXPECT_EQ (countDistinct (kPresetNameCharacters), 66);
    EXPECT_EQ (countDistinct (kProfileTeaserCharacters), 77);
    EXPECT_EQ (countDistinct (kProfileLinkCharacters), 67);
    EXPECT_EQ (countDistinct (juce::String (kBase64UrlAlphabet.data(), kBase64UrlAlphabet.size())), 64);

    EXPECT_EQ (kPresetNameMaxLength, 24);
    EXPECT_EQ (kProfileTeaserMaxLength, 160);
    EXPECT_EQ (kProfileLinkMaxLength, 40);
    EXPECT_EQ (&kProfileFieldCharacters.teaser, &kProfileTeaserCharacters);
    EXPECT_EQ (&kProfileFieldCharacters.link, &kProfileLinkCharacters);
}

TEST (TextAlphabets, AdmitExactlyTheWrittenCharacters)
{
    const juce::String letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const juce::String digits = "0123456789";

    struct Case
    {
        const juce::String& alphabet;
        juce::String admitted;
        juce::String refused;
    };
    const Case cases[] = {
        // Preset names hold no quote: database statements rely on it.
        {kPresetNameCharacters, letters + digits + " ()-", "'\"_:#./\\\n\r,;!?"},
        {kProfileTeaserCharacters, letters + digits + " ()-_\n\r,;.:/!'\"", "#?&=\\<>%@\t"},
        {kProfileLinkCharacters, letters + digits + " -_./", ":?()'\"#&=\n\r,;!"},
    };

    for (const auto& c : cases)
    {
        for (auto ch : c.admitted)
            EXPECT_TRUE (c.alphabet.containsChar (ch)) << "missing " << int (ch);
        for (auto ch : c.refused)
            EXPECT_FALSE (c.alphabet.containsChar (ch)) << "unexpected " << int (ch);
        EXPECT_EQ (c.admitted.length(), c.alphabet.length());
    }

    // The one alphabet whose order carries meaning: the encoder indexes it by value.
    EXPECT_EQ (kBase64UrlAlphabet.substr (0, 26), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ (kBase64UrlAlphabet.substr (26, 26), "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ (kBase64UrlAlphabet.substr (52), "0123456789-_");
}

std::vector<uint8_t> bytesOf (const juce::MemoryBlock& block)
{
    const auto* p = static_cast<const uint8_t*> (block.getData());
    return {p, p + block.getSize()};
}

// Reference encoder: standard base64 from the framework, then made URL-safe and unpadded.
juce::String referenceEncode (const std::vector<uint8_t>& bytes)
{
    const auto standard = juce::Base64::toBase64 (bytes.data(), bytes.size());
    return standard.replaceCharacter ('+', '-').replaceCharacter ('/', '_').trimCharactersAtEnd ("=");
}

TEST (Base64Url, RoundTripsArbitraryBytesOfEveryLengthUpTo64)
{
    std::mt19937 rng (20240611);
    std::uniform_int_distribution<int> byte (0, 255);

    for (size_t length = 0; length <= 64; ++length)
    {
        for (int trial = 0; trial < 8; ++trial)
        {
            std::vector<uint8_t> bytes (length);
            for (auto& b : bytes)
                b = static_cast<uint8_t> (byte (rng));
            // Make the extreme values appear at every position over the trials.
            if (trial == 0)
                std::fill (bytes.begin(), bytes.end(), uint8_t (0xFF));
            if (trial == 1)
                std::fill (bytes.begin(), bytes.end(), uint8_t (0x00));

            SCOPED_TRACE (testing::Message() << "length " << length << " trial " << trial);
            const auto text = base64UrlEncode (bytes.data(), bytes.size());

            const size_t expectedChars = (length / 3) * 4 + (length % 3 == 0 ? 0 : length % 3 + 1);
            ASSERT_EQ (static_cast<size_t> (text.length()), expectedChars);
            EXPECT_FALSE (text.containsAnyOf ("=+/"));
            EXPECT_EQ (text, referenceEncode (bytes));

            EXPECT_EQ (bytesOf (base64UrlDecode (text)), bytes);
        }
    }
}

TEST (Base64Url, EncodesTheRfcTestVectors)
{
    // RFC 4648 section 10, without padding, and a block that uses "-" and "_".
    const std::pair<std::string, const char*> vectors[] = {
        {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},          {"foo", "Zm9v"},
        {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "-_-_"},
    };
    for (const auto& [bytes, text] : vectors)
    {
        EXPECT_EQ (base64UrlEncode (bytes.data(), bytes.size()), juce::String (text));
        const auto decoded = base64UrlDecode (juce::String (text));
        EXPECT_EQ (std::string (static_cast<const char*> (decoded.getData()), decoded.getSize()), bytes);
    }
}

TEST (Base64Url, StandardAlphabetCharactersDecodeAsSixtyTwo)
{
    // "AA" + c + "A": the third byte is (value(c) << 6) + 0 cut to 8 bits, the second carries
    // value(c) >> 2 in its low nibble; so the group shows value(c) exactly for values below 64.
    for (const char* c : {"+", "/", "-", "*", " "})
    {
        const auto bytes = bytesOf (base64UrlDecode (juce::String ("AA") + c + "A"));
        ASSERT_EQ (bytes.size(), 3u);
        EXPECT_EQ (bytes[1], 62 >> 2) << c;
        EXPECT_EQ (bytes[2], uint8_t ((62 << 6) & 0xFF)) << c;
    }

    // Both standard-alphabet characters decode like "-": "////" is not "____" (63) here.
    const std::vector<uint8_t> bytes{0xFB, 0xEF, 0xBE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ (juce::Base64::toBase64 (bytes.data(), bytes.size()), "++++////");
    const auto decoded = bytesOf (base64UrlDecode (juce::String ("++++////")));
    const auto twin = bytesOf (base64UrlDecode (juce::String ("--------")));
    EXPECT_EQ (decoded, twin);
    EXPECT_EQ (decoded, (std::vector<uint8_t>{0xFB, 0xEF, 0xBE, 0xFB, 0xEF, 0xBE}));
}

TEST (Base64Url, OutOfAlphabetCharactersUseTheirRangeValue)
{
    // No character is refused. "=" lies in the digit range (value 65), "[" and the grave accent
    // in the upper-case range (26 and 31); the fourth character enters the third byte by addition.
    struct Case
    {
        const char* text;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"A=AA", {0x00, 0x10, 0x00}}, // 65 << 4 cut to 8 bits; (65 >> 4) & 3 is 0
        {"AAA=", {0x00, 0x00, 0x41}}, // 65 as the fourth value
        {"AAB=", {0x00, 0x00, 0x81}}, // 64 + 65: an OR would give 0x41
        {"AA[A", {0x00, 0x06, 0x80}}, // 26
        {"AA`A", {0x00, 0x07, 0xC0}}, // 31
        {"AA/_", {0x00, 0x0F, 0xBF}}, // 62, then "_" 63
        {"zz==", {0xCF, 0x30, 0x81}}, // 51, 51, 65, 65
    };
    for (const auto& c : cases)
        EXPECT_EQ (bytesOf (base64UrlDecode (juce::String (c.text))), c.bytes) << c.text;

    // Bytes above 127 (here the UTF-8 of an accented letter) fall in the lower-case range:
    // 0xC3 - 71 = 124 and 0xA9 - 71 = 98, then "A" 0 and "B" 1.
    const auto accented = base64UrlDecode (juce::String::fromUTF8 ("\xc3\xa9"
                                                                   "AB"));
    EXPECT_EQ (bytesOf (accented), (std::vector<uint8_t>{0xF2, 0x20, 0x01}));
}

TEST (Base64Url, FinalSingleCharacterIsIgnored)
{
    // Whole groups plus one character: the character carries no whole byte.
    const std::vector<uint8_t> bytes{1, 2, 3, 0xFD, 0xFE, 0xFF, 7, 8, 9};
    for (size_t length = 0; length <= bytes.size(); length += 3)
    {
        const std::vector<uint8_t> block (bytes.begin(), bytes.begin() + (long)length);
        const auto text = base64UrlEncode (block.data(), block.size());
        ASSERT_EQ (text.length() % 4, 0);
        for (const char* extra : {"A", "_", "+", "=", "z"})
            EXPECT_EQ (bytesOf (base64UrlDecode (text + extra)), block) << text << extra;
    }

    EXPECT_EQ (base64UrlDecode (juce::String ("Q")).getSize(), 0u);
    EXPECT_EQ (base64UrlDecode (juce::String ("Zm9vY")).getSize(), 3u);
    EXPECT_EQ (base64UrlDecode (juce::String ("Zm9vYg")).getSize(), 4u);
    EXPECT_EQ (base64UrlDecode (juce::String()).getSize(), 0u);
}

TEST (Base64Url, ByteStringAndMemoryBlockOverloadsAgree)
{
    juce::MemoryBlock block;
    for (int i = 0; i < 39; ++i)
    {
        const auto b = static_cast<uint8_t> (i * 7);
        block.append (&b, 1);
    }
    const auto text = base64UrlEncode (block);
    EXPECT_EQ (text, base64UrlEncode (block.getData(), block.getSize()));

    // 39 bytes give 52 characters; the extra one is a leftover and ignored.
    const std::string raw = text.toStdString() + "x";
    EXPECT_EQ (base64UrlDecode (raw.data(), raw.size()), block);
}

} // namespace
} // namespace tw
