// The editor shows no JUCE splash: the product uses JUCE under the GPL v3, and the splash would
// cover the editor's corner for its first seconds.

#include "ProcessorFixture.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tw::test
{
namespace
{

int countSplashes (juce::Component& component)
{
    int found = dynamic_cast<juce::JUCESplashScreen*> (&component) != nullptr ? 1 : 0;
    for (auto* child : component.getChildren())
        found += countSplashes (*child);
    return found;
}

TEST_F (ProcessorFixture, TheEditorHoldsNoJuceSplash)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_GT (editor->getWidth(), 0);
    EXPECT_EQ (countSplashes (*editor), 0);
    processor->editorBeingDeleted (editor.get());
}

} // namespace
} // namespace tw::test
