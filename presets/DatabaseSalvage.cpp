// Salvaging a damaged presets.db: carried into a fresh library before that replaces it.

#include "presets/Database.h"
#include "presets/LibrarySalvage.h"

namespace tw
{

namespace
{
juce::String counted (int count, const char* one, const char* many)
{
    return juce::String (count) + " " + (count == 1 ? one : many);
}

// "a, b and c" of the texts that are not empty.
juce::String listed (juce::StringArray parts)
{
    parts.removeEmptyStrings();
    if (parts.size() <= 1)
        return parts.joinIntoString ({});
    const auto last = parts[parts.size() - 1];
    parts.remove (parts.size() - 1);
    return parts.joinIntoString (", ") + " and " + last;
}

// What came over and what did not, as the message says it: the user's own rows, not the factory
// library's, which the fresh library holds anyway.
juce::String describeCarry (const SalvageCounts& counts)
{
    // Per kind: "up to n <kind>", or where damaged pages held an untold number, "an unknown
    // number of <kind>".
    const auto lostOfKind = [] (int count, bool uncounted, const char* one, const char* many) -> juce::String
    {
        if (uncounted)
            return juce::String ("an unknown number of ") + many;
        return count > 0 ? "up to " + counted (count, one, many) : juce::String();
    };
    const auto lost = listed (
        {lostOfKind (counts.unreadablePresets, counts.uncountedPresets, "preset", "presets"),
         lostOfKind (counts.unreadableUsers, counts.uncountedUsers, "author profile", "author profiles"),
         lostOfKind (counts.unreadableRequests, counts.uncountedRequests, "waiting change",
                     "waiting changes")});

    juce::String text;
    if (counts.presets + counts.users + counts.requests > 0)
        text = " What could still be read in it has been carried over: " +
               listed ({counts.presets > 0 ? counted (counts.presets, "preset", "presets") : juce::String(),
                        counts.users > 0 ? counted (counts.users, "author profile", "author profiles")
                                         : juce::String(),
                        counts.requests > 0
                            ? counted (counts.requests, "change", "changes") + " waiting to be sent"
                            : juce::String()}) +
               " besides the factory presets.";
    else if (lost.isNotEmpty())
        text = " Nothing of your own in it could be read any more.";
    else
        text = " Everything in it could still be read and has been carried over.";

    if (lost.isNotEmpty())
        text << " " << lost.substring (0, 1).toUpperCase() << lost.substring (1) << " could not be read.";
    return text;
}
} // namespace

CatalogueStart Database::leaveDamagedFile (const juce::String& why)
{
    closeUnlocked();
    closedForGood = true;
    const auto path = databaseFile.getFullPathName();
    leftAloneReason = "The preset library " + path + " is damaged and could not be salvaged yet";
    report ("Preset Library Damaged\nThe preset library " + path +
            " could not be read because its file is damaged. " + why +
            ", so it has been left as it is: the next start of the plug-in tries again to carry what still "
            "reads in it into a new library. Your own preset files are still in the presets folder.");
    return CatalogueStart::leftAlone;
}

CatalogueStart Database::salvageDamagedFile (const FactoryArchive& archive,
                                             const std::function<void (float)>& onProgress)
{
    const ScopedLock sl (*this);
    closeUnlocked();

    // Neither a fresh library nor a second name for the damaged file can be made in a folder that
    // cannot be written to: nothing is unpacked.
    if (!presetsFolder.hasWriteAccess())
        return leaveDamagedFile ("Its folder cannot be written to");

    // The fresh library is built and filled under a temporary name; presets.db stays the damaged
    // file, which the next start salvages, until the fresh one is complete and takes its place.
    juce::TemporaryFile fresh (databaseFile, juce::TemporaryFile::useHiddenFile);
    juce::Array<juce::File> written;
    const auto fail = [&] (const juce::String& why)
    {
        for (const auto& file : written)
            file.deleteFile();
        return leaveDamagedFile (why);
    };

    if (!buildFreshLibrary (archive, onProgress, fresh.getFile(), written))
    {
        leaveDamagedFile ("No new library could be started beside it");
        return CatalogueStart::unpackFailed;
    }
    reportSalvageStep (SalvageStep::freshLibraryBuilt);

    const auto outcome = carryDamagedLibrary (databaseFile, fresh.getFile());
    if (outcome.result == SalvageResult::aborted)
    {
        // The instance is going: its next start salvages the file again.
        for (const auto& file : written)
            file.deleteFile();
        closedForGood = true;
        leftAloneReason = "The preset library " + databaseFile.getFullPathName() + " was being salvaged";
        return CatalogueStart::leftAlone;
    }
    if (outcome.result == SalvageResult::failed)
        return fail ("What still reads in it could not be carried into a new library (" + outcome.error +
                     ")");
    reportSalvageStep (SalvageStep::carried);

    const auto kept = keepDamagedFileAside (databaseFile);
    if (kept == juce::File())
        return fail ("It could not be kept under a name of its own");
    reportSalvageStep (SalvageStep::keptAside);
    if (!moveCompanionsAside (databaseFile, kept))
        return fail ("Its journal could not be moved beside the kept file " + kept.getFullPathName());
    reportSalvageStep (SalvageStep::companionsMoved);
    if (!replaceWithFreshLibrary (fresh.getFile(), databaseFile))
        return fail ("The new library could not take its place");
    damagedFileKept = kept;
    reportSalvageStep (SalvageStep::replaced);

    report ("Preset Library Damaged\nThe preset library could not be read because its file is damaged. "
            "It has been kept as " +
            kept.getFullPathName() + " and a new library with the factory presets has been started." +
            describeCarry (outcome.counts) + " Your own preset files are still in the presets folder.");
    return CatalogueStart::unpacked;
}

} // namespace tw
