/*
 * Tests the preset-library file helpers, starting with the presets folder location and its
 * database file. It checks how a content hash maps to a two-level sharded path and which hashes
 * are refused, and covers the tag index, word and display-name tables. MD5 hex digests, decoding
 * of the framework's counted base64 text and PresetManager::readPresetFile are tested too. Most
 * tests are tables whose rows all go through the same assertions. The last test writes a preset
 * with writeFileAtomically into a scratch folder and reads it back by hash.
 */
#include "presets/PresetTestSupport.h"

#include "common/ProductConstants.h"
#include "core/state/BuiltInPrograms.h"
#include "presets/library/PresetFiles.h"
#include "presets/library/PresetTag.h"
#include "presets/manager/PresetManager.h"

#include <cstdlib>

namespace tw
{
namespace
{

TEST (PresetFiles, FolderLiesInTheUsersConfigurationFolder)
{
    // The expected path is built from HOME, so the test needs XDG_CONFIG_HOME unset.
    const char* home = std::getenv ("HOME");
    ASSERT_NE (home, nullptr);
    ASSERT_EQ (std::getenv ("XDG_CONFIG_HOME"), nullptr)
        << "the test expects the default configuration folder";

    const auto folder = getPresetsFolder();
    EXPECT_EQ (folder.getFullPathName(),
               juce::String (home) + "/.config/Quorvinta/Tarnwhistler/4tarnwhistler3/presets");
    EXPECT_EQ (getDatabaseFile (folder).getFullPathName(), folder.getFullPathName() + "/presets.db");
}

TEST (PresetFiles, HashedPathsAndRefusedHashes)
{
    const juce::File folder ("/home/user/presets");
    // "ab" followed by the last 30 characters of the 32-digit repeated hex text gives a valid
    // lowercase hash whose first two digits pick the folders a and b.
    const juce::String valid = "ab" + juce::String::repeatedString ("0123456789abcdef", 2).substring (2);
    ASSERT_EQ (valid.length(), 32);

    struct Case
    {
        juce::String hash;
        juce::String expectedPath; // empty: refused
    };
    // Only 32 lowercase hex digits are accepted, giving folder/<first digit>/<second
    // digit>/<hash>.dat; every other row (wrong length, upper case, path separators, "..", a
    // non-hex last character) must yield no path.
    const Case cases[] = {
        {valid, "/home/user/presets/a/b/" + valid + ".dat"},
        {"7f9669456c3a9ced6011e6cc38d80462", "/home/user/presets/7/f/7f9669456c3a9ced6011e6cc38d80462.dat"},
        {"", ""},
        {"a", ""},
        {valid.dropLastCharacters (1), ""}, // 31 digits
        {valid + "0", ""},                  // 33 digits
        {valid.toUpperCase(), ""},          // upper case
        {"../../../../etc/passwd" + valid.substring (22), ""},
        {"ab/" + valid.substring (3), ""},
        {"/" + valid.substring (1), ""},
        {valid.substring (0, 31) + "g", ""},
        {valid.substring (0, 31) + " ", ""},
        {".." + valid.substring (2), ""},
    };
    for (const auto& c : cases)
    {
        const auto file = getHashedFile (folder, c.hash);
        EXPECT_EQ (file.getFullPathName(), c.expectedPath) << c.hash;
        // isContentHash must agree with getHashedFile: true exactly when a path is produced.
        EXPECT_EQ (isContentHash (c.hash), c.expectedPath.isNotEmpty()) << c.hash;
        // A refused hash yields a default File, so only accepted paths are checked for staying
        // inside the folder.
        if (file != juce::File())
        {
            EXPECT_TRUE (file.isAChildOf (folder)) << c.hash;
        }
    }
}

TEST (PresetFiles, TagTable)
{
    struct Case
    {
        int index;
        const char* word;
        const char* displayName;
    };
    const Case table[] = {{0, "untagged", "Untagged"},         {1, "basic", "Basic"},
                          {2, "sidechain", "Sidechain"},       {3, "character", "Character"},
                          {4, "rhythmic", "Rhythmic"},         {5, "beat", "Beat"},
                          {6, "experimental", "Experimental"}, {7, "midi", "MIDI-Triggered"}};
    for (const auto& tag : table)
    {
        EXPECT_EQ (tagIndexFromWord (tag.word), tag.index);
        EXPECT_EQ (tagWord (tag.index), tag.word);
        EXPECT_EQ (tagDisplayName (tag.index), tag.displayName);
    }

    // Anything else is untagged.
    for (const char* word : {"", "Basic", "MIDI", "midi ", "MIDI-Triggered", "unknown"})
        EXPECT_EQ (tagIndexFromWord (word), 0) << word;
    // Indices out of range on either side fall back to the untagged entry.
    for (int index : {-1, 8, 100})
    {
        EXPECT_EQ (tagDisplayName (index), "Untagged");
        EXPECT_EQ (tagWord (index), "untagged");
    }
}

TEST (PresetFiles, DigestsHashTheUtf8Bytes)
{
    // RFC 1321's test suite, and a text with multi-byte characters (MD5 of its UTF-8 bytes).
    EXPECT_EQ (md5Hex (""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ (md5Hex ("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ (md5Hex ("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ (md5Hex (juce::String::fromUTF8 ("\xc3\xbc\xe2\x82\xac")), "692010ce814aec196e81dfdd38d997ba");

    // The start program's preset hash is the one the product names its default preset by.
    EXPECT_EQ (presetHash (startPresetBytes()), kDefaultPresetHash);
}

TEST (PresetFiles, FrameworkBase64IsDecodedOnlyWithAPlausibleCount)
{
    juce::MemoryBlock picture;
    // Appends the first byte of i's storage each time, giving 1000 bytes of varied content.
    for (int i = 0; i < 1000; ++i)
        picture.append (&i, 1);
    // The framework's text is "<byte count>.<base64 body>", which the refused cases below corrupt
    // in turn.
    const juce::String text = picture.toBase64Encoding();

    juce::MemoryBlock decoded;
    ASSERT_TRUE (decodeFrameworkBase64 (text, decoded));
    EXPECT_EQ (decoded, picture);

    const juce::String body = text.fromFirstOccurrenceOf (".", false, false);
    // Refused: a count too large for 32 bits, a negative count, the largest 32-bit value, a count
    // the shortened body cannot supply, no count, an empty count, and a count with a letter.
    for (const juce::String& refused :
         {juce::String ("99999999999.") + body, "-5." + body, "4294967295." + body,
          "1001." + body.substring (0, 4), body, "." + body, "12a." + body})
    {
        EXPECT_FALSE (decodeFrameworkBase64 (refused, decoded)) << refused.substring (0, 20);
        // Each refusal must also leave decoded empty, although it held the picture before the
        // loop.
        EXPECT_EQ (decoded.getSize(), 0u);
    }
}

TEST (PresetFiles, ReadingAPresetFile)
{
    test::ScratchFolder scratch;
    const auto folder = scratch.presets();
    const juce::MemoryBlock preset = startPresetBytes();
    const auto hash = presetHash (preset);
    // Stored under its hashed path, which is where readPresetFile looks.
    ASSERT_TRUE (writeFileAtomically (getHashedFile (folder, hash), preset.getData(), preset.getSize()));

    juce::MemoryBlock block;
    EXPECT_TRUE (PresetManager::readPresetFile (folder, hash, block));
    EXPECT_EQ (block, preset);

    // A hash without a file, and one that is refused, read nothing and leave the block empty.
    EXPECT_FALSE (PresetManager::readPresetFile (folder, test::testHash (1), block));
    EXPECT_EQ (block.getSize(), 0u);
    // "../" plus 29 digits is 32 characters, but the path separators make the hash refused.
    EXPECT_FALSE (PresetManager::readPresetFile (folder, "../" + hash.substring (3), block));
    EXPECT_EQ (block.getSize(), 0u);
}

} // namespace
} // namespace tw
