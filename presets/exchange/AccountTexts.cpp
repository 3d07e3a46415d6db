/*
 * Checks account texts character by character. An e-mail address must be plain ASCII: a local part
 * of ordinary characters, dots and quoted parts, then an "@", then a domain of ordinary characters
 * with at least one dot. A user name must fit the preset-name alphabet and length, and
 * filterPresetName reduces any text to that form.
 */
#include "presets/exchange/AccountTexts.h"

#include "common/TextAlphabets.h"

#include <cstring>

namespace tw
{

namespace
{
bool isSpecial (unsigned char c) noexcept
{
    // The zero test is needed because strchr also finds the string's terminating zero, which would
    // make the NUL byte special.
    return c != 0 && std::strchr ("()<>@,;:\\\"[]", c) != nullptr;
}

bool isOrdinary (unsigned char c) noexcept
{
    return c >= 33 && c <= 126 && !isSpecial (c);
}
} // namespace

bool isValidEmailAddress (const juce::String& address)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (address.toRawUTF8());
    const size_t n = address.getNumBytesAsUTF8();
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] >= 128)
            return false;

    // The local part: up to the first "@" outside a quoted part.
    size_t i = 0;
    while (i < n && bytes[i] != '@')
    {
        const unsigned char c = bytes[i];
        // A quoted part may only open the local part or follow a dot: in "a.\"b c\"@x.y" the
        // quoted part, with its space, is read as one unit and the address passes.
        if (c == '"' && (i == 0 || bytes[i - 1] == '.'))
        {
            for (++i;; ++i)
            {
                if (i >= n)
                    return false; // the text ends inside the quotes
                if (bytes[i] == '"')
                    break;
                if (bytes[i] == '\\')
                {
                    if (++i >= n)
                        return false;
                    if (bytes[i] != ' ' && (bytes[i] < 32 || bytes[i] > 126))
                        return false;
                    continue;
                }
                if (bytes[i] < 32 || bytes[i] > 126)
                    return false;
            }
            // After the closing quote: a dot (the scan goes on) or the "@".
            ++i;
            if (i < n && bytes[i] == '.')
            {
                ++i;
                continue;
            }
            if (i < n && bytes[i] == '@')
                break;
            return false;
        }
        if (!isOrdinary (c))
            return false;
        ++i;
    }

    // An empty local part, or one that ends in a dot, is refused.
    if (i == 0 || bytes[i - 1] == '.')
        return false;
    if (i >= n || i + 1 >= n)
        return false; // no "@", or nothing after it

    // The domain.
    bool hasDot = false;
    for (size_t d = i + 1; d < n; ++d)
    {
        const unsigned char c = bytes[d];
        if (!isOrdinary (c))
            return false;
        if (c == '.')
        {
            // A dot may not start the domain or follow another dot; "a@b" fails for having no dot
            // at all.
            if (d == i + 1 || bytes[d - 1] == '.')
                return false;
            hasDot = true;
        }
    }
    return hasDot;
}

bool isValidUserName (const juce::String& name)
{
    return name.isNotEmpty() && name.length() <= kPresetNameMaxLength &&
           name.containsOnly (kPresetNameCharacters);
}

juce::String filterPresetName (const juce::String& text)
{
    // Trimming comes after the cut, so the result may be shorter than the maximum length.
    return text.retainCharacters (kPresetNameCharacters).substring (0, kPresetNameMaxLength).trim();
}

} // namespace tw
