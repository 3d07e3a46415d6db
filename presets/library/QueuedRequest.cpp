/*
 * Builds the requests queued for the web service and checks a request read back from a queue row
 * before it is sent. A request's extra arguments live in a key-ordered map that setPair caps at
 * kMaxPairs entries. describeRequestFault runs its checks in a fixed order and returns the first
 * fault as a phrase: first unreadable stored columns, then how the stored name and value columns
 * pair up, then the rules for the request's kind. It returns an empty string when nothing is
 * wrong.
 */
#include "presets/library/QueuedRequest.h"

#include "presets/library/DatabaseSchema.h"
#include "presets/library/PresetFiles.h"
#include "presets/library/PresetTag.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

namespace tw
{

// Each pair goes through setPair, so an empty key is dropped and a repeated key keeps its last
// value. Pairs past kMaxPairs are not kept.
QueuedRequest QueuedRequest::make (const juce::String& kind, const juce::String& subject,
                                   std::initializer_list<std::pair<juce::String, juce::String>> pairs)
{
    QueuedRequest request;
    request.kind = kind;
    request.subject = subject;
    for (const auto& [key, value] : pairs)
        request.setPair (key, value);
    return request;
}

void QueuedRequest::setPair (const juce::String& key, const juce::String& value)
{
    if (key.isEmpty())
        return;
    if (auto found = pairs.find (key); found != pairs.end())
    {
        found->second = value;
        return;
    }
    // The assertion only flags an overflow in debug builds; the check below keeps the map from
    // growing past kMaxPairs in every build.
    jassert (static_cast<int> (pairs.size()) < kMaxPairs);
    if (static_cast<int> (pairs.size()) < kMaxPairs)
        pairs.emplace (key, value);
}

juce::String QueuedRequest::getPair (const juce::String& key) const
{
    const auto found = pairs.find (key);
    return found != pairs.end() ? found->second : juce::String();
}

juce::String describeRequestFault (const QueuedRequest& request)
{
    // A column read short (a NUL cut it) would pass every check below as the text before the NUL.
    for (int column = 0; column < 32; ++column)
    {
        // Bit n stands for column n, and the lowest set bit decides the message. For example,
        // garbledColumns 0b1000 picks column 3, whose name is read from column 2.
        if ((request.garbledColumns & (1u << column)) == 0)
            continue;
        juce::String field;
        if (column == 0)
            field = "kind";
        else if (column == 1)
            field = "subject";
        else if (column % 2 == 0)
            field = "field name";
        else
        {
            // Odd columns from 3 on hold values, each named by the column before it. A readable
            // name such as "parent_hash" becomes "parent hash" in the message.
            const auto key = request.storedColumns[column - 1];
            field = key.isNotEmpty() && key.containsOnly ("abcdefghijklmnopqrstuvwxyz_")
                        ? key.replaceCharacter ('_', ' ')
                        : juce::String ("value");
        }
        return "its " + field + " holds bytes the program never writes";
    }

    // Every field the row holds is one of the request's: a value without a field name, or a field
    // named twice, is dropped as the row is read, and what is sent would not be what is stored.
    if (request.storedColumns.size() > 2)
    {
        size_t named = 0;
        // Columns 2 and 3, 4 and 5, and so on form name/value pairs. The loop stops once a column
        // has no partner, so an unpaired last column is never looked at.
        for (int column = 2; column + 1 < request.storedColumns.size(); column += 2)
        {
            if (request.storedColumns[column].isNotEmpty())
                ++named;
            else if (request.storedColumns[column + 1].isNotEmpty())
                return "it holds a value without a field name";
        }
        // The map keeps one entry per key, so a name stored twice leaves fewer entries than
        // non-empty name columns.
        if (named != request.pairs.size())
            return "it names a field more than once";
    }

    const auto& kind = request.kind;
    if (kind == RequestKind::setUserInfo)
    {
        // One profile field; a picture by its hash, or none.
        if (request.pairs.size() != 1)
            return "it changes no single profile field";
        // Exactly one pair is present here, so begin() is that pair.
        const auto& [column, value] = *request.pairs.begin();
        if (std::find_if (std::begin (kProfileFieldColumns), std::end (kProfileFieldColumns),
                          [&column = column] (const char* known)
                          { return column == known; }) == std::end (kProfileFieldColumns))
            return "it changes no profile field";
        // An empty image_hash passes: it stands for no picture.
        if (column == "image_hash" && value.isNotEmpty() && !isContentHash (value))
            return "its picture is named by no hash";
        return {};
    }
    // change_author is not in this list, so a stored change_author row is reported as an unknown
    // kind.
    if (kind != RequestKind::newPreset && kind != RequestKind::setPublic && kind != RequestKind::setTag &&
        kind != RequestKind::setRating && kind != RequestKind::deletePreset)
        return "its kind is none the service knows";
    if (!isContentHash (request.subject))
        return "its subject is no preset hash";

    // The fields the program writes with each kind, and no others: each one is sent.
    const auto carriesOnly = [&request] (std::initializer_list<const char*> keys)
    {
        return std::all_of (request.pairs.begin(), request.pairs.end(),
                            [&keys] (const auto& pair)
                            {
                                return std::find_if (keys.begin(), keys.end(),
                                                     [&pair] (const char* key)
                                                     { return pair.first == key; }) != keys.end();
                            });
    };
    // A new_preset may carry any of its four keys, or none at all. A delete carries no pair. Every
    // other kind carries exactly one pair, named "value".
    if (kind == RequestKind::newPreset      ? !carriesOnly ({"created_on", "name", "parent_hash", "version"})
        : kind == RequestKind::deletePreset ? !request.pairs.empty()
                                            : request.pairs.size() != 1 || !carriesOnly ({"value"}))
        return "it carries fields the program never writes with it";

    // getPair gives "" for a missing key, so a missing value fails the checks below; for example,
    // "" is neither "0" nor "1".
    const auto value = request.getPair ("value");
    if (kind == RequestKind::newPreset)
    {
        const auto parent = request.getPair ("parent_hash");
        if (parent.isNotEmpty() && !isContentHash (parent))
            return "its parent is named by no hash";
        const auto version = request.getPair ("version");
        // "12" passes, but "1.2" and "" do not.
        if (version.isEmpty() || !version.containsOnly ("0123456789"))
            return "its version is no number";
    }
    else if (kind == RequestKind::setPublic && value != "0" && value != "1")
        return "it neither shares nor hides the preset";
    else if (kind == RequestKind::setTag && value != tagWord (tagIndexFromWord (value)))
        return "its tag is none the library knows";
    else if (kind == RequestKind::setRating && (value.length() != 1 || !value.containsOnly ("0123456")))
        return "its rating is not one of 0 to 6";
    return {};
}

} // namespace tw
