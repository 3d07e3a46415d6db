#include "editor/widgets/MessageScreen.h"

#include <ArtworkData.h>

namespace tw
{

MessageScreen::MessageScreen (ControlEditor& editor, int width, int height)
    : Control (editor), panel (width, height), title (panel.createTitleLabel()),
      okButton (std::make_unique<Button> (editor, ArtworkData::DialogOk_png, ArtworkData::DialogOk_pngSize,
                                          ButtonStyle::TwoFrames))
{
    setBounds (0, 0, width, height);
    setOpaque (false);
    setWantsKeyboardFocus (true);

    addAndMakeVisible (*title);

    okButton->setTopLeftPosition (panel.getX() + DialogPanel::kWidth - DialogPanel::kButtonRowMargin -
                                      okButton->getWidth(),
                                  panel.getY() + DialogPanel::kButtonRowY);
    okButton->addListener (this);
    addAndMakeVisible (*okButton);

    subscribe (EventId::ShowMessage);
}

MessageScreen::~MessageScreen()
{
    okButton->removeListener (this);
}

void MessageScreen::handleEvent (const Event& event)
{
    if (event.id != EventId::ShowMessage)
        return;

    const auto text = event.getString();
    const int lineBreak = text.indexOfChar ('\n');
    title->setText (lineBreak < 0 ? text : text.substring (0, lineBreak), juce::dontSendNotification);
    body.set (lineBreak < 0 ? juce::String() : text.substring (lineBreak + 1), Font (4),
              {panel.getX() + DialogPanel::kTextX, panel.getY() + DialogPanel::kTextBaseline},
              DialogPanel::kTextWidth);

    setVisible (true);
    toFront (true);
    repaint();
}

void MessageScreen::withdraw (const juce::String& messageTitle)
{
    if (isVisible() && getTitle() == messageTitle)
        setVisible (false);
}

void MessageScreen::paint (juce::Graphics& g)
{
    panel.paint (g, getLocalBounds());
    g.setColour (juce::Colours::black);
    body.draw (g);
}

void MessageScreen::buttonClicked (juce::Button*)
{
    setVisible (false);
}

void MessageScreen::focusLost (FocusChangeType)
{
    // Only another component of the program taking the focus closes the screen: focus that
    // leaves the plug-in's window (the user turns to the host) comes back with the window.
    if (isVisible() && juce::Component::getCurrentlyFocusedComponent() != nullptr)
        setVisible (false);
}

void MessageScreen::takeKeyboard()
{
    if (isShowing() && !hasKeyboardFocus (true))
        grabKeyboardFocus();
}

bool MessageScreen::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::escapeKey) || key.isKeyCode (juce::KeyPress::returnKey))
        setVisible (false);
    return true;
}

} // namespace tw
