#include "editor/browser/ProfileDialog.h"

#include "common/EditorPalette.h"
#include "common/TextAlphabets.h"
#include "editor/browser/ProfileImage.h"
#include "editor/widgets/DialogPanel.h"
#include "editor/widgets/Font.h"
#include "editor/widgets/Label.h"
#include "editor/widgets/ModalTextEditor.h"
#include "presets/library/PresetFiles.h"
#include "presets/pictures/ProfileImageDecoder.h"
#include "presets/pictures/ProfilePictureCache.h"

#include <ArtworkData.h>

#include <algorithm>
#include <utility>

namespace tw
{

namespace
{
// Offsets from the panel's corner.
constexpr int kTitleX = 15, kTitleWidth = 160, kTitleHeight = 16;
constexpr int kFieldX = 180;
constexpr int kLinkFieldWidth = 200, kLinkFieldHeight = 18;
constexpr int kHintHeight = 16, kHintWidth = 300;
constexpr int kFirstRowTop = 146, kRowStep = 46;
constexpr int kPictureX = 500, kPictureY = 60;
constexpr int kPictureButtonX = 503, kPictureButtonY = 145, kRemoveButtonY = 165;
constexpr int kButtonRowFromBottom = 34;
constexpr int kCancelMargin = 20, kOkMargin = 30;
// Under the picture's buttons, while OK waits for a chosen picture.
constexpr int kWaitingNoteX = 490, kWaitingNoteY = 188, kWaitingNoteWidth = 100, kWaitingNoteHeight = 30;

struct LinkRow
{
    const char* title;
    const char* prefix;
};

const std::array<LinkRow, PresetDetails::numLinks> kLinkRows{{
    {"Your Website Address:", kWebsiteLinkPrefix},
    {"Your Soundcloud ID:", kSoundcloudLinkPrefix},
    {"Your Facebook ID:", kFacebookLinkPrefix},
    {"Your Twitter ID:", kTwitterLinkPrefix},
}};

constexpr std::array<EventId, 6> kChangeEvents{
    EventId::ProfileTeaserChanged,     EventId::ProfileImageHashChanged, EventId::ProfileWebsiteChanged,
    EventId::ProfileSoundcloudChanged, EventId::ProfileFacebookChanged,  EventId::ProfileTwitterChanged};
} // namespace

// ---- Field ------------------------------------------------------------------------------------

// A field of the dialog. Return, Tab and Escape are the dialog's: an edit ends by taking the caret
// to another field, or the dialog is cancelled, so no key takes the caret out of an open dialog.
// It tells the dialog when it gets the caret.
class ProfileDialog::Field : public ModalTextEditor
{
public:
    explicit Field (ProfileDialog& owner) : ModalTextEditor (owner, true), dialog (owner) {}

    bool keyPressed (const juce::KeyPress& key) override
    {
        for (int code : {juce::KeyPress::returnKey, juce::KeyPress::tabKey, juce::KeyPress::escapeKey})
            if (key.isKeyCode (code))
                return false;
        return ModalTextEditor::keyPressed (key);
    }

    // The caret comes to the end of the text, however the field got it (the dialog opening, Tab,
    // Return, the window getting the focus back from the picture chooser), so that typing goes
    // after what is stored; a click then puts it where it lands.
    void focusGained (FocusChangeType cause) override
    {
        dialog.caretField = this;
        ModalTextEditor::focusGained (cause);
        moveCaretToEnd();
    }

private:
    ProfileDialog& dialog;
};

// Whatever in the dialog would take the keyboard (a click on the picture) leaves it with the
// field that had it.
class ProfileDialog::FieldTraverser : public juce::KeyboardFocusTraverser
{
public:
    explicit FieldTraverser (ProfileDialog& owner) : dialog (owner) {}

    juce::Component* getDefaultComponent (juce::Component*) override { return dialog.getTypingTarget(); }
    // The dialog moves the caret itself (Return and Tab).
    juce::Component* getNextComponent (juce::Component*) override { return nullptr; }
    juce::Component* getPreviousComponent (juce::Component*) override { return nullptr; }
    std::vector<juce::Component*> getAllComponents (juce::Component*) override { return dialog.getFields(); }

private:
    ProfileDialog& dialog;
};

// ---- FileChooserPictureChooser ----------------------------------------------------------------

void ProfileDialog::FileChooserPictureChooser::choose (std::function<void (const juce::File&)> onChosen)
{
    // A chooser still open goes, and its answer with it.
    chooser = std::make_unique<juce::FileChooser> (kChooserTitle, juce::File(), juce::String());
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [callback = std::move (onChosen)] (const juce::FileChooser& answered)
                          { callback (answered.getResult()); });
}

// ---- ProfileDialog ---------------------------------------------------------------------------

ProfileDialog::ProfileDialog (ControlEditor& editor, int width, int height, const juce::File& folder)
    : Control (editor), panel (width, height, kPanelWidth, kPanelHeight), presetsFolder (folder),
      pictureChooser (std::make_unique<FileChooserPictureChooser>())
{
    setBounds (0, 0, width, height);
    setOpaque (false);
    const int x = panel.getX();
    const int y = panel.getY();
    const juce::Colour lightGrey (kLabelTextColour);

    auto& title = *labels.emplace_back (panel.createTitleLabel());
    title.setText ("Edit Your Public Profile", juce::dontSendNotification);
    addAndMakeVisible (title);
    addLabel ("Your Teaser Text:", 2, juce::Colours::black, {x + kTitleX, y + 60, kTitleWidth, kTitleHeight},
              juce::Justification::bottomRight);

    teaserField = std::make_unique<Field> (*this);
    teaserField->setMultiLine (true, true);
    teaserField->setInputRestrictions (kProfileTeaserMaxLength, kProfileFieldCharacters.teaser);
    applyDialogFieldLook (*teaserField);
    teaserField->setBounds (x + kFieldX, y + 60, 300, 70);
    addAndMakeVisible (*teaserField);

    profileImage = std::make_unique<ProfileImage> (editor, presetsFolder);
    profileImage->setTopLeftPosition (x + kPictureX, y + kPictureY);
    addAndMakeVisible (*profileImage);

    for (size_t i = 0; i < linkFields.size(); ++i)
    {
        const auto hint =
            juce::String ("Enter the part after \"") + kLinkRows[i].prefix + "\", or leave empty.";
        linkFields[i] = addField (kLinkRows[i].title, hint, y + kFirstRowTop + kRowStep * (int)i);
    }

    addLabel ("Your profile will be visible to others as soon as you press the Sync button. Your profile "
              "text, your profile image and the content that you link to should not be offensive.",
              2, lightGrey, {x + 20, y + 324, 390, 50}, juce::Justification::topLeft);
    waitingNote = &addLabel (kWaitingForPictureText, 1, lightGrey,
                             {x + kWaitingNoteX, y + kWaitingNoteY, kWaitingNoteWidth, kWaitingNoteHeight},
                             juce::Justification::centredTop);
    waitingNote->setVisible (false);

    pictureButton =
        std::make_unique<Button> (editor, ArtworkData::ProfilePictureButton_png,
                                  ArtworkData::ProfilePictureButton_pngSize, ButtonStyle::TwoFrames);
    pictureButton->setTopLeftPosition (x + kPictureButtonX, y + kPictureButtonY);
    removeButton =
        std::make_unique<Button> (editor, ArtworkData::ProfileRemoveButton_png,
                                  ArtworkData::ProfileRemoveButton_pngSize, ButtonStyle::TwoFrames);
    removeButton->setTopLeftPosition (x + kPictureButtonX, y + kRemoveButtonY);
    cancelButton = std::make_unique<Button> (editor, ArtworkData::DialogCancel_png,
                                             ArtworkData::DialogCancel_pngSize, ButtonStyle::TwoFrames);
    cancelButton->setTopLeftPosition (x + kPanelWidth - kCancelMargin - cancelButton->getWidth(),
                                      y + kPanelHeight - kButtonRowFromBottom);
    okButton = std::make_unique<Button> (editor, ArtworkData::DialogOk_png, ArtworkData::DialogOk_pngSize,
                                         ButtonStyle::TwoFrames);
    okButton->setTopLeftPosition (x + kPanelWidth - kOkMargin - cancelButton->getWidth() -
                                      okButton->getWidth(),
                                  y + kPanelHeight - kButtonRowFromBottom);
    for (auto* button : {pictureButton.get(), removeButton.get(), cancelButton.get(), okButton.get()})
    {
        button->addMouseListener (this, false);
        addAndMakeVisible (*button);
    }

    // The caret stays in the fields: a click on the panel or the backdrop takes no focus (the
    // fields made the dialog want it, to end their edits on such a click), and the dialog never
    // holds the keyboard itself.
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    caretField = teaserField.get();
}

ProfileDialog::~ProfileDialog()
{
    // A picture being read ends here, before the parts it would reach.
    pictureWorker.reset();
    for (auto* button : {pictureButton.get(), removeButton.get(), cancelButton.get(), okButton.get()})
        button->removeMouseListener (this);
}

Label& ProfileDialog::addLabel (const juce::String& text, int sizeIndex, juce::Colour colour,
                                juce::Rectangle<int> bounds, juce::Justification justification)
{
    auto& label = *labels.emplace_back (std::make_unique<Label> (sizeIndex, text));
    label.setColour (juce::Label::textColourId, colour);
    label.setJustificationType (justification);
    label.setBounds (bounds);
    // A click on a caption reaches the dialog, which ends a field's edit.
    label.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (label);
    return label;
}

std::unique_ptr<ModalTextEditor> ProfileDialog::addField (const juce::String& title, const juce::String& hint,
                                                          int rowTop)
{
    const int x = panel.getX();
    addLabel (title, 2, juce::Colours::black, {x + kTitleX, rowTop, kTitleWidth, kTitleHeight},
              juce::Justification::bottomRight);

    auto field = std::make_unique<Field> (*this);
    field->setInputRestrictions (kProfileLinkMaxLength, kProfileFieldCharacters.link);
    applyDialogFieldLook (*field);
    field->setBounds (x + kFieldX, rowTop, kLinkFieldWidth, kLinkFieldHeight);
    addAndMakeVisible (*field);

    addLabel (hint, 1, juce::Colour (kLabelTextColour),
              {x + kFieldX, rowTop + kLinkFieldHeight, kHintWidth, kHintHeight},
              juce::Justification::centredLeft);
    return field;
}

juce::TextEditor& ProfileDialog::getTeaserField() noexcept
{
    return *teaserField;
}

juce::TextEditor& ProfileDialog::getLinkField (PresetDetails::Link link) noexcept
{
    return *linkFields[(size_t)link];
}

void ProfileDialog::setProfile (const juce::String& teaser, const juce::String& imageHash,
                                const juce::String& website, const juce::String& soundcloudId,
                                const juce::String& facebookId, const juce::String& twitterId)
{
    dropPictureChoice();
    storedValues = {teaser, imageHash, website, soundcloudId, facebookId, twitterId};
    teaserField->setText (teaser, false);
    for (size_t i = 0; i < linkFields.size(); ++i)
        linkFields[i]->setText (storedValues[(size_t)websiteEntry + i], false);
    profileImage->setImageHash (imageHash);
}

void ProfileDialog::showProfile (const AuthorProfile& profile)
{
    setProfile (profile.teaser, profile.imageHash, profile.website, profile.soundcloud, profile.facebook,
                profile.twitter);
    setVisible (true);
    toFront (false);
    // The caret goes to the first field. A window without the display's focus gets it later, and
    // the dialog takes the keyboard then (KeyboardOwner).
    caretField = teaserField.get();
    takeKeyboard();
}

void ProfileDialog::takeKeyboard()
{
    if (!ownsKeyboard() || !isShowing() || hasKeyboardFocus (true))
        return;
    if (KeyboardOwner::handOverFromBehind (*this))
        return;
    getTypingTarget()->grabKeyboardFocus();
}

juce::Component* ProfileDialog::getTypingTarget()
{
    return caretField != nullptr ? caretField : teaserField.get();
}

std::vector<juce::Component*> ProfileDialog::getFields() const
{
    std::vector<juce::Component*> fields{teaserField.get()};
    for (const auto& field : linkFields)
        fields.push_back (field.get());
    return fields;
}

void ProfileDialog::moveCaret (bool forward)
{
    const auto fields = getFields();
    auto* from = juce::Component::getCurrentlyFocusedComponent();
    auto at = std::find (fields.begin(), fields.end(), from);
    if (at == fields.end())
        at = std::find (fields.begin(), fields.end(), getTypingTarget());
    const int count = (int)fields.size();
    const int index = ((int)(at - fields.begin()) + (forward ? 1 : count - 1)) % count;
    // Where the caret goes, also when the window cannot take the keyboard now.
    caretField = fields[(size_t)index];
    caretField->grabKeyboardFocus();
}

std::unique_ptr<juce::ComponentTraverser> ProfileDialog::createKeyboardFocusTraverser()
{
    return std::make_unique<FieldTraverser> (*this);
}

void ProfileDialog::setPresetsFolder (const juce::File& folder)
{
    presetsFolder = folder;
    profileImage->setPresetsFolder (folder);
}

std::unique_ptr<ProfileDialog::PictureChooser>
ProfileDialog::setPictureChooser (std::unique_ptr<PictureChooser> chooser)
{
    jassert (chooser != nullptr);
    std::swap (pictureChooser, chooser);
    return chooser;
}

void ProfileDialog::paint (juce::Graphics& g)
{
    panel.paint (g, getLocalBounds());
}

void ProfileDialog::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == pictureButton.get())
        choosePicture();
    else if (e.eventComponent == removeButton.get())
    {
        dropPictureChoice();
        profileImage->setImageHash ({});
    }
    else if (e.eventComponent == okButton.get())
        acceptChanges();
    else if (e.eventComponent == cancelButton.get())
        cancelChanges();
}

bool ProfileDialog::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::escapeKey))
        cancelChanges();
    else if (key.isKeyCode (juce::KeyPress::returnKey))
        moveCaret (true);
    else if (key.isKeyCode (juce::KeyPress::tabKey))
        moveCaret (!key.getModifiers().isShiftDown());
    return true;
}

void ProfileDialog::choosePicture()
{
    // The editor may close while the chooser is open: the answer then finds no dialog.
    juce::Component::SafePointer<ProfileDialog> dialog (this);
    pictureChooser->choose (
        [dialog] (const juce::File& file)
        {
            if (dialog != nullptr)
                dialog->usePictureFile (file);
        });
}

juce::Image ProfileDialog::makeProfilePicture (const juce::Image& source)
{
    return ProfilePictureCache::makeThumbnail (source);
}

juce::String ProfileDialog::unusablePictureMessage (ProfileImageDecoder::Problem problem)
{
    using Problem = ProfileImageDecoder::Problem;
    juce::String why;
    switch (problem)
    {
    case Problem::unknownFormat:
        why = "It is neither a PNG nor a JPEG file. Please save it in one of these formats and choose it "
              "again.";
        break;
    case Problem::colourModel:
        why = "It is a JPEG file in CMYK colours. Please save it in RGB colours and choose it again.";
        break;
    case Problem::tooLarge:
        why = "It is larger than a profile picture needs: at most " +
              juce::String (ProfileImageDecoder::kMaxSide) + " pixels a side and " +
              juce::String (ProfileImageDecoder::kMaxPixels / 1000000) +
              " million pixels in all. Please choose a smaller picture.";
        break;
    case Problem::none:
    case Problem::damaged:
    case Problem::stopped:
        why = "The file is damaged or cannot be read.";
        break;
    }
    return "Error\nThis picture cannot be used as your profile image.\n\n" + why;
}

// What reading a chosen picture came to.
struct ProfileDialog::PictureOutcome
{
    juce::String hash;         // the stored picture's image hash, when it is stored
    juce::String errorMessage; // else what the user is told
};

// Reads the chosen file and stores its picture, off the message thread, then hands the outcome
// to the dialog if it is still there.
class ProfileDialog::PictureJob : public juce::ThreadPoolJob
{
public:
    PictureJob (ProfileDialog& owner, int choiceNumber, juce::File chosen)
        : juce::ThreadPoolJob ("profile picture choice"), dialog (&owner), choice (choiceNumber),
          file (std::move (chosen)), folder (owner.presetsFolder)
    {
    }

    JobStatus runJob() override
    {
        const auto outcome = read();
        if (!shouldExit())
            juce::MessageManager::callAsync (
                [dialog = dialog, choice = choice, outcome]
                {
                    if (dialog != nullptr)
                        dialog->pictureRead (choice, outcome);
                });
        return jobHasFinished;
    }

private:
    PictureOutcome read()
    {
        const ProfileImageDecoder::StopCheck stop = [this] { return shouldExit(); };
        auto problem = ProfileImageDecoder::Problem::none;
        const auto source = ProfileImageDecoder::decodeFile (file, stop, &problem);
        if (!source.isValid())
            return {{}, unusablePictureMessage (problem)};

        // The file holds exactly the bytes its name is the hash of.
        juce::MemoryOutputStream png;
        const bool encoded = juce::PNGImageFormat().writeImageToStream (makeProfilePicture (source), png);
        const auto bytes = png.getMemoryBlock();
        const auto hash = imageHash (bytes);
        const auto stored = getHashedFile (folder, hash);
        if (!encoded || !store (stored, bytes))
            return {{}, kPictureNotStoredMessage};
        // Kept as a later decode of the file gives it, so that the dialog shows it at once (unless
        // the decode was stopped: that says nothing about the picture).
        auto decoded = ProfileImageDecoder::Problem::none;
        const auto kept = ProfileImageDecoder::decode (bytes.getData(), bytes.getSize(), stop, &decoded);
        if (decoded != ProfileImageDecoder::Problem::stopped)
            ProfilePictureCache::keep (stored, kept);
        return {hash, {}};
    }

    // Writes the PNG bytes, unless the file holds them already.
    static bool store (const juce::File& stored, const juce::MemoryBlock& png)
    {
        if (stored == juce::File())
            return false;
        juce::MemoryBlock existing;
        if (stored.existsAsFile() && stored.loadFileAsData (existing) && existing == png)
            return true;
        return writeFileAtomically (stored, png.getData(), png.getSize());
    }

    juce::Component::SafePointer<ProfileDialog> dialog;
    int choice;
    juce::File file;
    juce::File folder;
};

void ProfileDialog::usePictureFile (const juce::File& file)
{
    if (file == juce::File())
        return; // cancelled
    dropPictureChoice();
    if (pictureWorker == nullptr)
        pictureWorker = std::make_unique<juce::ThreadPool> (1);
    pictureBeingRead = true;
    pictureWorker->addJob (new PictureJob (*this, pictureChoice, file), true);
}

void ProfileDialog::pictureRead (int choice, const PictureOutcome& outcome)
{
    if (choice != pictureChoice || !pictureBeingRead)
        return; // a later choice, a removal or a new profile took its place
    pictureBeingRead = false;
    const bool accepting = std::exchange (acceptWhenRead, false);
    showWaitingForPicture (false);
    if (outcome.hash.isEmpty())
    {
        // The OK pressed meanwhile is not carried out: the dialog stays, with the user's values,
        // and the message says why the picture cannot be used.
        post (StringEvent (EventId::ShowMessage, outcome.errorMessage), false);
        return;
    }
    profileImage->setImageHash (outcome.hash);
    if (accepting)
        acceptChanges();
}

void ProfileDialog::dropPictureChoice()
{
    ++pictureChoice;
    pictureBeingRead = false;
    acceptWhenRead = false;
    showWaitingForPicture (false);
    if (pictureWorker != nullptr)
        pictureWorker->removeAllJobs (true, 0);
}

void ProfileDialog::showWaitingForPicture (bool waiting)
{
    waitingNote->setVisible (waiting);
    setMouseCursor (waiting ? juce::MouseCursor::WaitCursor : juce::MouseCursor::NormalCursor);
}

juce::String ProfileDialog::currentValue (Entry entry) const
{
    switch (entry)
    {
    case teaserEntry:
        return getTrimmedEditorText (*teaserField);
    case imageHashEntry:
        return profileImage->getImageHash();
    case websiteEntry:
    case soundcloudEntry:
    case facebookEntry:
    case twitterEntry:
        return getTrimmedEditorText (*linkFields[(size_t)(entry - websiteEntry)]);
    case numEntries:
        break;
    }
    return {};
}

void ProfileDialog::acceptChanges()
{
    // The chosen picture is what the user asked for: OK waits for it (pictureRead carries it out).
    if (pictureBeingRead)
    {
        acceptWhenRead = true;
        showWaitingForPicture (true);
        return;
    }
    for (int i = 0; i < numEntries; ++i)
    {
        const auto value = currentValue ((Entry)i);
        if (value != storedValues[(size_t)i])
            post (StringEvent (kChangeEvents[(size_t)i], value), true);
    }
    // The stored values stay: the next setProfile brings the store's.
    setVisible (false);
}

void ProfileDialog::cancelChanges()
{
    // A picture still being read is not wanted any more.
    dropPictureChoice();
    setVisible (false);
}

} // namespace tw
