/*
 * Places the owned buttons in one line, left to right or top to bottom, with a wider gap where a
 * group starts. addButton tags each button with the current group number and calls layOut, which
 * positions every button again from the start and resizes the row to fit.
 */
#include "editor/widgets/ButtonRow.h"

namespace tw
{

ButtonRow::ButtonRow (ControlEditor& owner, int gapInGroup, int gapBetweenGroups, Alignment rowAlignment)
    : editor (owner), buttonGap (gapInGroup), groupGap (gapBetweenGroups), alignment (rowAlignment)
{
}

ButtonRow::~ButtonRow()
{
    // The buttons go before the row's own component part, last first.
    while (!entries.empty())
        entries.pop_back();
}

Button* ButtonRow::getButton (int index) const noexcept
{
    // Indices out of range, negative ones too, give null.
    return index >= 0 && index < getNumButtons() ? entries[(size_t)index].button.get() : nullptr;
}

int ButtonRow::getGroup (int index) const noexcept
{
    return index >= 0 && index < getNumButtons() ? entries[(size_t)index].group : -1;
}

Button* ButtonRow::addButton (bool startsNewGroup, const void* pngData, int pngSize, const juce::String& hint,
                              ButtonStyle style)
{
    auto button = std::make_unique<Button> (editor, pngData, pngSize, style);
    button->setTip (hint);
    addAndMakeVisible (*button);

    // The first button always gets group 0, and group numbers only grow.
    if (startsNewGroup && !entries.empty())
        ++groupCounter;
    auto* result = button.get();
    entries.push_back ({std::move (button), groupCounter});
    layOut();
    return result;
}

void ButtonRow::layOut()
{
    const bool vertical = alignment == Alignment::KeepTop;
    int along = 0;
    int across = 0;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        auto& button = *entries[i].button;
        if (i > 0)
            along += entries[i].group > entries[i - 1].group ? groupGap : buttonGap;
        if (vertical)
        {
            button.setTopLeftPosition (0, along);
            along += button.getHeight();
            across = juce::jmax (across, button.getWidth());
        }
        else
        {
            button.setTopLeftPosition (along, 0);
            along += button.getWidth();
            across = juce::jmax (across, button.getHeight());
        }
    }

    // The right edge is read before setSize, which keeps the top-left; with an old right of 300
    // and a new width of 82, a KeepRight row moves to x 218.
    const int oldRight = getRight();
    if (vertical)
        setSize (across, along);
    else
        setSize (along, across);
    if (alignment == Alignment::KeepRight)
        setTopLeftPosition (oldRight - getWidth(), getY());
}

} // namespace tw
