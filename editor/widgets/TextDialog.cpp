#include "editor/widgets/TextDialog.h"

#include "editor/widgets/ModalTextEditor.h"

#include <ArtworkData.h>

namespace tw
{

namespace
{
// Offsets from the panel's corner; g is the laid-out height of the prompt.
constexpr int kFieldX = 25, kFieldWidth = 200, kFieldHeight = 18;
constexpr int kFieldY = 64;        // + g
constexpr int kButtonY = 94;       // + g
constexpr int kNoteBaseline = 139; // + g
constexpr int kOkX = 20;
constexpr int kButtonGap = 10;

constexpr juce::uint32 kNoteColour = 0xFF181818;

// Keeps the dialog's keyboard focus in its field: the field is where the focus goes, and there
// is nowhere to move it on to.
class FieldFocusTraverser : public juce::KeyboardFocusTraverser
{
public:
    explicit FieldFocusTraverser (juce::Component& textField) : field (textField) {}

    juce::Component* getDefaultComponent (juce::Component*) override { return &field; }
    juce::Component* getNextComponent (juce::Component*) override { return nullptr; }
    juce::Component* getPreviousComponent (juce::Component*) override { return nullptr; }
    std::vector<juce::Component*> getAllComponents (juce::Component*) override { return {&field}; }

private:
    juce::Component& field;
};
} // namespace

TextDialog::TextDialog (ControlEditor& editor, int width, int height)
    : Control (editor), panel (width, height), title (panel.createTitleLabel()),
      okButton (std::make_unique<Button> (editor, ArtworkData::DialogOk_png, ArtworkData::DialogOk_pngSize,
                                          ButtonStyle::TwoFrames)),
      cancelButton (std::make_unique<Button> (editor, ArtworkData::DialogCancel_png,
                                              ArtworkData::DialogCancel_pngSize, ButtonStyle::TwoFrames))
{
    setBounds (0, 0, width, height);
    setOpaque (false);
    // A click on the backdrop leaves the focus in the field.
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);

    addAndMakeVisible (*title);

    field.setMultiLine (false);
    field.setPasswordCharacter (0);
    field.setPopupMenuEnabled (false);
    field.setSelectAllWhenFocused (true);
    applyDialogFieldLook (field);
    field.setBounds (panel.getX() + kFieldX, panel.getY() + 110, kFieldWidth, kFieldHeight);
    field.addListener (this);
    addAndMakeVisible (field);

    okButton->setTopLeftPosition (panel.getX() + kOkX, panel.getY() + 140);
    cancelButton->setTopLeftPosition (okButton->getRight() + kButtonGap, panel.getY() + 140);
    for (auto* button : {okButton.get(), cancelButton.get()})
    {
        button->addMouseListener (this, false);
        addAndMakeVisible (*button);
    }
}

TextDialog::~TextDialog()
{
    finish (false);
    field.removeListener (this);
    for (auto* button : {okButton.get(), cancelButton.get()})
        button->removeMouseListener (this);
}

void TextDialog::run (const TextRequest& request, Callback callback)
{
    cancel();

    title->setText (request.title, juce::dontSendNotification);
    const juce::Point<int> textStart (panel.getX() + DialogPanel::kTextX,
                                      panel.getY() + DialogPanel::kTextBaseline);
    prompt.set (request.prompt, Font (4), textStart, DialogPanel::kTextWidth);
    layOut (prompt.getHeight());
    note.set (request.secondText, Font (2), {textStart.x, panel.getY() + kNoteBaseline + prompt.getHeight()},
              DialogPanel::kTextWidth);

    // Setting a text skips the field's input rules: the default keeps to them as typing does.
    maximumLength = request.maximumLength;
    allowedCharacters = request.allowedCharacters;
    field.setInputRestrictions (maximumLength, allowedCharacters);
    field.setText (filterEnteredText (request.defaultText, maximumLength, allowedCharacters), false);

    onClose = std::move (callback);
    asking = true;

    setVisible (true);
    toFront (true); // the focus goes to the field (createKeyboardFocusTraverser)
    field.selectAll();
    repaint();
}

void TextDialog::cancel()
{
    finish (false);
}

void TextDialog::finish (bool accepted)
{
    if (!asking)
        return;
    asking = false;

    // Pasted or typed, the text kept to the field's rules; the answer does so whatever happened.
    const auto text = accepted ? filterEnteredText (field.getText(), maximumLength, allowedCharacters).trim()
                               : juce::String();
    const auto callback = std::move (onClose);
    onClose = nullptr;

    // Hidden first: the field's focus loss then finds no question open.
    setVisible (false);
    field.setText ({}, false);
    if (callback)
        callback (text);
}

void TextDialog::layOut (int promptHeight)
{
    field.setTopLeftPosition (panel.getX() + kFieldX, panel.getY() + kFieldY + promptHeight);
    const int buttonY = panel.getY() + kButtonY + promptHeight;
    okButton->setTopLeftPosition (okButton->getX(), buttonY);
    cancelButton->setTopLeftPosition (cancelButton->getX(), buttonY);
}

void TextDialog::paint (juce::Graphics& g)
{
    panel.paint (g, getLocalBounds());
    g.setColour (juce::Colours::black);
    prompt.draw (g);
    g.setColour (juce::Colour (kNoteColour));
    note.draw (g);
}

void TextDialog::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == okButton.get())
        finish (true);
    else if (e.eventComponent == cancelButton.get())
        finish (false);
}

std::unique_ptr<juce::ComponentTraverser> TextDialog::createKeyboardFocusTraverser()
{
    return std::make_unique<FieldFocusTraverser> (field);
}

void TextDialog::textEditorReturnKeyPressed (juce::TextEditor&)
{
    finish (true);
}

void TextDialog::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    finish (false);
}

void TextDialog::textEditorFocusLost (juce::TextEditor&)
{
    // The loss arrives posted: by then the field may have the focus again (a next question).
    if (!asking || field.hasKeyboardFocus (false))
        return;
    // Focus that left the window comes back with it; focus kept within the dialog changes nothing.
    auto* nowFocused = juce::Component::getCurrentlyFocusedComponent();
    if (nowFocused == nullptr || isParentOf (nowFocused))
        return;
    // Another part of the editor took the focus (a closing menu hands it back to where it came
    // from): the question stays, with its text, and takes the keyboard back. Only the user ends it.
    if (getTopLevelComponent()->isParentOf (nowFocused))
        takeKeyboard();
}

void TextDialog::takeKeyboard()
{
    if (!asking || !isShowing() || field.hasKeyboardFocus (false))
        return;
    // Taking the focus selects everything: the user's caret and selection come back instead.
    const auto selection = field.getHighlightedRegion();
    const int caret = field.getCaretPosition();
    field.grabKeyboardFocus();
    if (selection.isEmpty())
        field.setCaretPosition (caret);
    else
        field.setHighlightedRegion (selection);
}

} // namespace tw
