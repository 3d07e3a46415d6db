#pragma once

#include "editor/widgets/Button.h"
#include "editor/widgets/Control.h"
#include "editor/widgets/Label.h"
#include "editor/widgets/Menu.h"
#include "editor/widgets/ModalTextEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace tw
{

class AudioEditorBase;
class PresetLine;
class PresetListener;
class PresetManager;
struct PresetRecord;

// The star rating inside a list row: the user's own rating (0 = none, 1..6) and the community's
// average. A click on the n-th sixth sets rating n, a click on the rating already set clears it;
// a drag sets 1..6 and never clears. The mouse shows the user's own rating in full; otherwise
// the own rating, else the community average, else "Too few ratings".
//
// Message thread only.
class Rating : public Control, public juce::Component
{
public:
    static constexpr int kWidth = 86;
    static constexpr int kHeight = 14;
    static constexpr int kMaxRating = 6;

    Rating (ControlEditor& editor, PresetLine& owner);

    // Both are clamped: own rating to 0..6, community rating to 0..6 stars.
    void setRatings (int ownRating, float communityRating);
    int getOwnRating() const noexcept { return ownRating; }
    float getCommunityRating() const noexcept { return communityRating; }

    // The rating a press at x chooses (1..6 for a point inside the control).
    static int ratingAt (int x, int width) noexcept;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

private:
    void choose (int rating);

    PresetLine& owner;
    int ownRating = 0;
    float communityRating = 0.0f;
    bool hovered = false;
    juce::Image strip;
    juce::Image communityImage;

    JUCE_DECLARE_NON_COPYABLE (Rating)
};

// A row's name field. While the preset's upload is still waiting the name can be edited in
// place; once it is uploaded a new name would be undone by the next synchronisation, so the field
// is locked: it does not open, shows the name as plain text and says why under the mouse.
class PresetNameField : public ModalTextEditor, public Control
{
public:
    PresetNameField (ControlEditor& editor, PresetLine& owner, juce::Component& page);

    // A locked field says why under the mouse.
    void setLocked (bool shouldBeLocked, const juce::String& why = {});
    bool isLocked() const noexcept { return locked; }

    void focusGained (FocusChangeType cause) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

private:
    PresetLine& owner;
    bool locked = false;
};

// One line of the preset browser's list (602 x 24): tag, name and author, rating, private
// switch, delete and family buttons of one preset of the manager's current page. The row reports
// what the user did to its PresetListener and writes the changes into the record it shows (the
// manager's page buffer); it rebuilds the list only when the mouse leaves it, so a row whose
// preset no longer matches the filter stays put while the user works on it.
//
// The user's own presets (no author yet, or private) show the name field, the private switch and
// the delete button. The name field edits in place only while the preset's upload is waiting
// (PresetListener::canRenamePreset); an edit in progress ends, and is reported for the preset it
// began on, before the row shows another preset.
//
// Message thread only.
class PresetLine : public Control,
                   public juce::Component,
                   private juce::ComboBox::Listener,
                   private juce::TextEditor::Listener,
                   private juce::Timer
{
public:
    static constexpr int kWidth = 602;
    static constexpr int kHeight = 24;

    // page: the browser page, which takes the keyboard focus (and so ends an edit) when clicked.
    PresetLine (AudioEditorBase& editor, PresetListener& listener, juce::Component& page, int x, int y);
    ~PresetLine() override;

    // Shows a record of the manager's page buffer (not owned), or hides the row for none.
    // parentName and parentAuthor: the parent's, when it is in the library, else empty;
    // childCount: the listed presets whose parent this one is.
    void setPreset (PresetRecord* record, const juce::String& parentName, const juce::String& parentAuthor,
                    int childCount);
    // The preset whose family the list shows (empty outside the family view).
    void setFamilyFocus (const juce::String& hash);
    // The current preset, which the row highlights; also set by EventId::CurrentPresetChanged.
    void setCurrentPresetHash (const juce::String& hash);
    // Ends an edit of the name in progress: a changed name is reported for the preset the edit
    // began on. Safe to call at any time.
    void endNameEdit();

    const PresetRecord* getRecord() const noexcept { return record; }
    bool isHovered() const noexcept { return hovered; }
    bool isCurrent() const;
    // Whether the user changed something that the list has not been rebuilt for.
    bool hasPendingChanges() const noexcept;

    Menu& getTagMenu() noexcept { return *tagMenu; }
    Label& getTagLabel() noexcept { return *tagLabel; }
    Rating& getRating() noexcept { return *rating; }
    PresetNameField& getNameField() noexcept { return *nameField; }
    Button& getFamilyButton() noexcept { return *familyButton; }
    Button& getPrivateSwitch() noexcept { return *privateSwitch; }
    Button& getDeleteButton() noexcept { return *deleteButton; }

    void handleEvent (const Event& event) override;
    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent&) override {}
    void mouseDoubleClick (const juce::MouseEvent& e) override;

private:
    friend class Rating;
    friend class PresetNameField;

    // What the rating reports.
    void ratingChosen (int rating);
    // What the name field reports.
    void nameEditStarted();
    void refreshNameLock();
    // Locks the name field unless a new name of the preset would reach the service, with the
    // reason; true when it may be renamed.
    bool lockNameUnlessRenamable (const juce::String& hash);
    void loadBoundPreset();

    void updateTagLabel();
    void updateFamilyButton();
    void showHovered (bool shouldShowHovered);
    // Whether the mouse is on the row or one of its parts.
    bool isUnderMouse() const;
    void leave();
    // Has the details pane show the row's record again while the pointer is on the row.
    void showDetailsIfPointedAt();

    void comboBoxChanged (juce::ComboBox* box) override;
    // Whether the row still shows the preset of that hash.
    bool showsPreset (const juce::String& hash) const;
    void textEditorFocusLost (juce::TextEditor& field) override;
    void timerCallback() override;
    // While the pointer rests on the row of a preset another pass (another instance's too) is
    // uploading, its name's state is asked again now and then: the hint line follows the upload's
    // end (the name fixed for good, or renamable again after a failed upload) without the pointer
    // having to leave the row.
    void watchUpload (bool uploading);
    void uploadWatchTick();

    AudioEditorBase& editor;
    PresetRecord* record = nullptr;
    PresetListener& listener;

    std::unique_ptr<Menu> tagMenu;
    std::unique_ptr<Rating> rating;
    std::unique_ptr<PresetNameField> nameField;
    std::unique_ptr<Button> familyButton;
    juce::Image relativeIcon, childIcon, verifiedBadge;
    std::unique_ptr<Button> privateSwitch;
    std::unique_ptr<Button> deleteButton;
    std::unique_ptr<Label> tagLabel;

    bool ratingChanged = false, tagChanged = false, privateChanged = false, nameChanged = false;
    juce::String currentPresetHash;
    juce::String familyFocusHash;
    bool hovered = false;

    // The edit of the name in progress: the preset it began on and its name then.
    juce::String editHash, editStartName;

    static constexpr int kUploadWatchMs = 500;
    struct UploadWatch : juce::Timer
    {
        explicit UploadWatch (PresetLine& row) : owner (row) {}
        void timerCallback() override { owner.uploadWatchTick(); }
        PresetLine& owner;
    } uploadWatch{*this};

    JUCE_DECLARE_NON_COPYABLE (PresetLine)
};

// Binds the rows to the manager's current page, as a list refresh does: ends every edit in
// progress, reads the page, shows record i in row i with its parent's name and author (when the
// parent is in the library) and its child count, marks the current preset and the family focus,
// and hides the rows beyond the last record. Returns the number of records shown.
int showPresetPage (PresetManager& manager, const std::vector<PresetLine*>& rows);

} // namespace tw
