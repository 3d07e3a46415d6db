/*
 * Turns the body of a catalogue reply into rows for the two temporary tables. parseCatalogue
 * splits the body into lines and each line into "#" fields. It keeps the last header as a Section
 * whose positions map each table column to a field of the data lines. Data lines are then
 * rearranged into that table's column order. A set of preset hashes lives for the whole parse, so
 * a section given again still sees the hashes read under it before.
 */
#include "presets/exchange/CatalogueText.h"

#include "presets/library/DatabaseSchema.h"
#include "presets/library/PresetFiles.h"

#include <set>

namespace tw
{

juce::StringArray splitLines (const juce::String& text)
{
    juce::StringArray lines;
    auto start = text.getCharPointer();
    auto p = start;
    for (;;)
    {
        const auto c = *p;
        if (c == 0 || c == '\n' || c == '\r')
        {
            // Adds the text from start up to the break; the loop still reaches the terminating
            // zero after a final break, so "a\n" gives "a" and "".
            lines.add (juce::String (start, p));
            if (c == 0)
                break;
            ++p;
            // A "\r\n" pair is one break, so it leaves no empty line between its two characters.
            if (c == '\r' && *p == '\n')
                ++p;
            start = p;
            continue;
        }
        ++p;
    }
    return lines;
}

juce::StringArray splitFields (const juce::String& line)
{
    juce::StringArray fields;
    // An empty line gives no field, while "#" alone gives two empty ones: one before the "#" and
    // one at the zero.
    if (line.isEmpty())
        return fields;

    auto start = line.getCharPointer();
    auto p = start;
    for (;;)
    {
        const auto c = *p;
        if (c == 0 || c == '#')
        {
            fields.add (juce::String (start, p));
            if (c == 0)
                break;
            start = ++p;
            continue;
        }
        ++p;
    }
    return fields;
}

namespace
{
struct Section
{
    SchemaTable table = SchemaTable::presetsTemporary;
    bool known = false;
    int numColumns = 0;
    std::vector<int> positions; // per table column, its field in a data line, or -1
};

Section readHeader (const juce::StringArray& fields)
{
    Section section;
    // fields[0] is ignored; in "x#table:presets#hash#name" the name is "presets".
    const auto name = fields[1].fromFirstOccurrenceOf ("table:", false, false);
    // The first two fields are not columns, so in the example above numColumns is 2 and only data
    // lines of exactly two fields count.
    section.numColumns = juce::jmax (0, fields.size() - 2);
    if (name == "presets")
        section.table = SchemaTable::presetsTemporary;
    else if (name == "users")
        section.table = SchemaTable::usersTemporary;
    else
        return section; // another section: its lines are skipped

    section.known = true;
    for (const auto& column : getTableSchema (section.table).columns)
    {
        int position = -1;
        for (int i = 2; i < fields.size(); ++i)
            if (fields[i] == column.name)
            {
                // The position is counted in data-line fields: header field 2 is field 0 of a data
                // line.
                position = i - 2;
                break;
            }
        section.positions.push_back (position);
    }
    return section;
}
} // namespace

std::optional<Catalogue> parseCatalogue (const juce::String& body,
                                         const std::function<bool (int, int)>& keepGoing)
{
    Catalogue catalogue;
    const auto lines = splitLines (body);
    std::optional<Section> section;
    std::set<juce::String> presetHashes;

    for (int i = 0; i < lines.size(); ++i)
    {
        // Checked before every line, headers included; a stop throws away everything read so far.
        if (keepGoing != nullptr && !keepGoing (i, lines.size()))
            return std::nullopt;

        const auto fields = splitFields (lines[i]);
        if (fields.size() >= 2 && fields[1].startsWith ("table:"))
        {
            section = readHeader (fields);
            // A section given again adds to the rows read under it before.
            if (section->known)
                (section->table == SchemaTable::presetsTemporary ? catalogue.hasPresets
                                                                 : catalogue.hasUsers) = true;
            continue;
        }

        if (fields.isEmpty())
            continue;
        // Lines before any header, under an unknown section or with the wrong number of fields
        // count as skipped; empty lines do not.
        if (!section.has_value() || !section->known || fields.size() != section->numColumns)
        {
            ++catalogue.skippedLines;
            continue;
        }

        juce::StringArray row;
        for (const int position : section->positions)
            row.add (position >= 0 ? fields[position] : juce::String());

        if (section->table == SchemaTable::presetsTemporary)
        {
            // One row per preset: a hash listed again is the same preset (the first row counts).
            if (!isContentHash (row[presetColumn::hash]) ||
                !presetHashes.insert (row[presetColumn::hash]).second)
            {
                ++catalogue.skippedLines;
                continue;
            }
            // A preset is never its own parent: such a row would be shown as a family of one
            // and counted as its own child.
            if (row[presetColumn::parentHash] == row[presetColumn::hash])
                row.set (presetColumn::parentHash, {});
            catalogue.presets.push_back (row);
        }
        else
        {
            catalogue.users.push_back (row);
        }
    }
    return catalogue;
}

} // namespace tw
