/*
 * Turns the column texts of one catalogue row into a PresetRecord. Tag words become indices,
 * ratings and the version become numbers, and flag texts become booleans.
 */
#include "presets/library/PresetRecord.h"

#include "presets/library/DatabaseSchema.h"
#include "presets/library/PresetTag.h"

namespace tw
{

PresetRecord PresetRecord::fromColumns (const juce::StringArray& columns)
{
    // Texts beyond the row's end read as empty.
    const auto column = [&columns] (int index) { return columns[index]; };

    PresetRecord record;
    record.hash = column (presetColumn::hash);
    record.parentHash = column (presetColumn::parentHash);
    // Both stored placeholders mean no parent, so they are read as the empty text.
    if (record.parentHash == "None" || record.parentHash == " ")
        record.parentHash = {};
    record.name = column (presetColumn::name);
    record.author = column (presetColumn::author);
    record.createdOn = column (presetColumn::createdOn);
    // A word outside the vocabulary reads as index 0.
    record.communityTag = tagIndexFromWord (column (presetColumn::communityTag));
    record.userTag = tagIndexFromWord (column (presetColumn::userTag));
    // Stored in hundredths of a star.
    record.communityRating =
        static_cast<float> (column (presetColumn::communityRating).getDoubleValue() / 100.0);
    record.userRating = column (presetColumn::userRating).getIntValue();
    // Only the exact text "1" sets a flag; "true", "0" or an empty column give false.
    record.verified = column (presetColumn::verified) == "1";
    record.version = column (presetColumn::version).getIntValue();
    record.isPrivate = column (presetColumn::isPrivate) == "1";
    return record;
}

} // namespace tw
