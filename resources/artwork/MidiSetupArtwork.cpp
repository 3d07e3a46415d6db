#include "resources/artwork/ArtworkPainters.h"
#include "resources/artwork/ArtworkStyle.h"

namespace tw::Artwork
{

namespace
{
// Where the panel's menus lie (the editor places them over the picture): the input and octave
// menus in the first column, the channel and note menus in the second, one row each.
constexpr float kFirstColumn = 88.0f;
constexpr float kSecondColumnEnd = 259.0f;
constexpr float kInputRow = 84.0f;
constexpr float kNoteRow = 104.0f;
constexpr float kRowHeight = 15.0f;
constexpr float kTextColumn = 292.0f;

// A one-octave keyboard, every key drawn alike and dim: a picture of what the trigger note
// chooses from. The picture is fixed, so no key is lit: a lit key would read as the chosen note.
void drawOctave (juce::Graphics& g, juce::Rectangle<float> area)
{
    constexpr int whiteKeys = 7;
    const float keyWidth = area.getWidth() / (float)whiteKeys;
    for (int k = 0; k < whiteKeys; ++k)
    {
        const auto key = juce::Rectangle<float> (area.getX() + (float)k * keyWidth, area.getY(), keyWidth,
                                                 area.getHeight())
                             .reduced (0.75f, 0.0f);
        g.setColour (Palette::caption().withAlpha (0.22f));
        g.fillRoundedRectangle (key, 2.0f);
    }
    // The black keys sit between the white keys 1-2, 2-3, 4-5, 5-6 and 6-7.
    for (int gap : {1, 2, 4, 5, 6})
    {
        const float x = area.getX() + (float)gap * keyWidth - keyWidth * 0.3f;
        const auto key = juce::Rectangle<float> (x, area.getY(), keyWidth * 0.6f, area.getHeight() * 0.6f);
        g.setColour (Palette::panel().darker (0.5f));
        g.fillRoundedRectangle (key, 1.5f);
    }
}
} // namespace

void paintMidiSetupBackground (juce::Graphics& g, const Frame& frame)
{
    const auto area = juce::Rectangle<float> ((float)frame.width, (float)frame.height);
    drawPanel (g, area.reduced (0.5f));
    drawSectionTitle (g, "MIDI Triggering", {20.0f, 14.0f, 300.0f, 16.0f});
    g.setColour (Palette::hairline());
    g.drawHorizontalLine (40, 20.0f, area.getRight() - 20.0f);

    // The menus' row captions, right-aligned before the first column.
    const juce::Rectangle<float> captions (16.0f, 0.0f, kFirstColumn - 24.0f, kRowHeight);
    drawCaption (g, "Listen to", captions.withY (kInputRow), juce::Justification::centredRight, 11.0f);
    drawCaption (g, "Trigger by", captions.withY (kNoteRow), juce::Justification::centredRight, 11.0f);
    drawCaption (g, "Which notes restart the LFOs",
                 {kFirstColumn, 60.0f, kSecondColumnEnd - kFirstColumn, 14.0f},
                 juce::Justification::centredLeft, 10.0f);

    drawField (g, {kFirstColumn, 150.0f, kSecondColumnEnd - kFirstColumn, 78.0f});
    drawOctave (g, {kFirstColumn + 10.0f, 160.0f, kSecondColumnEnd - kFirstColumn - 20.0f, 58.0f});

    // Between the menus and the explanation.
    g.setColour (Palette::hairline());
    g.drawVerticalLine ((int)kTextColumn - 16, 56.0f, area.getBottom() - 24.0f);

    g.setColour (Palette::caption());
    g.setFont (font (11.0f));
    const float width = area.getRight() - 20.0f - kTextColumn;
    g.drawMultiLineText ("LFOs set to \"Retrig.\", \"1-Shot\" or \"Pitch -> Rate\" restart with every note "
                         "they receive.",
                         (int)kTextColumn, 70, (int)width, juce::Justification::left, 2.0f);
    g.drawMultiLineText ("Take the notes from your DAW's track, or from a MIDI device of this computer "
                         "on one channel or all.",
                         (int)kTextColumn, 128, (int)width, juce::Justification::left, 2.0f);
    g.drawMultiLineText ("Choose an octave to let only its notes trigger, and a note to let only that "
                         "one trigger.",
                         (int)kTextColumn, 186, (int)width, juce::Justification::left, 2.0f);
}

void paintMidiSetupMenu (juce::Graphics& g, const Frame& frame)
{
    drawMenuFace (g, {(float)frame.width, (float)frame.height}, frame.index == 1, true);
}

} // namespace tw::Artwork
