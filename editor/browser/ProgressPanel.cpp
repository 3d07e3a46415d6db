#include "editor/browser/ProgressPanel.h"

#include "common/EditorPalette.h"
#include "common/ProductConstants.h"

#include <cmath>

namespace tw
{

// ---- ProgressBar --------------------------------------------------------------------------

ProgressBar::ProgressBar (ControlEditor& editor) : Control (editor)
{
    setOpaque (true);
    setSize (kWidth, kHeight);
}

void ProgressBar::setFraction (float newFraction)
{
    fraction = std::isfinite (newFraction) ? juce::jlimit (0.0f, 1.0f, newFraction) : 0.0f;
    repaint();
}

void ProgressBar::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF1E1E1E));
    g.setColour (kAccentColour);
    g.fillRect (0.0f, 0.0f, fraction * (float)getWidth(), (float)getHeight());
}

// ---- ProgressPanel --------------------------------------------------------------------------

ProgressPanel::ProgressPanel (ControlEditor& editor, int width, int height) : Control (editor)
{
    bar = std::make_unique<ProgressBar> (editor);
    bar->setTopLeftPosition (0, 8);
    addAndMakeVisible (*bar);

    statusLabel = std::make_unique<Label> (1, juce::String());
    statusLabel->setColour (juce::Label::textColourId, juce::Colour (kLabelTextColour));
    statusLabel->setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (*statusLabel);

    setSize (width, height);
    layOutStatus();
    juce::Component::setVisible (true);
}

ProgressPanel::~ProgressPanel()
{
    stopTimer();
}

void ProgressPanel::setVisible (bool shouldBeVisible)
{
    juce::Component::setVisible (shouldBeVisible);
    if (shouldBeVisible)
        startTimer (kDotPeriodMs);
    else
        stopTimer();
}

void ProgressPanel::setStatus (const juce::String& text)
{
    dotCount = 0;
    statusLabel->setText (text, juce::dontSendNotification);
    layOutStatus();
}

void ProgressPanel::layOutStatus()
{
    // The status takes the room right of the bar up to the panel's edge, on the bar's line; a
    // text that would not fit there with all its dots takes a second line below (the panel's
    // height holds two), so it always shows whole and does not jump as the dots move.
    const int width = juce::jmax (0, getWidth() - kStatusX);
    const auto font = statusLabel->getFont();
    const auto widest =
        statusLabel->getText().trimCharactersAtEnd (".") + juce::String::repeatedString (".", kDotCycle - 1);
    const bool oneLine = font.getStringWidthFloat (widest) <= (float)width;
    statusLabel->setBounds (kStatusX, 0, width,
                            oneLine ? kStatusLineHeight : juce::jmax (kStatusLineHeight, getHeight()));
}

void ProgressPanel::setProgress (float fraction)
{
    bar->setFraction (fraction);
}

void ProgressPanel::advanceDots()
{
    dotCount = (dotCount + 1) % kDotCycle;
    const auto text = statusLabel->getText().trimCharactersAtEnd (".");
    statusLabel->setText (text + juce::String::repeatedString (".", dotCount), juce::dontSendNotification);
}

void ProgressPanel::timerCallback()
{
    advanceDots();
}

} // namespace tw
