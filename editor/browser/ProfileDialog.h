#pragma once

#include "presets/pictures/ProfileImageDecoder.h"

#include "editor/browser/PresetDetails.h"
#include "editor/widgets/Button.h"
#include "editor/widgets/Control.h"
#include "editor/widgets/DialogPanel.h"
#include "editor/widgets/KeyboardOwner.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace tw
{

class Label;
class ModalTextEditor;
class ProfileImage;

// The dialog in which the user edits their public author profile: a teaser text, a picture and
// four links (website, SoundCloud, Facebook, Twitter). It covers the whole editor with a dark
// backdrop and draws a 600 x 384 panel in its middle; while shown it takes every mouse press
// meant for the editor, without a modal loop.
//
// The editor fills it with the stored profile (setProfile) and shows it (showProfile) with the
// caret in the teaser field, its first; while it is open the keyboard is its own (KeyboardOwner):
// nothing behind it takes a key, and the caret never leaves its fields. Return or Tab ends a
// field's edit and takes the caret to the next field (Shift+Tab: the previous one), from the last
// back to the first; a click on the dialog outside its fields leaves the caret where it is. OK
// posts one event per value that differs from the stored one (forwarded to the preset manager,
// which queues the change for the exchange) and hides the dialog; Cancel, or Escape in any of its
// fields, only hides it.
//
// A new picture (a PNG or JPEG file, decoded without trusting it: ProfileImageDecoder) is
// chosen with the framework's asynchronous file chooser, cropped to its centred square, scaled
// to 80 x 80, encoded as PNG and stored in the presets folder under its image hash (written to a
// temporary file and renamed; a file already holding those bytes is left alone). All of that runs
// on a thread of the dialog's own: meanwhile the previous picture (or the default one) shows and
// the dialog goes on taking typing and clicks. When it is done the dialog shows the new picture;
// the hash reaches the store only with OK. OK pressed while the picture is still read waits for
// it, saying so under the picture (and with the busy cursor), and is carried out when the picture
// is stored. A picture that cannot be used or stored is reported ("Error\n...") and the previous
// picture stays; an OK that waited for it is not carried out, and the dialog stays open. Choosing
// again, removing the picture, Cancel or filling the dialog anew drops a choice still being read
// (and an OK that waited for it); one that ends after the dialog is gone does nothing.
//
// Message thread only.
class ProfileDialog : public Control, public juce::Component, public KeyboardOwner
{
public:
    static constexpr int kPanelWidth = 600;
    static constexpr int kPanelHeight = 384;
    static constexpr int kPictureSize = 80;
    static constexpr const char* kChooserTitle =
        "Please choose a profile image (it will be scaled or cropped to 80x80)";
    // What the user is told about a chosen picture that cannot be used, and why.
    static juce::String unusablePictureMessage (ProfileImageDecoder::Problem problem);
    // Shown while OK waits for a chosen picture to be read.
    static constexpr const char* kWaitingForPictureText = "Reading the picture...";
    static constexpr const char* kPictureNotStoredMessage =
        "Error\nThe profile image could not be saved.\n\nPlease make sure that the presets folder can be "
        "written to.";

    // Asks the user for one picture file and returns at once. onChosen is called later, on the
    // message thread, with the chosen file, or with no file when the user cancels; a question
    // asked again replaces one still open.
    class PictureChooser
    {
    public:
        virtual ~PictureChooser() = default;
        virtual void choose (std::function<void (const juce::File&)> onChosen) = 0;
    };

    // The framework's file chooser, launched asynchronously, titled kChooserTitle, without a
    // start folder or file pattern. It goes with the dialog, and its answer with it.
    class FileChooserPictureChooser : public PictureChooser
    {
    public:
        void choose (std::function<void (const juce::File&)> onChosen) override;

    private:
        std::unique_ptr<juce::FileChooser> chooser;
    };

    // Covers (0, 0, width, height), the editor's size; the panel lies in its middle. Added to
    // the editor hidden (addChildComponent); presetsFolder is where pictures are stored and found,
    // which the editor may give later (setPresetsFolder).
    ProfileDialog (ControlEditor& editor, int width, int height, const juce::File& presetsFolder = {});
    ~ProfileDialog() override;

    // The stored profile: kept as the values OK compares with, shown in the fields (as they
    // are) and the picture.
    void setProfile (const juce::String& teaser, const juce::String& imageHash, const juce::String& website,
                     const juce::String& soundcloudId, const juce::String& facebookId,
                     const juce::String& twitterId);
    // setProfile with the profile's fields, then brings the dialog to the front and shows it.
    void showProfile (const AuthorProfile& profile);

    void setPresetsFolder (const juce::File& folder);

    // Puts another chooser in place (tests answer through one); returns the one it replaces.
    std::unique_ptr<PictureChooser> setPictureChooser (std::unique_ptr<PictureChooser> chooser);

    // A picture as the profile stores it: the source cropped to its centred square and scaled to
    // 80 x 80 in high quality, in the source's pixel format.
    static juce::Image makeProfilePicture (const juce::Image& source);

    void paint (juce::Graphics& g) override;
    // Reached through the four buttons too: the dialog acts on presses, not on clicks.
    void mouseDown (const juce::MouseEvent& e) override;
    // While open it owns the keyboard: a key its fields leave ends here. Escape cancels; Return
    // and Tab move the caret on.
    bool keyPressed (const juce::KeyPress& key) override;
    // Its fields, in order; the default is the field that had the caret last.
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    bool ownsKeyboard() const override { return isVisible(); }
    // The field that had the caret last (the teaser field, the first one, when the dialog opens)
    // takes the keyboard, unless a part of the dialog has it or a dialog open above this one
    // takes it.
    void takeKeyboard() override;
    juce::Component* getTypingTarget() override;

    // The parts, for the editor's tests.
    juce::Rectangle<int> getPanelBounds() const noexcept { return panel.getBounds(); }
    juce::TextEditor& getTeaserField() noexcept;
    juce::TextEditor& getLinkField (PresetDetails::Link link) noexcept;
    const ProfileImage& getProfileImage() const noexcept { return *profileImage; }
    // Whether a chosen picture is still being read and stored.
    bool isReadingPicture() const noexcept { return pictureBeingRead; }
    Button& getPictureButton() noexcept { return *pictureButton; }
    Button& getRemoveButton() noexcept { return *removeButton; }
    Button& getOkButton() noexcept { return *okButton; }
    Button& getCancelButton() noexcept { return *cancelButton; }

private:
    // Stored values and fields of the six profile entries, in posting order.
    enum Entry
    {
        teaserEntry,
        imageHashEntry,
        websiteEntry,
        soundcloudEntry,
        facebookEntry,
        twitterEntry,
        numEntries
    };

    class Field;
    class FieldTraverser;

    // One link row: its title, its field (returned, added to the dialog) and the hint below it.
    std::unique_ptr<ModalTextEditor> addField (const juce::String& title, const juce::String& hint,
                                               int rowTop);
    // The five fields in their order on the panel.
    std::vector<juce::Component*> getFields() const;
    // Takes the caret from the field that has it to the next field (or the previous one).
    void moveCaret (bool forward);
    Label& addLabel (const juce::String& text, int sizeIndex, juce::Colour colour,
                     juce::Rectangle<int> bounds, juce::Justification justification);
    void choosePicture();
    class PictureJob;
    struct PictureOutcome;
    // The chosen file becomes the picture: decoded, cut, stored under its hash (PictureJob, off
    // the message thread) and shown when done. A file that does not decode changes nothing.
    void usePictureFile (const juce::File& file);
    void pictureRead (int choice, const PictureOutcome& outcome);
    // A choice still being read is no longer wanted.
    void dropPictureChoice();
    juce::String currentValue (Entry entry) const;
    // OK: posts the changed values and hides the dialog, once a chosen picture is read.
    void acceptChanges();
    // Cancel or Escape: hides the dialog, dropping a choice still being read.
    void cancelChanges();
    void showWaitingForPicture (bool waiting);

    DialogPanel panel;
    juce::File presetsFolder;
    std::vector<std::unique_ptr<Label>> labels;
    std::unique_ptr<ModalTextEditor> teaserField;
    std::unique_ptr<ProfileImage> profileImage;
    std::array<std::unique_ptr<ModalTextEditor>, PresetDetails::numLinks> linkFields;
    std::unique_ptr<Button> pictureButton, removeButton, okButton, cancelButton;
    std::array<juce::String, numEntries> storedValues;
    std::unique_ptr<PictureChooser> pictureChooser;
    int pictureChoice = 0; // counts the choices: only the latest one's result is shown
    bool pictureBeingRead = false;
    bool acceptWhenRead = false; // OK was pressed while the picture was read
    Label* waitingNote = nullptr;
    juce::Component* caretField = nullptr; // the field that had the caret last
    // Last: it goes first, ending a picture's reading before the rest of the dialog.
    std::unique_ptr<juce::ThreadPool> pictureWorker;

    JUCE_DECLARE_NON_COPYABLE (ProfileDialog)
};

} // namespace tw
