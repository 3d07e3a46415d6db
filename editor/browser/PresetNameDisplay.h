#pragma once

#include "editor/widgets/Control.h"
#include "editor/widgets/Label.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tw
{

class AudioEditorBase;

// The name of the current program, with a "*" after it while the program has changes that are
// not saved. The editor shows one on each page; both follow EventId::ProgramNameChanged and
// EventId::ProgramModified.
//
// The "*" follows the processor's modified flag, not the order of events: a name set while the
// program is modified (a name given back after a cancelled save, a name posted with its "*"
// already) shows exactly one "*", and a freshly loaded or saved program shows none.
//
// Message thread only.
class PresetNameDisplay : public Control, public juce::Component
{
public:
    PresetNameDisplay (AudioEditorBase& editor, int width, int height);

    juce::String getText() const { return nameLabel->getText(); }
    Label& getLabel() noexcept { return *nameLabel; }

    void handleEvent (const Event& event) override;

private:
    void showName (const juce::String& name);

    AudioEditorBase& editor;
    std::unique_ptr<Label> nameLabel;

    JUCE_DECLARE_NON_COPYABLE (PresetNameDisplay)
};

} // namespace tw
