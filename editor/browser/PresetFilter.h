#pragma once

#include "editor/widgets/Button.h"
#include "editor/widgets/Control.h"
#include "editor/widgets/Menu.h"
#include "editor/widgets/ModalTextEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tw
{

class AudioEditorBase;

// A search box of the browser's filter pane: an in-place text field on a recessed field, with a
// button that empties it. Every change of the text (each typed or deleted character, a cleared
// field, a text set with notification) posts the whole text, untrimmed, as a StringEvent of the
// box's event id, forwarded.
//
// Message thread only.
class SearchControl : public Control,
                      public juce::Component,
                      private juce::TextEditor::Listener,
                      private juce::Button::Listener
{
public:
    static constexpr int kWidth = 192;
    static constexpr int kHeight = 22;

    // parent: the filter pane, which takes the keyboard focus (ending an edit) when clicked.
    SearchControl (ControlEditor& editor, juce::Component& parent, EventId eventId,
                   const juce::String& emptyText);
    ~SearchControl() override;

    // Sets the text; with notification a text that differs from the field's posts the event.
    void setText (const juce::String& text, bool notify);
    juce::String getText() const { return field->getText(); }

    ModalTextEditor& getField() noexcept { return *field; }
    Button& getClearButton() noexcept { return *clearButton; }
    EventId getEventId() const noexcept { return eventId; }

    void paint (juce::Graphics& g) override;

private:
    void textEditorTextChanged (juce::TextEditor&) override;
    void buttonClicked (juce::Button*) override;

    std::unique_ptr<ModalTextEditor> field;
    std::unique_ptr<Button> clearButton;
    EventId eventId;
    juce::Image backdrop;

    JUCE_DECLARE_NON_COPYABLE (SearchControl)
};

// The preset browser's filter pane (194 x 160): the author and preset-name search boxes and the
// approval, tag and rating menus. It filters nothing itself: every change is posted as an event
// (AuthorSearchChanged, NameSearchChanged, ApprovalFilterChanged, TagFilterChanged,
// RatingFilterChanged) and the editor stores it in the preset manager's filter state and rebuilds
// the list. Menu item ids are those of PresetFilterState.h.
//
// Two rules tie its controls together: choosing "My presets" empties the author search, and
// typing an author while "My presets" is chosen switches the approval menu to "All".
//
// Message thread only.
class PresetFilter : public Control, public juce::Component
{
public:
    static constexpr int kWidth = 194;
    static constexpr int kHeight = 160;

    explicit PresetFilter (AudioEditorBase& editor);
    ~PresetFilter() override;

    // Shows a stored filter (the preset manager's, when an editor opens). The two search texts
    // are set with notification, so a text that differs from the box's posts its event; the
    // author search stays empty while "My presets" is chosen. The menus select their items
    // without notification.
    void setFilterState (const juce::String& authorText, const juce::String& nameText, int approvalItem,
                         int tagItem, int ratingItem);

    SearchControl& getAuthorSearch() noexcept { return *authorSearch; }
    SearchControl& getNameSearch() noexcept { return *nameSearch; }
    Menu& getApprovalMenu() noexcept { return *approvalMenu; }
    Menu& getTagMenu() noexcept { return *tagMenu; }
    Menu& getRatingMenu() noexcept { return *ratingMenu; }

    void handleEvent (const Event& event) override;

private:
    std::unique_ptr<Menu> makeMenu (AudioEditorBase& editor, EventId id, int y);

    std::unique_ptr<SearchControl> authorSearch, nameSearch;
    std::unique_ptr<Menu> approvalMenu, tagMenu, ratingMenu;

    JUCE_DECLARE_NON_COPYABLE (PresetFilter)
};

} // namespace tw
