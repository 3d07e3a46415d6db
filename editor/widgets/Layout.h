#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tw
{

// The filter-type icons drawn beside popup items and menu faces whose text names a filter
// response or a routing.
enum class FilterIcon
{
    None,
    Lowpass,
    Highpass,
    Bandpass,
    Peak,
    Notch,
    Serial,
    Parallel
};

// The icon a text selects: the first of these that holds wins (case-sensitive): contains " LP"
// or "Lowpass"; " HP" or "Highpass"; " BP" or "Bandpass"; "Peak"; " Notch"; equals "Serial";
// equals "Parallel".
FilterIcon filterIconFor (const juce::String& text);

// The 21 x 14 image of an icon (invalid for None), decoded through the framework's image cache.
juce::Image filterIconImage (FilterIcon icon);

// A combo box whose face is one frame of an image strip (the editor's Menu): Layout draws the
// frame at the offset the box gives instead of the framework's face.
class StripFace
{
public:
    virtual ~StripFace() = default;
    virtual const juce::Image& getStripImage() const noexcept = 0;
    virtual int getFrameOffset() const noexcept = 0; // y of the frame on show
};

// The program's look and feel, for the editor's drop-down lists and popup menus: dark
// translucent popups with thin outlines, the tick image for ticked items, filter icons beside
// filter-type items, menus drawn from their own image strips, no drop shadows, and every text in
// the program font. The editor owns one; the code that creates a menu installs it.
//
// Message thread only.
class Layout : public juce::LookAndFeel_V1
{
public:
    Layout();
    ~Layout() override;

    std::unique_ptr<juce::DropShadower> createDropShadowerForComponent (juce::Component&) override;
    // Every click on an item of a menu is a choice (chooseItemsOnEveryClick).
    void preparePopupMenuWindow (juce::Component& menuWindow) override;
    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                            bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    // Section headings in the embedded bold face (the framework would ask the system for it).
    void drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;

    // Draws the icon a text selects, at its natural size with its top-left corner at
    // (itemWidth - 38, 2).
    void drawItemIcon (juce::Graphics& g, int itemWidth, const juce::String& text);

    // Gives a menu the text colour of its state: grey when it or an ancestor is disabled, else
    // off-white. Setting a combo box's colour rebuilds its label, so menus call this when their
    // enablement changes, never while painting; it changes nothing when the colour is right.
    static void applyMenuTextColour (juce::ComboBox& box);

    const juce::Image& getTickImage() const noexcept { return tickImage; }

private:
    juce::Image tickImage;
    juce::DrawableImage tickDrawable;
};

} // namespace tw
