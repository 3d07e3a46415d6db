#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

namespace tw
{

// The text forms the synchronisation downloads. Free functions; any thread.

// The lines of a text, split at "\n", "\r\n" and "\r". A line break at the very end gives one
// more, empty line; the empty text gives one empty line.
juce::StringArray splitLines (const juce::String& text);

// The fields of a catalogue line, split at every "#": two in a row give an empty field, a line
// ending with "#" an empty last field, an empty line no field.
juce::StringArray splitFields (const juce::String& line);

// The community catalogue (the body of a "get_db" reply) read into rows for presets_tmp and
// users_tmp, each in its table's column order.
//
// A header line is one whose second field begins with "table:"; the rest of that field names the
// section and the fields from the third on name its columns. Data lines belong to the last
// header and count only with exactly as many fields as it names columns. Columns are found by
// exact name (the first match); a column the header lacks is empty, one the table lacks is
// ignored. Only the sections "presets" and "users" are read; the rows of a section given twice are
// gathered.
//
// A catalogue line cannot carry a line break or "#" inside a value: those split lines and fields,
// so the service writes neither (a multi-line teaser arrives as one line).
struct Catalogue
{
    std::vector<juce::StringArray> presets;
    std::vector<juce::StringArray> users;
    bool hasPresets = false; // a "presets" header was seen
    bool hasUsers = false;   // a "users" header was seen
    int skippedLines = 0;    // data lines that were not used
};

// Reads the catalogue. Before each line, keepGoing (line index, line count) may stop the
// reading: nothing is returned then. Preset rows whose hash is not a content hash are left out,
// as no file could ever be stored or loaded under it, and so is a second row of one hash. A row
// that names its own hash as its parent is read without a parent.
std::optional<Catalogue> parseCatalogue (const juce::String& body,
                                         const std::function<bool (int, int)>& keepGoing = nullptr);

} // namespace tw
