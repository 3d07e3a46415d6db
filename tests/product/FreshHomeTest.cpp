// A processor and its editor built where the plug-in never ran, as a host's scan or the plug-in
// build's description step builds them: they write nothing into HOME. The preset library is
// unpacked only once an editor is on screen.

#include "presets/library/PresetFiles.h"
#include "product/AudioProcessor.h"
#include "support/MessagePump.h"
#include "support/ScopedHome.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace tw::test
{
namespace
{

// Every file and folder under the root, with the size and time of each file, but the desktop's
// settings cache: the framework reads the desktop's theme and scale through the system's
// gsettings tool, and that tool keeps its cache there (~/.cache/dconf), as every program that
// reads desktop settings does.
juce::StringArray treeOf (const juce::File& root)
{
    juce::StringArray entries;
    for (const auto& entry :
         juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories))
    {
        const auto file = entry.getFile();
        const auto path = file.getRelativePathFrom (root);
        if (path == ".cache" || path.startsWith (".cache/dconf"))
            continue;
        entries.add (path + (entry.isDirectory()
                                 ? juce::String ("/")
                                 : " " + juce::String (entry.getFileSize()) + " " +
                                       juce::String (entry.getModificationTime().toMilliseconds())));
    }
    entries.sort (false);
    return entries;
}

struct HomeCase
{
    const char* name;
    bool libraryFolderExists; // an empty presets folder (a first use that never finished)

    friend void PrintTo (const HomeCase& c, std::ostream* out) { *out << c.name; }
};

class FreshHome : public ::testing::TestWithParam<HomeCase>
{
};

TEST_P (FreshHome, BuildingAProcessorAndItsEditorWritesNothing)
{
    const ScopedHome home;
    ASSERT_EQ (juce::File ("~").getFullPathName(), home.folder.getFullPathName());
    if (GetParam().libraryFolderExists)
    {
        ASSERT_TRUE (getPresetsFolder().createDirectory());
    }
    const auto before = treeOf (home.folder);

    {
        auto processor = std::make_unique<AudioProcessor>();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        // A host that built the editor but never showed it: its timers run, and it asks for what
        // a host asks (size, state, the program).
        pumpMessagesUntil ([] { return false; }, 300);
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        EXPECT_EQ (editor->getWidth(), 951);
        processor->editorBeingDeleted (editor.get());
        editor.reset();
        processor.reset();
        pumpMessagesUntil ([] { return false; }, 50);
    }

    EXPECT_EQ (treeOf (home.folder).joinIntoString ("\n"), before.joinIntoString ("\n"));
}

INSTANTIATE_TEST_SUITE_P (Homes, FreshHome,
                          ::testing::Values (HomeCase{"WhereThePluginNeverRan", false},
                                             HomeCase{"WithAnEmptyPresetsFolder", true}),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
} // namespace tw::test
