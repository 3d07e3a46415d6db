#include "editor/browser/PresetLine.h"

#include "common/EditorPalette.h"
#include "common/ProductConstants.h"
#include "common/TextAlphabets.h"
#include "editor/widgets/AudioEditorBase.h"
#include "editor/widgets/Font.h"
#include "editor/widgets/ImagePanel.h"
#include "editor/widgets/Layout.h"
#include "presets/library/PresetRecord.h"
#include "presets/library/PresetTag.h"
#include "presets/manager/PresetListener.h"
#include "presets/manager/PresetManager.h"

#include <ArtworkData.h>

#include <utility>

namespace tw
{

namespace
{
const juce::String kPrivateSwitchHint{"Set this preset to private or shared.\n\n- One person: Private.\n- "
                                      "Two people: Shared. Your preset will be "
                                      "uploaded the next time you press \"Sync\"."};
const juce::String kDeleteHint{"Delete this preset."};
const juce::String kNameLockedHint{
    "This preset has been uploaded already, so its name can no longer be changed."};
const juce::String kNameUploadingHint{"This preset is being uploaded, so its name cannot be changed now."};

constexpr juce::uint32 kNameFieldBackground = 0x7F000000;
constexpr juce::uint32 kHoveredRowColour = 0x99505050;

// The accent lightened as the row of the current preset under the mouse shows it: each colour
// component c becomes 255 - (255 - c) * 0.8333333.
juce::Colour lightenedAccent (juce::uint8 alpha)
{
    auto lighten = [] (juce::uint8 c) { return (juce::uint8) (int)(255.0 - (255.0 - c) * 0.8333333); };
    return juce::Colour (lighten (kAccentColour.getRed()), lighten (kAccentColour.getGreen()),
                         lighten (kAccentColour.getBlue()), alpha);
}

juce::Image artwork (const void* data, int size)
{
    return decodeImage (data, size);
}

int clampedTag (int tag)
{
    return juce::jlimit (0, kNumPresetTags - 1, tag);
}
} // namespace

// ---- Rating -------------------------------------------------------------------------------

Rating::Rating (ControlEditor& editor, PresetLine& row)
    : Control (editor), owner (row),
      strip (artwork (ArtworkData::PresetRatingStrip_png, ArtworkData::PresetRatingStrip_pngSize)),
      communityImage (
          artwork (ArtworkData::PresetCommunityRating_png, ArtworkData::PresetCommunityRating_pngSize))
{
    setSize (kWidth, kHeight);
}

void Rating::setRatings (int own, float community)
{
    ownRating = juce::jlimit (0, kMaxRating, own);
    communityRating = std::isfinite (community) ? juce::jlimit (0.0f, (float)kMaxRating, community) : 0.0f;
    repaint();
}

int Rating::ratingAt (int x, int width) noexcept
{
    return juce::jlimit (1, kMaxRating, x * kMaxRating / juce::jmax (1, width) + 1);
}

void Rating::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (hovered)
    {
        g.drawImage (strip, 0, 0, w, h, 0, ownRating * h, w, h);
        return;
    }
    if (ownRating != 0)
    {
        const int shown = ownRating * w / kMaxRating;
        g.drawImage (strip, 0, 0, shown, h, 0, kMaxRating * h, shown, h);
        return;
    }
    if (communityRating <= 0.0f)
    {
        g.setColour (kGreyColour);
        g.setFont (Font (1));
        g.drawSingleLineText ("Too few ratings", 2, 10);
        return;
    }
    const int shown = (int)(communityRating * (float)w / (float)kMaxRating);
    g.drawImage (communityImage, 0, 0, shown, h, 0, 0, shown, h);
}

void Rating::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void Rating::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void Rating::mouseDown (const juce::MouseEvent& e)
{
    // A click on the rating already set takes it back.
    const int rating = ratingAt (e.x, getWidth());
    choose (rating == ownRating ? 0 : rating);
}

void Rating::mouseDrag (const juce::MouseEvent& e)
{
    // Dragging never clears: far left is one star, past the right edge six.
    if (const int rating = ratingAt (e.x, getWidth()); rating != ownRating)
        choose (rating);
}

void Rating::choose (int rating)
{
    if (owner.getRecord() == nullptr)
        return;
    ownRating = rating;
    repaint();
    // The row puts back what the library holds when it does not take the rating.
    owner.ratingChosen (rating);
}

// ---- PresetNameField ------------------------------------------------------------------------

PresetNameField::PresetNameField (ControlEditor& editor, PresetLine& row, juce::Component& page)
    : ModalTextEditor (page, false), Control (editor, this), owner (row)
{
    setFont (Font (1, juce::Font::bold));
    setInputRestrictions (kPresetNameMaxLength, kPresetNameCharacters);
    setColour (juce::TextEditor::shadowColourId, juce::Colours::transparentBlack);
    setColour (juce::TextEditor::highlightColourId, kAccentColour);
    setColour (juce::CaretComponent::caretColourId, kAccentColour);
    locked = true; // so that setLocked below applies every colour
    setLocked (false);
}

void PresetNameField::setLocked (bool shouldBeLocked, const juce::String& why)
{
    setTip (shouldBeLocked ? (why.isNotEmpty() ? why : kNameLockedHint) : juce::String());
    if (locked == shouldBeLocked)
        return;
    locked = shouldBeLocked;

    setReadOnly (locked);
    // A locked name lines up with the names the rows paint.
    setIndents (locked ? 0 : 4, 3);
    setWantsKeyboardFocus (!locked);
    setMouseClickGrabsKeyboardFocus (!locked);
    setMouseCursor (locked ? juce::MouseCursor::NormalCursor : juce::MouseCursor::IBeamCursor);

    const juce::Colour frame (locked ? juce::Colours::transparentBlack : kGreyColour);
    setColour (juce::TextEditor::backgroundColourId,
               locked ? juce::Colours::transparentBlack : juce::Colour (kNameFieldBackground));
    setColour (juce::TextEditor::outlineColourId, frame);
    setColour (juce::TextEditor::focusedOutlineColourId, frame);
    applyFontToAllText (Font (1, juce::Font::bold));
    applyColourToAllText (juce::Colour (locked ? kLabelTextColour : kTextColour));
}

void PresetNameField::focusGained (FocusChangeType cause)
{
    ModalTextEditor::focusGained (cause);
    // Handed on at once to a dialog open above the row: no edit began.
    if (hasKeyboardFocus (false))
        owner.nameEditStarted();
}

void PresetNameField::mouseEnter (const juce::MouseEvent& e)
{
    // The upload may have happened since the row was filled: ask before the field can open, and
    // before the hint line shows this field's hint.
    owner.refreshNameLock();
    ModalTextEditor::mouseEnter (e);
}

void PresetNameField::mouseDown (const juce::MouseEvent& e)
{
    // A click on a locked name asks again too: the upload that locked it may have ended (a
    // name renamable again takes the next click).
    if (locked)
        owner.refreshNameLock();
    else
        ModalTextEditor::mouseDown (e);
}

void PresetNameField::mouseDrag (const juce::MouseEvent& e)
{
    if (!locked)
        ModalTextEditor::mouseDrag (e);
}

void PresetNameField::mouseUp (const juce::MouseEvent& e)
{
    if (!locked)
        ModalTextEditor::mouseUp (e);
}

void PresetNameField::mouseDoubleClick (const juce::MouseEvent& e)
{
    // A locked name is plain text: a double click on it loads the preset, as anywhere on the row.
    if (locked)
        owner.loadBoundPreset();
    else
        ModalTextEditor::mouseDoubleClick (e);
}

// ---- PresetLine ---------------------------------------------------------------------------

PresetLine::PresetLine (AudioEditorBase& owner, PresetListener& presetListener, juce::Component& page, int x,
                        int y)
    : Control (owner), editor (owner), listener (presetListener)
{
    setBounds (x, y, kWidth, kHeight);

    tagMenu = std::make_unique<Menu> (editor, EventId{}, ArtworkData::PresetTagMenu_png,
                                      ArtworkData::PresetTagMenu_pngSize, 2);
    tagMenu->setLookAndFeel (&editor.getLayout());
    Layout::applyMenuTextColour (*tagMenu);
    tagMenu->addItem (tagDisplayName (0), 1);
    tagMenu->addSeparator();
    for (int tag = 1; tag < kNumPresetTags; ++tag)
        tagMenu->addItem (tagDisplayName (tag), tag + 1);
    tagMenu->setSelectedId (1, juce::dontSendNotification);
    tagMenu->addListener (this);
    tagMenu->setTopLeftPosition (319, 3);
    addChildComponent (*tagMenu);

    tagLabel = std::make_unique<Label> (1, juce::String());
    tagLabel->setBounds (326, 4, 80, 13);
    // The label is only a text on the row: clicks and double clicks belong to the row.
    tagLabel->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*tagLabel);

    rating = std::make_unique<Rating> (editor, *this);
    rating->setTopLeftPosition (426, 6);
    addAndMakeVisible (*rating);

    nameField = std::make_unique<PresetNameField> (editor, *this, page);
    nameField->setBounds (31, 3, 200, 18);
    nameField->addListener (this);
    addChildComponent (*nameField);

    familyButton =
        std::make_unique<Button> (editor, ArtworkData::PresetFamilyButton_png,
                                  ArtworkData::PresetFamilyButton_pngSize, ButtonStyle::TintedAccentToggle);
    familyButton->setTopLeftPosition (4, 0);
    familyButton->addClickCallbacks (
        [this]
        {
            if (record != nullptr)
                listener.showPresetFamily (familyButton->getToggleState() ? record->hash : juce::String());
        });
    addChildComponent (*familyButton);

    relativeIcon = artwork (ArtworkData::PresetRelativeIcon_png, ArtworkData::PresetRelativeIcon_pngSize);
    childIcon = artwork (ArtworkData::PresetChildIcon_png, ArtworkData::PresetChildIcon_pngSize);
    verifiedBadge = artwork (ArtworkData::PresetVerifiedBadge_png, ArtworkData::PresetVerifiedBadge_pngSize);

    privateSwitch = std::make_unique<Button> (editor, ArtworkData::PresetPrivateSwitch_png,
                                              ArtworkData::PresetPrivateSwitch_pngSize,
                                              ButtonStyle::TintedTwoFrameToggle);
    privateSwitch->setTopLeftPosition (kWidth - 46, 0);
    privateSwitch->setTip (kPrivateSwitchHint);
    privateSwitch->addClickCallbacks (
        [this]
        {
            if (record == nullptr)
                return;
            // On is shared.
            const bool isPrivate = !privateSwitch->getToggleState();
            const auto hash = record->hash;
            record->isPrivate = isPrivate;
            privateChanged = true;
            if (!listener.setPresetPrivate (hash, isPrivate) && showsPreset (hash))
            {
                // The library kept what it had.
                record->isPrivate = !isPrivate;
                privateSwitch->setToggleState (!record->isPrivate, juce::dontSendNotification);
            }
        });
    addChildComponent (*privateSwitch);

    deleteButton = std::make_unique<Button> (editor, ArtworkData::PresetDeleteButton_png,
                                             ArtworkData::PresetDeleteButton_pngSize, ButtonStyle::Tinted);
    deleteButton->setTopLeftPosition (kWidth - 27, 0);
    deleteButton->setTip (kDeleteHint);
    deleteButton->addClickCallbacks (
        [this]
        {
            if (record != nullptr)
                listener.deletePreset (record->hash);
        });
    addChildComponent (*deleteButton);

    // The row follows the mouse over all of its parts: it is left only when the mouse is outside
    // every one of them.
    for (auto* child : getChildren())
        child->addMouseListener (this, true);

    subscribe (EventId::CurrentPresetChanged);
    setVisible (false);
}

PresetLine::~PresetLine()
{
    stopTimer();
    for (auto* child : getChildren())
        child->removeMouseListener (this);
    nameField->removeListener (this);
    tagMenu->removeListener (this);
}

void PresetLine::setPreset (PresetRecord* newRecord, const juce::String& parentName,
                            const juce::String& parentAuthor, int childCount)
{
    endNameEdit();
    record = newRecord;
    if (record == nullptr)
    {
        stopTimer();
        ratingChanged = tagChanged = privateChanged = nameChanged = false;
        showHovered (false);
        setVisible (false);
        return;
    }

    updateTagLabel();

    if (childCount > 0 || parentName.isNotEmpty())
    {
        juce::String hint;
        if (parentName.isNotEmpty())
            hint << "Based on \"" << parentName << "\" by " << parentAuthor << ".\n";
        if (childCount == 1)
            hint << "Basis for 1 other preset.\n";
        else if (childCount > 1)
            hint << "Basis for " << childCount << " other presets.\n";
        hint << "Click the button to show the family tree.";
        familyButton->setTip (hint);
        familyButton->setToggleState (familyFocusHash == record->hash, juce::dontSendNotification);
        familyButton->setVisible (true);
    }
    else
    {
        familyButton->setVisible (false);
    }

    nameField->setText (record->name, true);
    tagMenu->setSelectedId (clampedTag (record->userTag) + 1, juce::dontSendNotification);
    rating->setRatings (record->userRating, record->communityRating);

    // The user's own presets: not yet published under a name, or kept private.
    const bool own = record->author.isEmpty() || record->isPrivate;
    nameField->setVisible (own);
    privateSwitch->setVisible (own);
    deleteButton->setVisible (own);
    if (own)
    {
        privateSwitch->setToggleState (!record->isPrivate, juce::dontSendNotification);
        lockNameUnlessRenamable (record->hash);
    }

    setVisible (true);
    repaint();
    showDetailsIfPointedAt();
}

void PresetLine::showDetailsIfPointedAt()
{
    // The details pane shows the row under the pointer: what the row shows now, not what it
    // showed when the pointer came.
    if (hovered && record != nullptr)
        listener.showPresetDetails (record);
}

void PresetLine::setFamilyFocus (const juce::String& hash)
{
    if (hash == familyFocusHash)
        return;
    familyFocusHash = hash;
    if (record != nullptr)
        familyButton->setToggleState (familyFocusHash == record->hash, juce::dontSendNotification);
    repaint();
}

void PresetLine::setCurrentPresetHash (const juce::String& hash)
{
    if (hash == currentPresetHash)
        return;
    currentPresetHash = hash;
    repaint();
}

bool PresetLine::isCurrent() const
{
    return record != nullptr && record->hash == currentPresetHash;
}

bool PresetLine::hasPendingChanges() const noexcept
{
    return ratingChanged || tagChanged || privateChanged || nameChanged;
}

void PresetLine::updateTagLabel()
{
    if (record == nullptr)
        return;
    const int userTag = clampedTag (record->userTag);
    const int shown = userTag != 0 ? userTag : clampedTag (record->communityTag);
    tagLabel->setText (tagDisplayName (shown), juce::dontSendNotification);
    tagLabel->setColour (juce::Label::textColourId,
                         userTag != 0 ? juce::Colour (kLabelTextColour) : kGreyColour);
}

// ---- what the user does -----------------------------------------------------------------------

void PresetLine::ratingChosen (int newRating)
{
    if (record == nullptr)
        return;
    const int before = record->userRating;
    const auto hash = record->hash;
    record->userRating = newRating;
    ratingChanged = true;
    if (!listener.setPresetRating (hash, newRating) && showsPreset (hash))
    {
        // The library kept what it had.
        record->userRating = before;
        rating->setRatings (record->userRating, record->communityRating);
    }
}

bool PresetLine::showsPreset (const juce::String& hash) const
{
    return record != nullptr && record->hash == hash;
}

void PresetLine::comboBoxChanged (juce::ComboBox*)
{
    const int id = tagMenu->getSelectedId();
    if (record == nullptr || id <= 0)
        return;
    const int tag = clampedTag (id - 1);
    const int before = record->userTag;
    const auto hash = record->hash;
    record->userTag = tag;
    tagChanged = true;
    updateTagLabel();
    if (!listener.setPresetTag (hash, tag) && showsPreset (hash))
    {
        // The library kept what it had.
        record->userTag = before;
        tagMenu->setSelectedId (clampedTag (before) + 1, juce::dontSendNotification);
        updateTagLabel();
    }
}

void PresetLine::refreshNameLock()
{
    if (record != nullptr && nameField->isVisible() && !nameField->hasKeyboardFocus (true))
        lockNameUnlessRenamable (record->hash);
}

bool PresetLine::lockNameUnlessRenamable (const juce::String& hash)
{
    if (listener.canRenamePreset (hash))
    {
        watchUpload (false);
        nameField->setLocked (false);
        return true;
    }
    const bool uploading = listener.isPresetUploading (hash);
    watchUpload (uploading);
    nameField->setLocked (true, uploading ? kNameUploadingHint : kNameLockedHint);
    return false;
}

void PresetLine::watchUpload (bool uploading)
{
    if (!uploading)
        uploadWatch.stopTimer();
    else if (!uploadWatch.isTimerRunning())
        uploadWatch.startTimer (kUploadWatchMs);
}

void PresetLine::uploadWatchTick()
{
    // Only while the pointer is on the row: the rows are bound again when it comes back.
    if (record == nullptr || !isUnderMouse())
    {
        uploadWatch.stopTimer();
        return;
    }
    refreshNameLock();
}

void PresetLine::nameEditStarted()
{
    if (record == nullptr)
        return;
    editHash = record->hash;
    editStartName = record->name;
}

void PresetLine::textEditorFocusLost (juce::TextEditor&)
{
    // Arrives as a message after the field lost the focus; an edit that ended on a rebind was
    // reported then.
    if (editHash.isEmpty())
        return;

    const auto hash = std::exchange (editHash, {});
    const auto startName = std::exchange (editStartName, {});
    const auto text = getTrimmedEditorText (*nameField);
    const bool sameRecord = record != nullptr && record->hash == hash;

    if (text.isEmpty() || text == startName)
    {
        if (sameRecord)
            nameField->setText (record->name, false);
        return;
    }

    // Uploaded, or being uploaded, while the field was open: the service keeps the name it was
    // sent, so the new one is not taken, and the hint line says why.
    const auto refuse = [this, &hash]
    {
        const bool uploading = listener.isPresetUploading (hash);
        if (showsPreset (hash))
        {
            nameField->setText (record->name, false);
            lockNameUnlessRenamable (hash);
            showDetailsIfPointedAt();
        }
        post (StringEvent (EventId::ShowHint, uploading ? kNameUploadingHint : kNameLockedHint), true);
    };
    if (!listener.canRenamePreset (hash))
    {
        refuse();
        return;
    }

    const auto before = sameRecord ? record->name : juce::String();
    if (sameRecord)
    {
        record->name = text;
        nameField->setText (text, false);
        showDetailsIfPointedAt();
    }
    nameChanged = true;
    if (!listener.renameQueuedPreset (hash, text))
    {
        // The library kept the name it had.
        if (sameRecord && showsPreset (hash))
        {
            record->name = before;
            nameField->setText (before, false);
            showDetailsIfPointedAt();
        }
        // An upload that began after the check above refuses it too.
        if (!listener.canRenamePreset (hash))
            refuse();
    }
}

void PresetLine::endNameEdit()
{
    if (editHash.isEmpty())
        return;
    textEditorFocusLost (*nameField);
    if (nameField->hasKeyboardFocus (true))
        nameField->giveAwayKeyboardFocus();
}

void PresetLine::loadBoundPreset()
{
    if (record != nullptr)
        listener.loadPreset (record->hash, record->name);
}

void PresetLine::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Double clicks on the row's controls are theirs.
    if (e.eventComponent == this)
        loadBoundPreset();
}

void PresetLine::showHovered (bool shouldShowHovered)
{
    hovered = shouldShowHovered;
    tagMenu->setVisible (hovered && record != nullptr);
    tagLabel->setVisible (!hovered);
    repaint();
}

void PresetLine::mouseEnter (const juce::MouseEvent&)
{
    stopTimer();
    if (hovered || record == nullptr)
        return;
    showHovered (true);
    listener.showPresetDetails (record);
}

void PresetLine::mouseExit (const juce::MouseEvent&)
{
    // Moving between the row's parts is no exit; an open tag list is still the row's.
    if (!hovered || isUnderMouse())
        return;
    if (tagMenu->isPopupActive())
    {
        startTimer (100);
        return;
    }
    leave();
}

void PresetLine::timerCallback()
{
    if (tagMenu->isPopupActive())
        return;
    stopTimer();
    if (hovered && !isUnderMouse())
        leave();
}

bool PresetLine::isUnderMouse() const
{
    // The framework has already moved on to the component the mouse went to when it tells the
    // one it left. (Its isMouseOver asks the window system where the pointer is now, which can
    // differ from the events being delivered.)
    for (const auto& source : juce::Desktop::getInstance().getMouseSources())
        if (auto* under = source.getComponentUnderMouse(); under == this || isParentOf (under))
            return true;
    return false;
}

void PresetLine::leave()
{
    showHovered (false);
    const bool changed = hasPendingChanges();
    ratingChanged = tagChanged = privateChanged = nameChanged = false;
    if (changed)
        listener.refreshPresetList (false);
    listener.showPresetDetails (nullptr);
}

void PresetLine::handleEvent (const Event& event)
{
    if (event.id == EventId::CurrentPresetChanged)
        setCurrentPresetHash (event.getString());
}

// ---- drawing --------------------------------------------------------------------------------

void PresetLine::paint (juce::Graphics& g)
{
    if (record == nullptr)
        return;
    const int w = getWidth();

    const bool current = isCurrent();
    if (current && hovered)
        g.fillAll (lightenedAccent (0x33));
    else if (current)
        g.fillAll (juce::Colour (kCurrentRowColour));
    else if (hovered)
        g.fillAll (juce::Colour (kHoveredRowColour));

    if (familyFocusHash.isNotEmpty() && familyFocusHash != record->hash)
        g.drawImageAt (familyFocusHash == record->parentHash ? childIcon : relativeIcon, 290, 4);

    if (!nameField->isVisible())
    {
        const Font bold (1, juce::Font::bold);
        const int nameWidth = bold.get().getStringWidth (record->name);
        const int nameArea = juce::jmin (nameWidth + 5, 165);
        g.setColour (hovered ? juce::Colour (kHoverTextColour) : juce::Colour (kLabelTextColour));
        g.setFont (bold);
        g.drawFittedText (record->name, 31, 6, nameArea, 13, juce::Justification::centredLeft, 1, 1.0f);
        if (record->author.isNotEmpty())
        {
            g.setFont (Font (1));
            g.drawFittedText (" by " + record->author, 31 + nameArea, 6, 260 - nameArea, 13,
                              juce::Justification::centredLeft, 1, 1.0f);
        }
    }

    if (record->verified)
        g.drawImageAt (verifiedBadge, w - 23, 4);
}

// ---- binding a page -----------------------------------------------------------------------

int showPresetPage (PresetManager& manager, const std::vector<PresetLine*>& rows)
{
    // Edits end before the page buffer the rows point into is read again.
    for (auto* row : rows)
        row->endNameEdit();

    auto& page = manager.getListPage();
    const int shown = juce::jmin (page.count, (int)rows.size());
    const auto current = manager.getCurrentHash();
    const auto family = manager.filter.familyHash;

    for (int i = 0; i < shown; ++i)
    {
        auto& record = page.records[(size_t)i];
        juce::String parentName, parentAuthor;
        if (record.parentHash.isNotEmpty() && manager.presetExists (record.parentHash))
        {
            const auto parent = manager.getPreset (record.parentHash);
            parentName = parent.name;
            parentAuthor = parent.author;
        }
        auto& row = *rows[(size_t)i];
        row.setPreset (&record, parentName, parentAuthor, manager.countChildren (record.hash));
        row.setCurrentPresetHash (current);
        row.setFamilyFocus (family);
    }
    for (size_t i = (size_t)shown; i < rows.size(); ++i)
        rows[i]->setPreset (nullptr, {}, {}, 0);
    return shown;
}

} // namespace tw
