#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string_view>

namespace tw
{

// Allowed-character sets of the text fields the user types into. Only membership counts; a field
// drops every character outside its set and cuts its text at its maximum length.
// They are inline variables so that any static initialiser of a unit including this header that
// reads them runs after they are built.

// Preset names, both search boxes of the browser and the community user name. It holds no quote,
// so texts restricted to it can be placed between single quotes in database statements as they are.
inline const juce::String kPresetNameCharacters{
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789()-"};

// The profile teaser: a multi-line field, hence line feed and carriage return are allowed.
inline const juce::String kProfileTeaserCharacters{
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789()-_"
    "\n\r,;.:/!'\""};

// Each of the profile's link fields: the part of an address after the scheme or the site's domain.
inline const juce::String kProfileLinkCharacters{
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789-_./"};

// Web addresses the editor hands to the user's browser: the link alphabet above without the
// space, plus the five characters an address with a query needs (":" "?" "=" "&" "%"). It holds no
// space, quote, backtick, dollar, semicolon, bracket, pipe, redirection, backslash or control
// character, so an address made of it is one plain word to whatever program or script sees it.
inline const juce::String kLinkUrlCharacters{
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./:?=&%"};

// The two alphabets of the profile dialog, by the role of their field.
struct ProfileFieldCharacters
{
    const juce::String& teaser;
    const juce::String& link;
};

inline const ProfileFieldCharacters kProfileFieldCharacters{kProfileTeaserCharacters, kProfileLinkCharacters};

constexpr int kPresetNameMaxLength = 24;
constexpr int kProfileTeaserMaxLength = 160;
constexpr int kProfileLinkMaxLength = 40;

// URL-safe base64 (RFC 4648 section 5) in value order: "A".."Z" 0..25, "a".."z" 26..51,
// "0".."9" 52..61, "-" 62, "_" 63.
constexpr std::string_view kBase64UrlAlphabet{
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"};

static_assert (kBase64UrlAlphabet.size() == 64);

// Encodes bytes in the URL-safe alphabet without "=" padding: 3 bytes give 4 characters, a final
// 2 bytes 3 characters, a final byte 2 characters, no bytes the empty text.
juce::String base64UrlEncode (const void* data, size_t numBytes);
juce::String base64UrlEncode (const juce::MemoryBlock& bytes);

// Decodes a text's UTF-8 bytes: 4 characters give 3 bytes, a final 3 characters 2 bytes, a final
// 2 characters 1 byte, and a single leftover character is ignored.
// The decoder never refuses input: each byte is mapped to a 6-bit value by range (see the .cpp),
// so the standard alphabet's "+" and "/" decode like "-" (62), and a damaged text decodes to
// wrong bytes of the expected count. Callers that need integrity check a digest of the result.
juce::MemoryBlock base64UrlDecode (const juce::String& text);
juce::MemoryBlock base64UrlDecode (const char* text, size_t numChars);

} // namespace tw
