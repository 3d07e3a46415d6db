#include "presets/PictureTestSupport.h"
#include "presets/PresetTestSupport.h"

#include "common/ProductConstants.h"
#include "presets/library/DatabaseSchema.h"
#include "product/factory/EmbeddedFactoryArchive.h"

#include <juce_graphics/juce_graphics.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace tw
{
namespace
{

using test::allPresets;
using test::PresetRow;
using test::ScratchFolder;
using test::testHash;

// A database object on a folder, with the messages it posts.
struct Start
{
    explicit Start (const juce::File& folder) : database (dispatcher, folder) {}

    EventDispatcherAudio dispatcher;
    test::MessageLog messages{dispatcher};
    Database database;
};

// Builds an archive from named entries; a link entry is stored as a symbolic link to its text (an
// existing file: the framework stores links only to files that exist).
struct ArchiveEntry
{
    juce::String name{};
    juce::MemoryBlock bytes{};
    juce::String linkTarget{}; // not empty: a symbolic link
};

juce::MemoryBlock makeArchive (const std::vector<ArchiveEntry>& entries)
{
    ScratchFolder links;
    juce::ZipFile::Builder builder;
    for (const auto& entry : entries)
    {
        if (entry.linkTarget.isNotEmpty())
        {
            const auto link = links.get().getNonexistentChildFile ("link", "", false);
            EXPECT_TRUE (juce::File (entry.linkTarget).createSymbolicLink (link, true));
            builder.addFile (link, 0, entry.name);
        }
        else
        {
            // The entries outlive the writing; copying an empty block (a folder entry) would hand
            // memcpy a null pointer.
            builder.addEntry (new juce::MemoryInputStream (entry.bytes, false), 6, entry.name, juce::Time());
        }
    }
    juce::MemoryOutputStream out;
    EXPECT_TRUE (builder.writeToStream (out, nullptr));
    return out.getMemoryBlock();
}

// A factory database whose rows carry the user tags and ratings first use must clear.
juce::MemoryBlock makeFactoryDatabase (const std::vector<PresetRow>& rows)
{
    ScratchFolder staging;
    {
        EventDispatcherAudio dispatcher;
        Database db (dispatcher, staging.get());
        EXPECT_EQ (db.createCurrentTables(), 0);
        test::insertPresets (db, rows);
    }
    juce::MemoryBlock bytes;
    EXPECT_TRUE (getDatabaseFile (staging.get()).loadFileAsData (bytes));
    return bytes;
}

juce::MemoryBlock bytesOf (const juce::String& text)
{
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::String hashedName (const juce::String& hash)
{
    return hash.substring (0, 1) + "/" + hash.substring (1, 2) + "/" + hash + ".dat";
}

FactoryArchive view (const juce::MemoryBlock& block)
{
    return {block.getData(), block.getSize()};
}

// Whoever waits for the first use hears how far the unpacking has come: rising, up to the whole.
TEST (FirstUse, ReportsTheShareUnpackedAfterEachEntryUpToTheWhole)
{
    ScratchFolder scratch;
    Start start (scratch.presets());
    std::vector<float> shares;
    ASSERT_EQ (start.database.startCatalogue (getEmbeddedFactoryArchive(),
                                              [&] (float share) { shares.push_back (share); }),
               CatalogueStart::unpacked);
    ASSERT_GT (shares.size(), 10u);
    EXPECT_GT (shares.front(), 0.0f);
    EXPECT_TRUE (std::is_sorted (shares.begin(), shares.end()));
    EXPECT_FLOAT_EQ (shares.back(), 1.0f);

    // A library that is there already unpacks nothing and reports nothing.
    shares.clear();
    Start again (scratch.presets());
    ASSERT_EQ (again.database.startCatalogue (getEmbeddedFactoryArchive(),
                                              [&] (float share) { shares.push_back (share); }),
               CatalogueStart::existing);
    EXPECT_TRUE (shares.empty());
}

// CTest runs this before every other test (fixture tw_test_home): the tests' HOME holds the
// library in its default folder, as a user's does after the first start, so an editor that a test
// opens lists at once instead of unpacking on a thread of its own.
TEST (TestHome, HoldsTheUnpackedLibraryInItsDefaultFolder)
{
    Start start (getPresetsFolder());
    EXPECT_NE (start.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::unpackFailed);
    EXPECT_TRUE (getDatabaseFile (getPresetsFolder()).existsAsFile());
}

TEST (FirstUse, UnpacksTheFactoryLibraryTheProductCarries)
{
    ScratchFolder scratch;
    const auto folder = scratch.presets().getChildFile ("deeper");
    Start start (folder);
    ASSERT_EQ (start.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::unpacked);
    EXPECT_TRUE (start.messages.take().isEmpty());

    auto& db = start.database;
    EXPECT_TRUE (getDatabaseFile (folder).existsAsFile());
    EXPECT_TRUE (db.presetExists (kDefaultPresetHash));
    EXPECT_EQ (db.countQueuedRequests(), 0);

    // Every catalogued preset's file is there under its own hash, and every picture.
    const auto hashes = db.readColumn (SchemaTable::presets4, "hash");
    ASSERT_GT (hashes.size(), 0);
    for (const auto& hash : hashes)
    {
        juce::MemoryBlock file;
        ASSERT_TRUE (getHashedFile (folder, hash).loadFileAsData (file)) << hash;
        EXPECT_EQ (presetHash (file), hash);
    }
    for (const auto& pictureHash : db.readColumn (SchemaTable::users4, "image_hash"))
    {
        if (pictureHash.isNotEmpty())
        {
            EXPECT_TRUE (getHashedFile (folder, pictureHash).existsAsFile()) << pictureHash;
        }
    }

    // Nothing half-made is left in the folder.
    for (const auto& entry :
         juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        EXPECT_TRUE (entry.getFile().getFileName() == "presets.db" || entry.isDirectory())
            << entry.getFile().getFullPathName();
}

struct TaggedFactory
{
    TaggedFactory()
    {
        const juce::MemoryBlock preset = bytesOf ("preset content");
        hash = presetHash (preset);
        archive = makeArchive (
            {{"presets.db",
              makeFactoryDatabase ({{.hash = hash,
                                     .name = "Tagged",
                                     .communityTag = "beat",
                                     .userTag = "midi",
                                     .communityRating = "350",
                                     .userRating = "5"},
                                    {.hash = testHash (2), .userTag = "basic", .userRating = "2"}})},
             // Folder entries, as archiving tools write them, are allowed and make nothing.
             {hash.substring (0, 1) + "/", {}},
             {hash.substring (0, 1) + "/" + hash.substring (1, 2) + "/", {}},
             {hashedName (hash), preset}});
    }
    juce::String hash;
    juce::MemoryBlock archive;
};

TEST (FirstUse, ResetsTagsAndRatingsAndASecondStartChangesNothing)
{
    ScratchFolder scratch;
    TaggedFactory factory;
    {
        Start first (scratch.presets());
        ASSERT_EQ (first.database.startCatalogue (view (factory.archive)), CatalogueStart::unpacked);
        const auto record = first.database.getPreset (factory.hash);
        EXPECT_EQ (record.userTag, 0);
        EXPECT_EQ (record.userRating, 0);
        EXPECT_EQ (record.communityTag, static_cast<int> (PresetTag::beat)) << "the community's stay";
        EXPECT_FLOAT_EQ (record.communityRating, 3.5f);
        EXPECT_EQ (first.database.queryValue (
                       "SELECT COUNT(*) FROM presets_4 WHERE user_tag != 'untagged' OR user_rating != 0;"),
                   "0");

        // The user's own changes since.
        first.database.enqueueRequest (
            QueuedRequest::make (RequestKind::setTag, factory.hash, {{"value", "basic"}}));
    }

    juce::MemoryBlock before;
    ASSERT_TRUE (getDatabaseFile (scratch.presets()).loadFileAsData (before));
    {
        Start second (scratch.presets());
        EXPECT_EQ (second.database.startCatalogue (view (factory.archive)), CatalogueStart::existing);
        EXPECT_EQ (second.database.getPreset (factory.hash).userTag, static_cast<int> (PresetTag::basic));
        EXPECT_TRUE (second.messages.take().isEmpty());
    }
    juce::MemoryBlock after;
    ASSERT_TRUE (getDatabaseFile (scratch.presets()).loadFileAsData (after));
    EXPECT_EQ (before, after);

    // Without presets.db the library is unpacked afresh; the user's other files stay.
    const auto ownFile = getHashedFile (scratch.presets(), testHash (77));
    ASSERT_TRUE (writeFileAtomically (ownFile, "own", 3));
    ASSERT_TRUE (getDatabaseFile (scratch.presets()).deleteFile());
    Start third (scratch.presets());
    EXPECT_EQ (third.database.startCatalogue (view (factory.archive)), CatalogueStart::unpacked);
    EXPECT_EQ (third.database.getPreset (factory.hash).userTag, 0);
    EXPECT_EQ (third.database.countQueuedRequests(), 0);
    EXPECT_TRUE (ownFile.existsAsFile());
}

TEST (FirstUse, AFailedFirstUseIsTriedAgainAtTheNextStart)
{
    ScratchFolder scratch;
    TaggedFactory factory;
    juce::MemoryBlock truncated (factory.archive.getData(), factory.archive.getSize() / 2);
    const auto noDatabase = makeArchive ({{hashedName (testHash (5)), bytesOf ("x")}});

    for (const auto& broken : {juce::MemoryBlock(), truncated, noDatabase})
    {
        Start start (scratch.presets());
        EXPECT_EQ (start.database.startCatalogue (view (broken)), CatalogueStart::unpackFailed);
        const auto messages = start.messages.take();
        ASSERT_FALSE (messages.isEmpty());
        EXPECT_TRUE (messages[0].startsWith ("Can't Unpack Factory Presets\n")) << messages[0];

        // Using the database meanwhile fails without leaving a catalogue behind.
        EXPECT_EQ (start.database.countPresets (allPresets()), 0);
        EXPECT_FALSE (start.database.tableExists (SchemaTable::presets4));
    }

    Start retry (scratch.presets());
    EXPECT_EQ (retry.database.startCatalogue (view (factory.archive)), CatalogueStart::unpacked);
    EXPECT_TRUE (retry.database.presetExists (factory.hash));
}

TEST (FirstUse, AnArchiveWithEntriesOutsideItsLayoutIsRefusedWhole)
{
    TaggedFactory factory;
    const juce::MemoryBlock database = makeFactoryDatabase ({{.hash = testHash (1)}});
    const auto validFile = hashedName (testHash (1));
    const auto hash = testHash (3);

    const std::vector<ArchiveEntry> hostile[] = {
        {{"../escaped.dat", bytesOf ("x")}},
        {{"../../escaped.dat", bytesOf ("x")}},
        {{"/tmp/tw-absolute-escape.dat", bytesOf ("x")}},
        {{hash.substring (0, 1) + "/" + hash.substring (1, 2) + "/../../../escaped.dat", bytesOf ("x")}},
        {{hashedName (hash), {}, "/etc/passwd"}},  // a link under a valid name
        {{"presets.db", {}, "/etc/passwd"}},       // the database as a link
        {{"x/y/" + hash + ".dat", bytesOf ("x")}}, // folders that are not the hash's
        {{hashedName (hash.toUpperCase()), bytesOf ("x")}},
        {{"presets.db.extra", bytesOf ("x")}},
    };

    for (const auto& entries : hostile)
    {
        ScratchFolder scratch;
        std::vector<ArchiveEntry> all;
        if (entries[0].name != "presets.db")
            all.push_back ({"presets.db", database});
        all.push_back ({validFile, bytesOf ("valid")});
        all.insert (all.end(), entries.begin(), entries.end());
        const auto archive = makeArchive (all);

        Start start (scratch.presets());
        EXPECT_EQ (start.database.startCatalogue (view (archive)), CatalogueStart::unpackFailed)
            << entries[0].name;

        // Nothing was written, inside the folder or outside it.
        EXPECT_FALSE (getDatabaseFile (scratch.presets()).existsAsFile()) << entries[0].name;
        EXPECT_FALSE (getHashedFile (scratch.presets(), testHash (1)).existsAsFile()) << entries[0].name;
        EXPECT_FALSE (scratch.get().getChildFile ("escaped.dat").exists());
        EXPECT_FALSE (scratch.presets().getChildFile ("escaped.dat").exists());
        EXPECT_FALSE (juce::File ("/tmp/tw-absolute-escape.dat").exists());
    }
}

// The offset of an entry's header in the archive's central directory.
size_t centralHeaderOf (const juce::MemoryBlock& archive, const juce::String& name)
{
    const auto* bytes = static_cast<const juce::uint8*> (archive.getData());
    for (size_t i = 0; i + 46 < archive.getSize(); ++i)
        if (bytes[i] == 0x50 && bytes[i + 1] == 0x4b && bytes[i + 2] == 1 && bytes[i + 3] == 2)
        {
            const size_t length = bytes[i + 28] | (size_t)bytes[i + 29] << 8;
            if (juce::String::fromUTF8 ((const char*)bytes + i + 46, (int)length) == name)
                return i;
        }
    ADD_FAILURE() << "no entry " << name;
    return 0;
}

juce::StringArray filesUnder (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*"))
        names.add (file.getRelativePathFrom (folder));
    names.sort (false);
    return names;
}

// An archive that is damaged anywhere is refused whole with one message, and writes nothing.
TEST (FirstUse, ADamagedArchiveIsRefusedWholeWithOneMessage)
{
    const auto database = makeFactoryDatabase ({{.hash = testHash (1)}});
    const juce::MemoryBlock preset = bytesOf ("preset content");
    const auto hash = presetHash (preset);
    const juce::MemoryBlock other = bytesOf ("other content");
    const auto otherHash = presetHash (other);

    const std::function<juce::MemoryBlock()> archives[] = {
        // A checksum that does not match the entry's content.
        [&]
        {
            auto archive = makeArchive ({{"presets.db", database}, {hashedName (hash), preset}});
            static_cast<juce::uint8*> (
                archive.getData())[centralHeaderOf (archive, hashedName (hash)) + 16] ^= 1;
            return archive;
        },
        // A file whose content is not what its hash names; an empty one.
        [&] {
            return makeArchive ({{"presets.db", database}, {hashedName (hash), other}});
        },
        [&] {
            return makeArchive ({{"presets.db", database}, {hashedName (hash), {}}});
        },
        // The database under a name with a NUL in it, which reads as "presets.db".
        [&]
        {
            auto archive = makeArchive ({{"presets.dbZZ", database}, {hashedName (hash), preset}});
            static_cast<juce::uint8*> (
                archive.getData())[centralHeaderOf (archive, "presets.dbZZ") + 46 + 10] = 0;
            return archive;
        },
        // A damaged database.
        [&] {
            return makeArchive ({{"presets.db", bytesOf ("not a database")}, {hashedName (hash), preset}});
        },
    };

    for (size_t a = 0; a < std::size (archives); ++a)
    {
        ScratchFolder scratch;
        const auto archive = archives[a]();
        Start start (scratch.presets());
        EXPECT_EQ (start.database.startCatalogue (view (archive)), CatalogueStart::unpackFailed) << a;
        const auto messages = start.messages.take();
        ASSERT_EQ (messages.size(), 1) << a << ": " << messages.joinIntoString ("|");
        EXPECT_TRUE (messages[0].startsWith ("Can't Unpack Factory Presets\n")) << messages[0];
        EXPECT_TRUE (filesUnder (scratch.presets()).isEmpty())
            << a << ": " << filesUnder (scratch.presets()).joinIntoString (",");
    }

    // An empty file is a file like any other when its name is its hash.
    ScratchFolder scratch;
    const auto emptyHash = presetHash (juce::MemoryBlock());
    Start start (scratch.presets());
    EXPECT_EQ (
        start.database.startCatalogue (view (makeArchive (
            {{"presets.db", database}, {hashedName (emptyHash), {}}, {hashedName (otherHash), other}}))),
        CatalogueStart::unpacked);
    EXPECT_TRUE (getHashedFile (scratch.presets(), emptyHash).existsAsFile());
    EXPECT_EQ (getHashedFile (scratch.presets(), emptyHash).getSize(), 0);
}

// A first use that fails part way (here a disk that fills up) takes the files it wrote with it;
// a file that was there before stays.
TEST (FirstUse, AFailedFirstUseRemovesTheFilesItWrote)
{
    ScratchFolder scratch;
    const auto database = makeFactoryDatabase ({{.hash = testHash (1)}});
    std::vector<ArchiveEntry> entries{{"presets.db", database}};
    for (int i = 0; i < 8; ++i)
    {
        const auto content = bytesOf (juce::String::repeatedString ("preset " + juce::String (i), 200));
        entries.push_back ({hashedName (presetHash (content)), content});
    }
    const auto archive = makeArchive (entries);
    const auto before = getHashedFile (scratch.presets(), entries[3].name.substring (4, 36));
    ASSERT_TRUE (writeFileAtomically (before, entries[3].bytes.getData(), entries[3].bytes.getSize()));

    {
        const ScopedDiskSpaceLimit almostFull ((juce::int64)database.getSize() + 5 * 1400);
        Start start (scratch.presets());
        EXPECT_EQ (start.database.startCatalogue (view (archive)), CatalogueStart::unpackFailed);
        EXPECT_EQ (start.messages.take().size(), 1);
    }
    EXPECT_EQ (filesUnder (scratch.presets()),
               juce::StringArray (before.getRelativePathFrom (scratch.presets())));

    Start retry (scratch.presets());
    EXPECT_EQ (retry.database.startCatalogue (view (archive)), CatalogueStart::unpacked);
    EXPECT_EQ (filesUnder (scratch.presets()).size(), 9);
}

//==================================================================================================
// A presets.db that is damaged, or that this version must not touch

// A library of the current tables with enough rows to span many pages.
void makeLibrary (const juce::File& folder, int presets)
{
    Start setup (folder);
    ASSERT_EQ (setup.database.createCurrentTables(), 0);
    std::vector<PresetRow> rows;
    for (int i = 0; i < presets; ++i)
        rows.push_back ({.hash = testHash (100 + i), .name = "Own " + juce::String (i)});
    test::insertPresets (setup.database, rows);
}

TEST (DamagedLibrary, IsKeptAsideAndAFreshLibraryStartsFromTheFactoryPresets)
{
    TaggedFactory factory;
    const std::function<void (const juce::File&)> damages[] = {
        [] (const juce::File& db) { // cut short, as by a full disk or a crash
            juce::MemoryBlock bytes;
            ASSERT_TRUE (db.loadFileAsData (bytes));
            ASSERT_TRUE (db.replaceWithData (bytes.getData(), bytes.getSize() / 2));
        },
        [] (const juce::File& db) { // no database at all
            ASSERT_TRUE (db.replaceWithText (juce::String::repeatedString ("not a database ", 300)));
        },
        [] (const juce::File& db) { // pages overwritten in the middle
            juce::MemoryBlock bytes;
            ASSERT_TRUE (db.loadFileAsData (bytes));
            for (size_t i = 4096 + 16; i < bytes.getSize() - 4096; i += 3)
                static_cast<char*> (bytes.getData())[i] = (char)0x5a;
            ASSERT_TRUE (db.replaceWithData (bytes.getData(), bytes.getSize()));
        },
    };

    for (size_t d = 0; d < std::size (damages); ++d)
    {
        ScratchFolder scratch;
        const auto dbFile = getDatabaseFile (scratch.presets());
        makeLibrary (scratch.presets(), 400);
        damages[d](dbFile);
        juce::MemoryBlock damaged;
        ASSERT_TRUE (dbFile.loadFileAsData (damaged));

        Start start (scratch.presets());
        EXPECT_EQ (start.database.startCatalogue (view (factory.archive)), CatalogueStart::unpacked) << d;

        // Said once, naming where the old file is; that file is the damaged one, byte for byte.
        const auto kept = start.database.getDamagedFileKept();
        const auto messages = start.messages.take();
        ASSERT_EQ (messages.size(), 1) << d << ": " << messages.joinIntoString ("|");
        EXPECT_TRUE (messages[0].startsWith ("Preset Library Damaged\n")) << messages[0];
        EXPECT_TRUE (messages[0].contains (kept.getFullPathName())) << messages[0];
        juce::MemoryBlock keptBytes;
        ASSERT_TRUE (kept.loadFileAsData (keptBytes)) << d;
        EXPECT_EQ (keptBytes, damaged) << d;
        EXPECT_EQ (kept.getParentDirectory(), scratch.presets());

        // The fresh library works without further messages. It holds the factory presets and,
        // of the damaged one's, what could still be read (none when no database is left).
        EXPECT_TRUE (start.database.presetExists (factory.hash)) << d;
        EXPECT_GE (start.database.countPresets (allPresets()), 2) << d;
        EXPECT_LE (start.database.countPresets (allPresets()), 2 + 400) << d;
        if (d == 1)
        {
            EXPECT_EQ (start.database.countPresets (allPresets()), 2);
        }
        EXPECT_EQ (start.database.enqueueRequest (
                       QueuedRequest::make (RequestKind::setTag, factory.hash, {{"value", "basic"}})),
                   0);
        EXPECT_TRUE (start.messages.take().isEmpty()) << d;
    }
}

// When no fresh library can be unpacked beside the damaged one, the user hears where the old file
// is and why nothing replaced it, never that a new library was started; the damaged file stays
// presets.db for the next start to salvage.
TEST (DamagedLibrary, AFreshLibraryThatCannotBeUnpackedIsNotSaidToBeStarted)
{
    ScratchFolder scratch;
    const auto dbFile = getDatabaseFile (scratch.presets());
    makeLibrary (scratch.presets(), 3);
    ASSERT_TRUE (dbFile.replaceWithText ("not a database"));

    Start start (scratch.presets());
    EXPECT_EQ (start.database.startCatalogue (FactoryArchive{}), CatalogueStart::unpackFailed);
    EXPECT_EQ (start.database.getDamagedFileKept(), juce::File());
    EXPECT_EQ (dbFile.loadFileAsString(), "not a database");
    const auto messages = start.messages.take();
    ASSERT_EQ (messages.size(), 2) << messages.joinIntoString ("|");
    EXPECT_TRUE (messages[0].startsWith ("Can't Unpack Factory Presets\n")) << messages[0];
    EXPECT_TRUE (messages[1].startsWith ("Preset Library Damaged\n")) << messages[1];
    EXPECT_TRUE (messages[1].contains (dbFile.getFullPathName())) << messages[1];
    EXPECT_TRUE (messages[1].contains ("left as it is")) << messages[1];
    EXPECT_FALSE (messages[1].contains ("has been started")) << messages[1];
}

TEST (DamagedLibrary, ANewerVersionsOrAnotherProgramsFileIsLeftAlone)
{
    TaggedFactory factory;
    struct Case
    {
        const char* name;
        std::vector<juce::String> statements;
        bool newer;
    };
    const Case cases[] = {
        {"newer generations",
         {"CREATE TABLE presets_5(hash TEXT, name TEXT, extra TEXT);", "CREATE TABLE users_5(name TEXT);",
          "CREATE TABLE queue_3(key1 TEXT);", "CREATE TABLE info(key1 TEXT, value1 TEXT);",
          "INSERT INTO presets_5 VALUES('h', 'Newer', 'x');"},
         true},
        {"newer beside this version's tables",
         {createTableStatement (SchemaTable::presets4), "CREATE TABLE presets_5(hash TEXT);"},
         true},
        {"another program's tables",
         {"CREATE TABLE songs(title TEXT);", "INSERT INTO songs VALUES('a');"},
         false},
        // A later version that added a column at the end still reads by position as this one
        // does, but what it writes there this one would lose.
        {"this version's columns and one more",
         {createTableStatement (SchemaTable::presets4), "ALTER TABLE presets_4 ADD COLUMN extra TEXT;",
          createTableStatement (SchemaTable::users4), createTableStatement (SchemaTable::queue2),
          createTableStatement (SchemaTable::info)},
         true},
        {"this version's queue and one more column",
         {createTableStatement (SchemaTable::presets4), createTableStatement (SchemaTable::queue2),
          "ALTER TABLE queue_2 ADD COLUMN priority INT;"},
         true},
        {"set-aside requests and one more column",
         {createTableStatement (SchemaTable::presets4), createTableStatement (SchemaTable::users4),
          createTableStatement (SchemaTable::queue2), createTableStatement (SchemaTable::info),
          createTableStatement (SchemaTable::queueAside), "ALTER TABLE queue_aside ADD COLUMN sent_at TEXT;"},
         true},
    };

    for (const auto& c : cases)
    {
        ScratchFolder scratch;
        {
            Start setup (scratch.presets());
            for (const auto& statement : c.statements)
                ASSERT_EQ (setup.database.execute (statement), 0) << c.name;
        }
        const auto dbFile = getDatabaseFile (scratch.presets());
        juce::MemoryBlock before;
        ASSERT_TRUE (dbFile.loadFileAsData (before));

        Start start (scratch.presets());
        EXPECT_EQ (start.database.startCatalogue (view (factory.archive)), CatalogueStart::leftAlone)
            << c.name;
        const auto messages = start.messages.take();
        ASSERT_EQ (messages.size(), 1) << c.name << ": " << messages.joinIntoString ("|");
        EXPECT_TRUE (messages[0].startsWith ("Preset Library Not Opened\n")) << messages[0];
        EXPECT_TRUE (messages[0].contains (dbFile.getFullPathName())) << messages[0];
        EXPECT_EQ (messages[0].contains ("was made by a newer version"), c.newer) << messages[0];

        // Nothing touches it afterwards, and nothing else says so again.
        EXPECT_NE (start.database.createCurrentTables(), 0);
        EXPECT_NE (
            start.database.enqueueRequest (QueuedRequest::make (RequestKind::setTag, "h", {{"value", "x"}})),
            0);
        EXPECT_EQ (start.database.countPresets (allPresets()), 0);
        EXPECT_TRUE (start.messages.take().isEmpty()) << c.name;

        juce::MemoryBlock after;
        ASSERT_TRUE (dbFile.loadFileAsData (after));
        EXPECT_EQ (before, after) << c.name;
        EXPECT_FALSE (getHashedFile (scratch.presets(), factory.hash).exists()) << "nothing unpacked";
    }
}

// A table of the program's whose columns are not the program's (and not its columns followed by
// more) holds what the program wrote, damaged: the library is salvaged, never refused as another
// program's, and the file is kept as it was.
TEST (DamagedLibrary, ATableOfTheProgramsWithOtherColumnsIsSalvaged)
{
    TaggedFactory factory;
    const std::vector<juce::String> cases[] = {
        {"CREATE TABLE presets_4(id INTEGER, title TEXT);", "INSERT INTO presets_4 VALUES(1, 'a');"},
        // The set-aside requests are read by their columns like the live tables.
        {createTableStatement (SchemaTable::presets4), createTableStatement (SchemaTable::users4),
         createTableStatement (SchemaTable::queue2), createTableStatement (SchemaTable::info),
         "CREATE TABLE queue_aside(id INTEGER, note TEXT);", "INSERT INTO queue_aside VALUES(1, 'a');"},
        {createTableStatement (SchemaTable::presets4), createTableStatement (SchemaTable::queue2),
         "CREATE TABLE queue_refusals(digest TEXT);"},
        // A declared type or a default is part of what the program wrote.
        {createTableStatement (SchemaTable::presets4).replace ("user_rating INT", "user_rating TEXT"),
         createTableStatement (SchemaTable::queue2)},
        {createTableStatement (SchemaTable::presets4)
             .replace ("private NUM DEFAULT 0", "private NUM DEFAULT 1")},
        // The catalogue's name gone, and nothing to upgrade it from.
        {createTableStatement (SchemaTable::users4), createTableStatement (SchemaTable::queue2),
         createTableStatement (SchemaTable::info)},
    };
    for (const auto& statements : cases)
    {
        ScratchFolder scratch;
        {
            Start setup (scratch.presets());
            for (const auto& statement : statements)
                ASSERT_EQ (setup.database.execute (statement), 0) << statement;
        }
        const auto dbFile = getDatabaseFile (scratch.presets());
        juce::MemoryBlock before;
        ASSERT_TRUE (dbFile.loadFileAsData (before));

        Start start (scratch.presets());
        const auto name = statements.back();
        EXPECT_EQ (start.database.startCatalogue (view (factory.archive)), CatalogueStart::unpacked) << name;
        const auto messages = start.messages.take();
        ASSERT_EQ (messages.size(), 1) << name << ": " << messages.joinIntoString ("|");
        EXPECT_TRUE (messages[0].startsWith ("Preset Library Damaged\n")) << messages[0];
        EXPECT_TRUE (start.database.presetExists (factory.hash)) << name;
        juce::MemoryBlock kept;
        ASSERT_TRUE (start.database.getDamagedFileKept().loadFileAsData (kept));
        EXPECT_EQ (kept, before) << name;
    }
}

TEST (DamagedLibrary, AFileWithoutAnyTableIsWhatAFailedStartLeftAndIsUnpackedOver)
{
    ScratchFolder scratch;
    TaggedFactory factory;
    ASSERT_TRUE (scratch.presets().createDirectory());
    ASSERT_TRUE (getDatabaseFile (scratch.presets()).create()); // 0 bytes

    Start start (scratch.presets());
    EXPECT_EQ (start.database.startCatalogue (view (factory.archive)), CatalogueStart::unpacked);
    EXPECT_TRUE (start.messages.take().isEmpty());
    EXPECT_TRUE (start.database.presetExists (factory.hash));
}

// A first use that fails after the database was opened leaves the info table alone in it: that
// holds nothing of the user's, so the next start unpacks over it instead of locking the library.
TEST (DamagedLibrary, AFileHoldingOnlyInfoIsWhatAFailedFirstUseLeftAndIsUnpackedOver)
{
    ScratchFolder scratch;
    TaggedFactory factory;
    {
        // What a first use without an archive leaves.
        Start failed (scratch.presets());
        ASSERT_EQ (failed.database.execute (createTableStatement (SchemaTable::info)), 0);
        ASSERT_EQ (failed.database.execute ("INSERT INTO info(key1, value1) VALUES('db_version', '0');"), 0);
    }

    Start start (scratch.presets());
    EXPECT_EQ (start.database.startCatalogue (view (factory.archive)), CatalogueStart::unpacked);
    EXPECT_TRUE (start.messages.take().isEmpty());
    EXPECT_TRUE (start.database.presetExists (factory.hash));
    EXPECT_EQ (start.database.enqueueRequest (
                   QueuedRequest::make (RequestKind::setTag, factory.hash, {{"value", "basic"}})),
               0);
}

// Something other than a file in presets.db's place is named, with its path, and left alone;
// a named pipe is never opened (reading it would wait for a writer for ever).
TEST (DamagedLibrary, AFolderOrAPipeInTheLibrarysPlaceIsNamedAndLeftAlone)
{
    TaggedFactory factory;
    const std::pair<const char*, std::function<bool (const juce::File&)>> cases[] = {
        {"a folder", [] (const juce::File& f) { return f.createDirectory().wasOk(); }},
        {"a named pipe",
         [] (const juce::File& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0644) == 0; }},
    };
    for (const auto& [what, make] : cases)
    {
        ScratchFolder scratch;
        ASSERT_TRUE (scratch.presets().createDirectory());
        const auto dbFile = getDatabaseFile (scratch.presets());
        ASSERT_TRUE (make (dbFile)) << what;

        Start start (scratch.presets());
        EXPECT_EQ (start.database.startCatalogue (view (factory.archive)), CatalogueStart::leftAlone) << what;
        const auto messages = start.messages.take();
        ASSERT_EQ (messages.size(), 1) << what << ": " << messages.joinIntoString ("|");
        EXPECT_TRUE (messages[0].startsWith ("Preset Library Not Opened\n")) << messages[0];
        EXPECT_TRUE (messages[0].contains (dbFile.getFullPathName() + " is " + what + ", not a file"))
            << messages[0];

        // Nothing tries it again, and nothing replaced it.
        EXPECT_EQ (start.database.countPresets (allPresets()), 0);
        EXPECT_TRUE (start.messages.take().isEmpty()) << what;
        EXPECT_TRUE (dbFile.exists()) << what;
        EXPECT_FALSE (getHashedFile (scratch.presets(), factory.hash).exists()) << what;
    }
}

// Another program holding the library locked at start is said, naming the lock; the library
// lists again once the lock is gone.
TEST (DamagedLibrary, ALockHeldByAnotherProgramAtStartIsSaid)
{
    ScratchFolder scratch;
    TaggedFactory factory;
    {
        Start first (scratch.presets());
        ASSERT_EQ (first.database.startCatalogue (view (factory.archive)), CatalogueStart::unpacked);
    }
    const auto dbFile = getDatabaseFile (scratch.presets());
    sqlite3* other = nullptr;
    ASSERT_EQ (sqlite3_open_v2 (dbFile.getFullPathName().toRawUTF8(), &other, SQLITE_OPEN_READWRITE, nullptr),
               SQLITE_OK);
    ASSERT_EQ (sqlite3_exec (other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);

    Start start (scratch.presets());
    EXPECT_EQ (start.database.startCatalogue (view (factory.archive)), CatalogueStart::existing);
    const auto messages = start.messages.take();
    sqlite3_exec (other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close_v2 (other);

    ASSERT_EQ (messages.size(), 1) << messages.joinIntoString ("|");
    EXPECT_TRUE (messages[0].startsWith (juce::String (Database::kLockedTitle) + "\nThe preset library " +
                                         dbFile.getFullPathName() + " is locked by another program"))
        << messages[0];
    EXPECT_TRUE (start.database.presetExists (factory.hash));
    EXPECT_TRUE (start.messages.take().isEmpty());
}

//==================================================================================================
// Upgrades from older tables

juce::MemoryBlock pngPicture (juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, 8, 8, true);
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream out;
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    return out.getMemoryBlock();
}

// Starts on a database of older tables, which upgrades without a message.
void expectCleanUpgrade (Start& start)
{
    EXPECT_EQ (start.database.startCatalogue ({}), CatalogueStart::existing);
    EXPECT_TRUE (start.messages.take().isEmpty());
}

void createTables (Database& db, std::initializer_list<SchemaTable> tables)
{
    for (auto table : tables)
        ASSERT_EQ (db.execute (createTableStatement (table)), 0);
}

juce::StringArray queueRows (Database& db)
{
    juce::StringArray rows;
    db.execute ("SELECT " + columnList (SchemaTable::queue2) + " FROM queue_2 ORDER BY rowid;", {},
                [&rows] (const juce::StringArray& row)
                {
                    auto texts = row;
                    texts.removeEmptyStrings();
                    rows.add (texts.joinIntoString ("|"));
                    return true;
                });
    return rows;
}

// users_3 rows: a user with unsent changes and a picture, one with a picture text that is no
// picture, one unchanged without a picture, and one per damaged picture.
struct OldUsers
{
    OldUsers() : pictureText (pngPicture (juce::Colours::orange).toBase64Encoding())
    {
        for (const auto& [name, bytes] : test::damagedPictures())
            damagedTexts.set (name, bytes.toBase64Encoding());
    }

    void insert (Database& db) const
    {
        TableRows users{SchemaTable::users3,
                        {{"me", "It's me", pictureText, "site", "sound", "face", "bird", "1"},
                         {"broken", "", "12." + juce::String::repeatedString ("A", 60), "", "", "", "", "0"},
                         {"plain", "plain teaser", "", "", "", "", "", "0"}}};
        for (const auto& name : damagedTexts.getAllKeys())
            users.rows.push_back ({name, "", damagedTexts[name], "", "", "", "", "0"});
        ASSERT_EQ (db.insertRows ({users}), 0);
    }

    juce::String pictureText;
    juce::StringPairArray damagedTexts; // by user name
};

void expectUpgradedUsers (Database& db, const juce::File& folder, const OldUsers& users)
{
    const auto pictureHash = md5Hex (users.pictureText);
    EXPECT_EQ (db.getUserField ("me", "image_hash"), pictureHash);
    juce::MemoryBlock file;
    ASSERT_TRUE (getHashedFile (folder, pictureHash).loadFileAsData (file));
    EXPECT_EQ (file.toBase64Encoding(), users.pictureText);

    const auto brokenHash = md5Hex ("12." + juce::String::repeatedString ("A", 60));
    EXPECT_EQ (db.getUserField ("broken", "image_hash"), brokenHash);
    EXPECT_FALSE (getHashedFile (folder, brokenHash).exists());
    for (const auto& name : users.damagedTexts.getAllKeys())
    {
        const auto damagedHash = md5Hex (users.damagedTexts[name]);
        EXPECT_EQ (db.getUserField (name, "image_hash"), damagedHash);
        EXPECT_FALSE (getHashedFile (folder, damagedHash).exists()) << name;
    }
    EXPECT_EQ (db.getUserField ("plain", "teaser"), "plain teaser");
    EXPECT_FALSE (db.tableExists ("users_4_upgrade"));
    EXPECT_FALSE (db.tableExists ("presets_4_upgrade"));
}

TEST (Upgrade, FromTheThirdGeneration)
{
    ScratchFolder scratch;
    OldUsers users;
    {
        Start old (scratch.presets());
        createTables (old.database, {SchemaTable::presets3, SchemaTable::users3, SchemaTable::info});
        // hash parent name author created_on community_tag user_tag community_rating user_rating
        // verified modified state version
        ASSERT_EQ (old.database.insertRows ({{SchemaTable::presets3,
                                              {{"h-late", "", "Late", "b", "2014-05-01", "basic", "untagged",
                                                "300", "0", "1", "0", "loose", "1"},
                                               {"h-hidden", "", "Hidden", "a", "2013-01-01", "basic",
                                                "untagged", "0", "-1", "0", "1", "loose", "1"},
                                               {"h-private", "None", "Private", "", "2013-06-01", "untagged",
                                                "beat", "0", "3", "0", "1", "private", "1"},
                                               {"h-shared", "h-late", "Shared", "", "2013-06-01", "untagged",
                                                "untagged", "0", "0", "0", "0", "created", "1"},
                                               {"h-early", "", "Early", "a", "2012-01-01", "midi", "untagged",
                                                "500", "0", "1", "0", "order", "1"}}}}),
                   0);
        users.insert (old.database);
    }

    Start start (scratch.presets());
    expectCleanUpgrade (start);
    auto& db = start.database;

    // Listed rows in created_on, author, name order; private exactly for state 'private'.
    EXPECT_EQ (db.readColumn (SchemaTable::presets4, "hash").joinIntoString (","),
               "h-early,h-private,h-shared,h-late");
    EXPECT_EQ (db.readColumn (SchemaTable::presets4, "private").joinIntoString (","), "0,1,0,0");
    EXPECT_EQ (db.getPreset ("h-private").userTag, static_cast<int> (PresetTag::beat));

    const juce::StringArray expectedQueue{
        "set_user_info|teaser|It's me",
        "set_user_info|image_hash|" + md5Hex (users.pictureText),
        "set_user_info|website|site",
        "set_user_info|soundcloud|sound",
        "set_user_info|facebook|face",
        "set_user_info|twitter|bird",
        "new_preset|h-private|created_on|2013-06-01|name|Private|parent_hash|None|version|0",
        "new_preset|h-shared|created_on|2013-06-01|name|Shared|parent_hash|h-late|version|0",
        "set_public|h-shared|value|1",
        "set_tag|h-hidden|value|untagged",
        "set_tag|h-private|value|beat",
        "set_rating|h-hidden|value|-1",
        "set_rating|h-private|value|3"};
    EXPECT_EQ (queueRows (db).joinIntoString ("\n"), expectedQueue.joinIntoString ("\n"));
    expectUpgradedUsers (db, scratch.presets(), users);

    // The old tables stay; a further start changes nothing.
    EXPECT_TRUE (db.tableExists (SchemaTable::presets3) && db.tableExists (SchemaTable::users3));
    const int queued = db.countQueuedRequests();
    Start again (scratch.presets());
    again.database.startCatalogue ({});
    EXPECT_EQ (again.database.countQueuedRequests(), queued);
}

TEST (Upgrade, FromTheFirstAndSecondGenerations)
{
    // presets + users (first generation) and presets_2 + users_3 go through every later step.
    for (const bool fromFirst : {true, false})
    {
        ScratchFolder scratch;
        OldUsers users;
        {
            Start old (scratch.presets());
            if (fromFirst)
            {
                createTables (old.database, {SchemaTable::presets1, SchemaTable::users1});
                // hash parent name author downloaded community_tag user_tag community_rating
                // user_rating modified state
                ASSERT_EQ (old.database.insertRows ({{SchemaTable::presets1,
                                                      {{"h-maker", "", "Maker", "Quorvinta", "2012-05-01",
                                                        "basic", "untagged", "400", "0", "0", "order 5"},
                                                       {"h-other", "", "Other", "someone", "2013-02-01",
                                                        "beat", "untagged", "0", "0", "0", "order 6"}}},
                                                     {SchemaTable::users1, {{"someone", "hi"}}}}),
                           0);
            }
            else
            {
                createTables (old.database, {SchemaTable::presets2, SchemaTable::users3});
                ASSERT_EQ (
                    old.database.insertRows ({{SchemaTable::presets2,
                                               {{"h-maker", "", "Maker", "Quorvinta", "2012-05-01", "basic",
                                                 "untagged", "400", "0", "1", "0", "order 5"},
                                                {"h-other", "", "Other", "someone", "2013-02-01", "beat",
                                                 "untagged", "0", "0", "0", "0", "order 6"}}}}),
                    0);
                users.insert (old.database);
            }
        }

        Start start (scratch.presets());
        expectCleanUpgrade (start);
        auto& db = start.database;

        for (auto table : {SchemaTable::presets3, SchemaTable::presets4, SchemaTable::users3,
                           SchemaTable::users4, SchemaTable::queue2, SchemaTable::info})
            EXPECT_TRUE (db.tableExists (table)) << tableName (table);
        EXPECT_EQ (db.queryValue ("SELECT value1 FROM info WHERE key1 = 'db_version';"), "0");

        // Every old preset is version 1; orders after 2012-11-30 became loose presets; the
        // maker's presets are the verified ones.
        EXPECT_EQ (db.readColumn (SchemaTable::presets3, "version").joinIntoString (","), "1,1");
        EXPECT_EQ (db.readColumn (SchemaTable::presets3, "state").joinIntoString (","), "order 5,loose");
        EXPECT_TRUE (db.getPreset ("h-maker").verified);
        EXPECT_FALSE (db.getPreset ("h-other").verified);
        EXPECT_EQ (db.getPreset ("h-other").version, 1);

        if (fromFirst)
            EXPECT_EQ (db.getUserField ("someone", "teaser"), "hi");
        else
            expectUpgradedUsers (db, scratch.presets(), users);
    }
}

TEST (Upgrade, AFailedLastUpgradeLeavesTheOldTablesAndIsTriedAgain)
{
    ScratchFolder scratch;
    {
        Start old (scratch.presets());
        // presets_3 without its users table: the last upgrade cannot complete.
        createTables (old.database, {SchemaTable::presets3});
        ASSERT_EQ (old.database.insertRows ({{SchemaTable::presets3,
                                              {{"h-1", "", "One", "", "2013-01-01", "basic", "beat", "0", "2",
                                                "0", "1", "created", "1"}}}}),
                   0);
    }
    {
        Start start (scratch.presets());
        start.database.startCatalogue ({});
        EXPECT_FALSE (start.messages.take().isEmpty());
        for (const char* table : {"presets_4", "queue_2", "users_4", "presets_4_upgrade", "users_4_upgrade"})
            EXPECT_FALSE (start.database.tableExists (table)) << table;
        EXPECT_EQ (start.database.readColumn (SchemaTable::presets3, "hash"), juce::StringArray ("h-1"));

        createTables (start.database, {SchemaTable::users3});
    }

    Start retry (scratch.presets());
    retry.database.startCatalogue ({});
    EXPECT_TRUE (retry.messages.take().isEmpty());
    EXPECT_TRUE (retry.database.presetExists ("h-1"));
    EXPECT_EQ (retry.database.countQueuedRequests(), 4); // new_preset, set_public, set_tag, set_rating
}

} // namespace
} // namespace tw
