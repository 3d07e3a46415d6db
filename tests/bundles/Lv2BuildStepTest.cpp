// The LV2 build step (JUCE's helper writes the bundle's description: it loads the library, builds
// a processor and an editor and asks them) runs in the building user's account: it leaves that
// user's HOME as it found it. Run here on a copy of the built library, with HOME pointing to a new
// empty folder.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{

// Every file and folder under the root but the desktop's settings cache: the framework reads the
// desktop's theme and scale through the system's gsettings tool, and that tool keeps its cache
// there (~/.cache/dconf), as every program that reads desktop settings does.
juce::StringArray treeOf (const juce::File& root)
{
    juce::StringArray entries;
    for (const auto& entry :
         juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories))
    {
        const auto path = entry.getFile().getRelativePathFrom (root);
        if (path == ".cache" || path.startsWith (".cache/dconf"))
            continue;
        entries.add (path + (entry.isDirectory() ? "/" : ""));
    }
    entries.sort (false);
    return entries;
}

TEST (Lv2BuildStep, WritesTheDescriptionAndNothingIntoHome)
{
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getNonexistentChildFile ("tw-lv2-build-step", {}, false);
    const auto home = scratch.getChildFile ("home");
    const auto bundle = scratch.getChildFile ("Tarnwhistler3.lv2");
    ASSERT_TRUE (home.createDirectory());
    ASSERT_TRUE (bundle.createDirectory());
    const juce::File built (TW_LV2_BINARY);
    const auto library = bundle.getChildFile (built.getFileName());
    ASSERT_TRUE (built.copyFileTo (library));

    juce::ChildProcess helper;
    ASSERT_TRUE (helper.start (juce::StringArray{"/usr/bin/env", "HOME=" + home.getFullPathName(),
                                                 TW_LV2_HELPER, library.getFullPathName()},
                               juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const auto output = helper.readAllProcessOutput();
    ASSERT_TRUE (helper.waitForProcessToFinish (60000));
    EXPECT_EQ (helper.getExitCode(), 0u) << output;

    // The step did its work: the description is next to the library.
    EXPECT_TRUE (bundle.getChildFile ("manifest.ttl").existsAsFile());
    EXPECT_TRUE (bundle.getChildFile ("dsp.ttl").existsAsFile());
    EXPECT_TRUE (bundle.getChildFile ("ui.ttl").existsAsFile());
    // And nothing else.
    EXPECT_EQ (treeOf (home).joinIntoString ("\n"), "");

    scratch.deleteRecursively();
}

} // namespace
