/*
 * Shows a confirmation question over the editor and turns a press on one of its buttons into a
 * posted event and an optional callback. show stores the two events and the callback and shows one
 * pair of buttons. Every way a question ends (a button press, Escape, another show, destruction)
 * goes through finish. finish posts at most one event, hides the dialog and then calls the
 * callback. The asking flag makes finish run once per question and tells the keyboard owner when
 * the dialog wants the focus.
 */
#include "editor/widgets/OkCancelDialog.h"

#include <ArtworkData.h>

namespace tw
{

namespace
{
std::unique_ptr<Button> makeButton (ControlEditor& editor, const void* png, int pngSize)
{
    return std::make_unique<Button> (editor, png, pngSize, ButtonStyle::TwoFrames);
}

// The space between the two buttons of a pair.
constexpr int kButtonGap = 10;
} // namespace

OkCancelDialog::OkCancelDialog (ControlEditor& editor, int width, int height)
    : Control (editor), panel (width, height),
      okButton (makeButton (editor, ArtworkData::DialogOk_png, ArtworkData::DialogOk_pngSize)),
      cancelButton (makeButton (editor, ArtworkData::DialogCancel_png, ArtworkData::DialogCancel_pngSize)),
      yesButton (makeButton (editor, ArtworkData::DialogYes_png, ArtworkData::DialogYes_pngSize)),
      noButton (makeButton (editor, ArtworkData::DialogNo_png, ArtworkData::DialogNo_pngSize)),
      title (panel.createTitleLabel())
{
    // The dialog covers its whole given area, so it sits over the editor; it is not opaque, so
    // what lies behind it is painted too.
    setBounds (0, 0, width, height);
    setOpaque (false);
    // The dialog takes the focus so that Escape reaches keyPressed.
    setWantsKeyboardFocus (true);

    addAndMakeVisible (*title);

    // The second button of a pair ends 20 px from the panel's right edge, the first lies 10 px
    // left of it; Yes and No take the places of OK and Cancel.
    const int y = panel.getY() + DialogPanel::kButtonRowY;
    // Yes and No use the same two places as OK and Cancel. For 60 px buttons, the second lies at
    // panel x + kWidth - kButtonRowMargin - 60 and the first 70 px left of that.
    const int secondX =
        panel.getX() + DialogPanel::kWidth - DialogPanel::kButtonRowMargin - cancelButton->getWidth();
    const int firstX = secondX - kButtonGap - okButton->getWidth();
    // The buttons start hidden until show makes one pair visible. The dialog listens to their
    // mouse events, so its own mouseDown sees presses on them.
    for (auto* button : {cancelButton.get(), okButton.get(), noButton.get(), yesButton.get()})
    {
        const bool first = button == okButton.get() || button == yesButton.get();
        button->setTopLeftPosition (first ? firstX : secondX, y);
        button->addMouseListener (this, false);
        addChildComponent (*button);
    }
}

OkCancelDialog::~OkCancelDialog()
{
    // An open question ends dismissed: both events are deleted unposted and the callback runs.
    finish (Answer::Dismissed);
    for (auto* button : {cancelButton.get(), okButton.get(), noButton.get(), yesButton.get()})
        button->removeMouseListener (this);
}

void OkCancelDialog::show (const juce::String& titleText, const juce::String& messageText,
                           std::unique_ptr<Event> first, std::unique_ptr<Event> second, bool yesNo,
                           Callback callback)
{
    // The earlier question's callback runs and its events go before the new ones are stored.
    finish (Answer::Dismissed);

    firstEvent = std::move (first);
    secondEvent = std::move (second);
    onAnswer = std::move (callback);
    asking = true;

    okButton->setVisible (!yesNo);
    cancelButton->setVisible (!yesNo);
    yesButton->setVisible (yesNo);
    noButton->setVisible (yesNo);

    title->setText (titleText, juce::dontSendNotification);
    message.set (messageText, Font (4),
                 {panel.getX() + DialogPanel::kTextX, panel.getY() + DialogPanel::kTextBaseline},
                 DialogPanel::kTextWidth);

    setVisible (true);
    toFront (true);
    repaint();
}

void OkCancelDialog::finish (Answer answer)
{
    // A second call for the same question does nothing, for example the destructor after a button
    // has answered.
    if (!asking)
        return;
    asking = false;

    // Taken out first: the callback may show the next question.
    const auto first = std::move (firstEvent);
    const auto second = std::move (secondEvent);
    const auto callback = std::move (onAnswer);
    // A moved-from std::function is left in an unspecified state, so it is cleared explicitly.
    onAnswer = nullptr;

    // Dismissed picks no event, and a null event for the pressed button posts nothing.
    const Event* chosen = answer == Answer::First    ? first.get()
                          : answer == Answer::Second ? second.get()
                                                     : nullptr;
    if (chosen != nullptr)
        post (*chosen, true);
    // The dialog hides before the callback, so a question the callback shows stays visible.
    setVisible (false);
    if (callback)
        callback (answer);
}

void OkCancelDialog::takeKeyboard()
{
    // The dialog grabs the focus only while a question is open and on screen, and only if the
    // focus is not already inside it.
    if (ownsKeyboard() && isShowing() && !hasKeyboardFocus (true))
        grabKeyboardFocus();
}

void OkCancelDialog::paint (juce::Graphics& g)
{
    panel.paint (g, getLocalBounds());
    g.setColour (juce::Colours::black);
    message.draw (g);
}

bool OkCancelDialog::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::escapeKey))
        finish (Answer::Dismissed);
    // Every key is consumed, so none reaches the editor behind the dialog.
    return true;
}

void OkCancelDialog::mouseDown (const juce::MouseEvent& e)
{
    auto* pressed = e.eventComponent;
    if (pressed == okButton.get() || pressed == yesButton.get())
        finish (Answer::First);
    else if (pressed == cancelButton.get() || pressed == noButton.get())
        finish (Answer::Second);
}

} // namespace tw
