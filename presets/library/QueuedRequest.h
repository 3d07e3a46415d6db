#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <map>
#include <utility>

namespace tw
{

// The kinds of request the web service learns the library's changes by (key1 of a queue row).
namespace RequestKind
{
inline const juce::String newPreset{"new_preset"}; // subject: hash; created_on, name, parent_hash, version
inline const juce::String setPublic{"set_public"}; // subject: hash; value "1" shared, "0" private
inline const juce::String setTag{"set_tag"};       // subject: hash; value: a tag word
inline const juce::String setRating{"set_rating"}; // subject: hash; value "0".."6"
inline const juce::String changeAuthor{"change_author"}; // subject: hash; value: user name (never queued)
inline const juce::String deletePreset{"delete"};        // subject: hash
inline const juce::String setUserInfo{"set_user_info"};  // subject: user name; one pair column = text
} // namespace RequestKind

// One change for the web service: its kind, what it is about and up to seven further arguments,
// kept in ascending order of their keys (the order a queue row stores them in).
struct QueuedRequest
{
    static constexpr int kMaxPairs = 7;

    juce::String kind;    // empty: no request
    juce::String subject; // a preset hash, or the user name for "set_user_info"
    std::map<juce::String, juce::String> pairs;
    // Where the request was read from (rowId 0 when it was not read from a queue): the row, whether
    // it lies among the set-aside requests, and its sixteen stored column texts. A request the
    // service accepted is deleted by what was stored, never by the row number alone: SQLite gives
    // a deleted row's number to the next insert, and compacting the file renumbers rows.
    juce::int64 rowId = 0;
    bool isSetAside = false;
    juce::StringArray storedColumns;
    // The stored columns whose value is no text this program writes (bit n for column n): a NUL
    // inside, bytes that are no UTF-8, a BLOB. Their texts above are only what a string can hold
    // of them (it ends at the first NUL), so such a row is known by its row and storedRow alone.
    juce::uint32 garbledColumns = 0;
    // The row's sixteen stored values byte for byte, with their types: what it must still hold
    // when it is set aside by its row number.
    juce::MemoryBlock storedRow;

    static QueuedRequest make (const juce::String& kind, const juce::String& subject,
                               std::initializer_list<std::pair<juce::String, juce::String>> pairs = {});

    // An empty key is no pair; a key given again replaces the value; keys beyond the seventh
    // are not kept.
    void setPair (const juce::String& key, const juce::String& value);

    // The value of a key, "" when it has none.
    juce::String getPair (const juce::String& key) const;

    bool isEmpty() const noexcept { return kind.isEmpty(); }

    bool operator== (const QueuedRequest& other) const
    {
        return kind == other.kind && subject == other.subject && pairs == other.pairs;
    }
};

// Why the request is none the program queues, as a set-aside request's reason says it ("its
// subject is no preset hash"), or empty when it is one: every stored column a text the program
// writes (no NUL, UTF-8), a known kind, a preset's content hash as its subject, and each field of the form
// and in the range the program writes it in (a parent's or a picture's hash, "0" or "1", a tag word, a rating
// of 0 to 6, one profile field). A request read back from the library is checked again before it is sent: a
// damaged file, or another program, may hold what no write of this one made.
juce::String describeRequestFault (const QueuedRequest& request);

} // namespace tw
