/*
 * Builds the browser's filter pane from two search boxes and three menus. Each search box posts
 * its whole text as a StringEvent whenever the field's text changes, and each menu is given its
 * own event id. The pane subscribes only to the author-search and approval events, so that
 * handleEvent can keep "My presets" and a non-empty author search apart. setFilterState puts a
 * stored filter back into the controls through the same setters the user's edits reach.
 */
#include "editor/browser/PresetFilter.h"

#include "common/EditorPalette.h"
#include "common/ProductConstants.h"
#include "common/TextAlphabets.h"
#include "editor/widgets/AudioEditorBase.h"
#include "editor/widgets/Font.h"
#include "editor/widgets/ImagePanel.h"
#include "editor/widgets/Layout.h"
#include "presets/library/PresetFilterState.h"
#include "presets/library/PresetTag.h"

#include <ArtworkData.h>

namespace tw
{

namespace
{
// The approval menu's tip, set in the PresetFilter constructor.
const juce::String kApprovalHint{
    "\"Approved\" shows presets that were created by you, as well as presets that are approved by Quorvinta. "
    "These will have the same volume level, good playability, and can get you started right away.\"My "
    "presets\" shows only presets that were created by you.\"All\" shows all presets and allows you to "
    "browse "
    "unapproved presets for hidden pearls."};
} // namespace

// ---- SearchControl ----------------------------------------------------------------------------

SearchControl::SearchControl (ControlEditor& editor, juce::Component& parent, EventId id,
                              const juce::String& emptyText)
    : Control (editor), eventId (id),
      backdrop (decodeImage (ArtworkData::SearchField_png, ArtworkData::SearchField_pngSize))
{
    setSize (kWidth, kHeight);

    field = std::make_unique<ModalTextEditor> (parent, true);
    field->setFont (Font (1));
    field->applyFontToAllText (Font (1));
    field->setTextToShowWhenEmpty (emptyText, kGreyColour);
    // All four frame colours are transparent, so the only frame is the one in the backdrop image
    // that paint draws.
    for (auto colourId : {juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
                          juce::TextEditor::focusedOutlineColourId, juce::TextEditor::shadowColourId})
        field->setColour (colourId, juce::Colours::transparentBlack);
    field->setColour (juce::TextEditor::textColourId, juce::Colour (kLabelTextColour));
    // setColour only affects text typed from now on; applyColourToAllText also recolours text
    // already in the field.
    field->applyColourToAllText (juce::Colour (kLabelTextColour));
    field->setColour (juce::TextEditor::highlightColourId, kAccentColour);
    field->setColour (juce::CaretComponent::caretColourId, kAccentColour);
    // These rules only filter what is typed; setText filters text set in code itself.
    field->setInputRestrictions (kPresetNameMaxLength, kPresetNameCharacters);
    field->setIndents (4, 2);
    // The field is 176 wide from x 0, which leaves room for the clear button at x 177.
    field->setBounds (0, 1, 176, 16);
    field->addListener (this);
    addAndMakeVisible (*field);

    clearButton = std::make_unique<Button> (editor, ArtworkData::SearchClearButton_png,
                                            ArtworkData::SearchClearButton_pngSize, ButtonStyle::TwoFrames);
    clearButton->setTopLeftPosition (177, 4);
    clearButton->addListener (this);
    addAndMakeVisible (*clearButton);
}

SearchControl::~SearchControl()
{
    // The field and the button are destroyed only after this body has run, so they are detached
    // from this listener first.
    clearButton->removeListener (this);
    field->removeListener (this);
}

void SearchControl::setText (const juce::String& text, bool notify)
{
    // Text set in code skips the field's input rules; it obeys them all the same.
    field->setText (filterEnteredText (text, kPresetNameMaxLength, kPresetNameCharacters), notify);
}

void SearchControl::paint (juce::Graphics& g)
{
    g.drawImageAt (backdrop, 0, 0);
}

void SearchControl::textEditorTextChanged (juce::TextEditor&)
{
    post (StringEvent (eventId, field->getText()), true);
}

void SearchControl::buttonClicked (juce::Button*)
{
    // The text is set with notification, so clearing a field that held text posts an empty
    // StringEvent. An empty field stays as it is.
    setText ({}, true);
}

// ---- PresetFilter -------------------------------------------------------------------------

PresetFilter::PresetFilter (AudioEditorBase& editor) : Control (editor)
{
    setSize (kWidth, kHeight);

    authorSearch =
        std::make_unique<SearchControl> (editor, *this, EventId::AuthorSearchChanged, "Search for Author");
    authorSearch->setTopLeftPosition (4, 0);
    addAndMakeVisible (*authorSearch);

    nameSearch =
        std::make_unique<SearchControl> (editor, *this, EventId::NameSearchChanged, "Search for Preset");
    nameSearch->setTopLeftPosition (4, 24);
    addAndMakeVisible (*nameSearch);

    // The menus sit at y 49, 73 and 97, below the two 22-high search boxes at y 0 and 24.
    approvalMenu = makeMenu (editor, EventId::ApprovalFilterChanged, 49);
    approvalMenu->addItem ("Approved", ApprovalFilter::approved);
    approvalMenu->addItem ("My presets", ApprovalFilter::myPresets);
    approvalMenu->addItem ("All", ApprovalFilter::all);
    approvalMenu->setTip (kApprovalHint);

    tagMenu = makeMenu (editor, EventId::TagFilterChanged, 73);
    tagMenu->addItem ("Show all", TagFilter::all);
    tagMenu->addSeparator();
    tagMenu->addItem ("Untagged", TagFilter::untagged);
    tagMenu->addSeparator();
    // Tags from 1 upward take consecutive ids from TagFilter::firstTag, so tag 3 gets firstTag +
    // 2.
    for (int tag = 1; tag < kNumPresetTags; ++tag)
        tagMenu->addItem (tagDisplayName (tag), TagFilter::firstTag + tag - 1);

    ratingMenu = makeMenu (editor, EventId::RatingFilterChanged, 97);
    ratingMenu->addItem ("Show all", RatingFilter::all);
    ratingMenu->addSeparator();
    ratingMenu->addItem ("Unrated", RatingFilter::unrated);
    ratingMenu->addSeparator();
    // Stars 1 to 5 take ids firstStars to firstStars + 4, so 3 stars gets firstStars + 2. Six
    // stars has its own item with lastStars.
    for (int stars = 1; stars < 6; ++stars)
        ratingMenu->addItem (juce::String (stars) + " or more", RatingFilter::firstStars + stars - 1);
    ratingMenu->addItem ("6", RatingFilter::lastStars);

    // Id 1 is each menu's first item. It is selected without notification, so building the pane
    // posts no events.
    for (auto* menu : {approvalMenu.get(), tagMenu.get(), ratingMenu.get()})
        menu->setSelectedId (1, juce::dontSendNotification);

    // Only these two events are handled here, because they are the only ones the two rules between
    // controls depend on.
    subscribe (EventId::AuthorSearchChanged);
    subscribe (EventId::ApprovalFilterChanged);
}

PresetFilter::~PresetFilter() = default;

std::unique_ptr<Menu> PresetFilter::makeMenu (AudioEditorBase& editor, EventId id, int y)
{
    auto menu = std::make_unique<Menu> (editor, id, ArtworkData::PresetFilterMenu_png,
                                        ArtworkData::PresetFilterMenu_pngSize, 2);
    menu->setLookAndFeel (&editor.getLayout());
    Layout::applyMenuTextColour (*menu);
    menu->setTopLeftPosition (0, y);
    addAndMakeVisible (*menu);
    return menu;
}

void PresetFilter::setFilterState (const juce::String& authorText, const juce::String& nameText,
                                   int approvalItem, int tagItem, int ratingItem)
{
    // This follows the same rule as handleEvent: while "My presets" is chosen, the author text is
    // dropped.
    authorSearch->setText (approvalItem == ApprovalFilter::myPresets ? juce::String() : authorText, true);
    nameSearch->setText (nameText, true);
    // The item id minus one is passed as the menu's zero-based step, so id 1 becomes step 0.
    approvalMenu->setStep (approvalItem - 1);
    tagMenu->setStep (tagItem - 1);
    ratingMenu->setStep (ratingItem - 1);
}

void PresetFilter::handleEvent (const Event& event)
{
    // Emptying the author search posts AuthorSearchChanged with empty text. That event comes back
    // here and matches neither branch, so nothing loops. Switching to "All" is notified
    // asynchronously, and because "All" is not myPresets, the first branch does not fire for it.
    if (event.id == EventId::ApprovalFilterChanged && event.getInt() == ApprovalFilter::myPresets)
    {
        // "My presets" are the user's own, whoever the search names.
        authorSearch->setText ({}, true);
    }
    else if (event.id == EventId::AuthorSearchChanged && event.getString().isNotEmpty() &&
             approvalMenu->getSelectedId() == ApprovalFilter::myPresets)
    {
        // Searching for an author means other people's presets too.
        approvalMenu->setSelectedId (ApprovalFilter::all, juce::sendNotificationAsync);
    }
}

} // namespace tw
