#pragma once

#include "editor/widgets/Button.h"

#include <memory>
#include <vector>

namespace tw
{

// A row (or column) of buttons in groups: buttons of one group sit buttonGap pixels apart, a new
// group starts groupGap pixels after the last button of the previous one. The row sizes itself
// to its buttons after every addition; a right-aligned row keeps its right edge while it grows.
// The buttons belong to the row.
//
// Message thread only.
class ButtonRow : public juce::Component
{
public:
    enum class Alignment
    {
        KeepLeft = 0,  // horizontal, the left edge stays
        KeepRight = 1, // horizontal, the right edge stays
        KeepTop = 2    // vertical, the top stays
    };

    explicit ButtonRow (ControlEditor& editor, int buttonGap = 0, int groupGap = 0,
                        Alignment alignment = Alignment::KeepLeft);
    ~ButtonRow() override;

    // Creates a button on the strip with its hint, adds it after the others and lays the row out
    // again. startsNewGroup is ignored for the first button. Returns the new button.
    Button* addButton (bool startsNewGroup, const void* pngData, int pngSize, const juce::String& hint,
                       ButtonStyle style);

    int getNumButtons() const noexcept { return (int)entries.size(); }
    Button* getButton (int index) const noexcept;
    int getGroup (int index) const noexcept;

private:
    void layOut();

    struct Entry
    {
        std::unique_ptr<Button> button;
        int group;
    };

    ControlEditor& editor;
    int buttonGap;
    int groupGap;
    Alignment alignment;
    std::vector<Entry> entries;
    int groupCounter = 0;

    JUCE_DECLARE_NON_COPYABLE (ButtonRow)
};

} // namespace tw
