#include "editor/widgets/MessageScreen.h"

#include <ArtworkData.h>

#include <algorithm>
#include <cmath>

namespace tw
{

namespace
{
// The body's area in the panel: from just under the title bar to just above the button row, the
// text's width and, in the panel's right margin, a thin scroll bar for a body that does not fit.
constexpr int kBodyTop = DialogPanel::kTitleBarHeight + 4;
constexpr int kBodyBottom = DialogPanel::kButtonRowY - 8;
constexpr int kScrollBarGap = 4;
constexpr int kScrollBarThickness = 8;
constexpr int kBodyMargin = 4; // below the last line
constexpr int kFontSizeIndex = 4;
} // namespace

// The body's text, laid out once per message, as tall as its lines (at least the area's height).
class MessageScreen::BodyText : public juce::Component
{
public:
    BodyText()
    {
        setInterceptsMouseClicks (false, false);
        setOpaque (false);
    }

    void set (const juce::String& text, int areaHeight)
    {
        const Font font (kFontSizeIndex);
        const int firstBaseline = DialogPanel::kTextBaseline - kBodyTop;
        glyphs.set (text, font, {0, firstBaseline}, DialogPanel::kTextWidth);
        const int needed =
            glyphs.getHeight() == 0
                ? 0
                : firstBaseline - (int)std::floor (font.get().getAscent()) + glyphs.getHeight() + kBodyMargin;
        setSize (DialogPanel::kTextWidth, juce::jmax (areaHeight, needed));
        repaint();
    }

    const DialogText& getGlyphs() const noexcept { return glyphs; }

    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colours::black);
        glyphs.draw (g);
    }

private:
    DialogText glyphs;
};

MessageScreen::MessageScreen (ControlEditor& editor, int width, int height)
    : Control (editor), panel (width, height), title (panel.createTitleLabel()),
      bodyText (std::make_unique<BodyText>()),
      okButton (std::make_unique<Button> (editor, ArtworkData::DialogOk_png, ArtworkData::DialogOk_pngSize,
                                          ButtonStyle::TwoFrames))
{
    setBounds (0, 0, width, height);
    setOpaque (false);
    setWantsKeyboardFocus (true);

    addAndMakeVisible (*title);

    // The scroll bar shows only for a body longer than the area; the keys stay the screen's.
    bodyView.setScrollBarsShown (true, false);
    bodyView.setScrollBarThickness (kScrollBarThickness);
    bodyView.setWantsKeyboardFocus (false);
    bodyView.getVerticalScrollBar().setWantsKeyboardFocus (false);
    bodyView.setViewedComponent (bodyText.get(), false);
    bodyView.setBounds (getBodyArea());
    addAndMakeVisible (bodyView);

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
    bodyView.setViewedComponent (nullptr, false);
}

juce::Rectangle<int> MessageScreen::getBodyArea() const
{
    return {panel.getX() + DialogPanel::kTextX, panel.getY() + kBodyTop,
            DialogPanel::kTextWidth + kScrollBarGap + kScrollBarThickness, kBodyBottom - kBodyTop};
}

const juce::String& MessageScreen::getBody() const noexcept
{
    return bodyText->getGlyphs().getText();
}

void MessageScreen::handleEvent (const Event& event)
{
    if (event.id != EventId::ShowMessage)
        return;

    const auto text = event.getString();
    if (!isVisible())
    {
        show (text);
        return;
    }
    // Said already, or about to be: once is enough.
    if (text == shownText || std::find (waiting.begin(), waiting.end(), text) != waiting.end() ||
        (int)waiting.size() >= kMaxWaiting)
        return;
    waiting.push_back (text);
}

void MessageScreen::show (const juce::String& text)
{
    shownText = text;
    const int lineBreak = text.indexOfChar ('\n');
    title->setText (lineBreak < 0 ? text : text.substring (0, lineBreak), juce::dontSendNotification);
    bodyText->set (lineBreak < 0 ? juce::String() : text.substring (lineBreak + 1), bodyView.getHeight());
    bodyView.setViewPosition (0, 0);

    setVisible (true);
    toFront (true);
    repaint();
}

void MessageScreen::withdraw (const juce::String& messageTitle)
{
    const auto titleOf = [] (const juce::String& text)
    {
        const int lineBreak = text.indexOfChar ('\n');
        return lineBreak < 0 ? text : text.substring (0, lineBreak);
    };
    waiting.erase (std::remove_if (waiting.begin(), waiting.end(),
                                   [&] (const juce::String& text) { return titleOf (text) == messageTitle; }),
                   waiting.end());
    if (isVisible() && titleOf (shownText) == messageTitle)
        closeMessage();
}

void MessageScreen::closeMessage()
{
    if (waiting.empty())
    {
        setVisible (false);
        return;
    }
    const auto next = waiting.front();
    waiting.pop_front();
    show (next);
}

void MessageScreen::paint (juce::Graphics& g)
{
    panel.paint (g, getLocalBounds());
}

void MessageScreen::buttonClicked (juce::Button*)
{
    closeMessage();
}

void MessageScreen::focusLost (FocusChangeType)
{
    // Only another component of the program taking the focus closes the screen: focus that
    // leaves the plug-in's window (the user turns to the host) comes back with the window.
    if (isVisible() && juce::Component::getCurrentlyFocusedComponent() != nullptr)
        setVisible (false);
}

void MessageScreen::visibilityChanged()
{
    // Messages wait only behind one that is shown.
    if (!isVisible())
    {
        waiting.clear();
        shownText.clear();
    }
}

void MessageScreen::takeKeyboard()
{
    if (isShowing() && !hasKeyboardFocus (true))
        grabKeyboardFocus();
}

bool MessageScreen::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::escapeKey) || key.isKeyCode (juce::KeyPress::returnKey))
    {
        closeMessage();
        return true;
    }

    const int line = (int)std::ceil (Font (kFontSizeIndex).getHeight());
    const int page = juce::jmax (line, bodyView.getHeight() - line);
    const int y = bodyView.getViewPositionY();
    if (key.isKeyCode (juce::KeyPress::downKey))
        bodyView.setViewPosition (0, y + line);
    else if (key.isKeyCode (juce::KeyPress::upKey))
        bodyView.setViewPosition (0, y - line);
    else if (key.isKeyCode (juce::KeyPress::pageDownKey) || key.isKeyCode (juce::KeyPress::spaceKey))
        bodyView.setViewPosition (0, y + page);
    else if (key.isKeyCode (juce::KeyPress::pageUpKey))
        bodyView.setViewPosition (0, y - page);
    else if (key.isKeyCode (juce::KeyPress::homeKey))
        bodyView.setViewPosition (0, 0);
    else if (key.isKeyCode (juce::KeyPress::endKey))
        bodyView.setViewPosition (0, bodyText->getHeight());
    return true;
}

void MessageScreen::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Also what the body's view did not take (at either end): nothing below the screen scrolls.
    bodyView.useMouseWheelMoveIfNeeded (e.getEventRelativeTo (&bodyView), wheel);
}

} // namespace tw
