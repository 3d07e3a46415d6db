#include "resources/artwork/ArtworkPainters.h"
#include "resources/artwork/ArtworkStyle.h"

namespace tw::Artwork
{

namespace
{
using R = juce::Rectangle<float>;

// Marks of tinted buttons are drawn white on transparent: the button tints them for its state.
const juce::PathStrokeType kMarkStroke (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

constexpr int kStars = 6;

// Six five-pointed stars side by side across a strip frame, their points on one line.
juce::Path starAt (const Frame& frame, int index)
{
    const float cell = (float)frame.width / (float)kStars;
    const float outer = juce::jmin (cell, (float)frame.height) * 0.5f - 0.6f;
    juce::Path star;
    star.addStar ({cell * ((float)index + 0.5f), (float)frame.height * 0.5f + 0.5f}, 5, outer * 0.45f, outer);
    return star;
}

// The own rating's stars: filled in the accent up to the rating, hollow after it.
void paintStars (juce::Graphics& g, const Frame& frame, int filled, juce::Colour fill)
{
    for (int i = 0; i < kStars; ++i)
    {
        const auto star = starAt (frame, i);
        if (i < filled)
        {
            g.setColour (fill);
            g.fillPath (star);
            g.setColour (fill.darker (0.35f));
            g.strokePath (star, juce::PathStrokeType (0.7f));
        }
        else
        {
            g.setColour (Palette::caption().withAlpha (0.45f));
            g.strokePath (star, juce::PathStrokeType (0.9f));
        }
    }
}

// A little person: a head over rounded shoulders, centred on x with its feet on bottom.
void addPerson (juce::Path& path, float x, float bottom, float scale)
{
    const float head = 3.2f * scale;
    path.addEllipse (x - head * 0.5f, bottom - 9.5f * scale, head, head);
    juce::Path body;
    const float w = 7.0f * scale, h = 5.0f * scale;
    body.addRoundedRectangle (x - w * 0.5f, bottom - h, w, h + 2.0f * scale, 2.6f * scale, 2.6f * scale, true,
                              true, false, false);
    path.addPath (body);
}
} // namespace

void paintPresetTagMenu (juce::Graphics& g, const Frame& frame)
{
    drawMenuFace (g, R ((float)frame.width, (float)frame.height), frame.index == 1, true);
}

void paintPresetFilterMenu (juce::Graphics& g, const Frame& frame)
{
    drawMenuFace (g, R ((float)frame.width, (float)frame.height), frame.index == 1, true);
}

void paintPresetFamilyButton (juce::Graphics& g, const Frame& frame)
{
    // A small tree: a parent node with two children below it.
    const float cx = (float)frame.width * 0.5f, top = 6.0f;
    juce::Path branches;
    branches.startNewSubPath (cx, top + 2.5f);
    branches.lineTo (cx, top + 6.5f);
    branches.startNewSubPath (cx - 4.5f, top + 9.5f);
    branches.lineTo (cx - 4.5f, top + 6.5f);
    branches.lineTo (cx + 4.5f, top + 6.5f);
    branches.lineTo (cx + 4.5f, top + 9.5f);
    g.setColour (juce::Colours::white);
    g.strokePath (branches, juce::PathStrokeType (1.2f));
    g.fillEllipse (cx - 2.5f, top - 1.5f, 5.0f, 5.0f);
    g.fillEllipse (cx - 7.0f, top + 9.0f, 5.0f, 5.0f);
    g.fillEllipse (cx + 2.0f, top + 9.0f, 5.0f, 5.0f);
}

void paintPresetRelativeIcon (juce::Graphics& g, const Frame&)
{
    // Two presets of one family side by side, joined by a line: a relative.
    g.setColour (Palette::caption());
    g.drawLine (4.5f, 8.0f, 11.5f, 8.0f, 1.2f);
    g.fillEllipse (1.5f, 5.0f, 6.0f, 6.0f);
    g.drawEllipse (9.0f, 5.5f, 5.0f, 5.0f, 1.2f);
}

void paintPresetChildIcon (juce::Graphics& g, const Frame&)
{
    // A branch bending down and right into a node: a direct child of the preset in focus.
    juce::Path branch;
    branch.startNewSubPath (4.0f, 2.0f);
    branch.lineTo (4.0f, 9.0f);
    branch.quadraticTo (4.0f, 11.5f, 6.5f, 11.5f);
    branch.lineTo (9.0f, 11.5f);
    g.setColour (Palette::accent().withAlpha (0.8f));
    g.strokePath (branch, kMarkStroke);
    g.setColour (Palette::accent());
    g.fillEllipse (9.0f, 8.5f, 6.0f, 6.0f);
}

void paintPresetVerifiedBadge (juce::Graphics& g, const Frame& frame)
{
    // An accent shield with a dark tick: approved by the maker.
    const float w = (float)frame.width;
    juce::Path shield;
    shield.startNewSubPath (w * 0.5f, 2.0f);
    shield.lineTo (w - 0.5f, 4.0f);
    shield.lineTo (w - 0.5f, 8.5f);
    shield.quadraticTo (w - 0.5f, 12.5f, w * 0.5f, 14.5f);
    shield.quadraticTo (0.5f, 12.5f, 0.5f, 8.5f);
    shield.lineTo (0.5f, 4.0f);
    shield.closeSubPath();
    g.setColour (Palette::accent());
    g.fillPath (shield);
    juce::Path tick;
    tick.startNewSubPath (2.6f, 8.4f);
    tick.lineTo (4.4f, 10.4f);
    tick.lineTo (7.6f, 6.0f);
    g.setColour (Palette::bar());
    g.strokePath (tick,
                  juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void paintPresetPrivateSwitch (juce::Graphics& g, const Frame& frame)
{
    // Frame 0, private: one person; frame 1, shared: two people.
    juce::Path people;
    const float bottom = (float)frame.height * 0.5f + 6.0f;
    if (frame.index == 0)
    {
        addPerson (people, (float)frame.width * 0.5f, bottom, 1.15f);
    }
    else
    {
        addPerson (people, (float)frame.width * 0.5f - 3.5f, bottom, 1.0f);
        addPerson (people, (float)frame.width * 0.5f + 3.5f, bottom, 1.0f);
    }
    g.setColour (juce::Colours::white);
    g.fillPath (people);
}

void paintPresetDeleteButton (juce::Graphics& g, const Frame& frame)
{
    // A small bin with a lid.
    const float cx = (float)frame.width * 0.5f, top = 6.0f;
    g.setColour (juce::Colours::white);
    g.fillRoundedRectangle (cx - 5.0f, top + 1.0f, 10.0f, 1.6f, 0.6f);
    g.fillRect (cx - 1.5f, top - 0.5f, 3.0f, 1.5f);
    juce::Path body;
    body.startNewSubPath (cx - 4.0f, top + 3.5f);
    body.lineTo (cx + 4.0f, top + 3.5f);
    body.lineTo (cx + 3.3f, top + 12.5f);
    body.lineTo (cx - 3.3f, top + 12.5f);
    body.closeSubPath();
    g.strokePath (body, juce::PathStrokeType (1.2f));
    g.drawLine (cx - 1.3f, top + 5.5f, cx - 1.1f, top + 10.5f, 1.0f);
    g.drawLine (cx + 1.3f, top + 5.5f, cx + 1.1f, top + 10.5f, 1.0f);
}

void paintPresetRatingStrip (juce::Graphics& g, const Frame& frame)
{
    // Frame k: rating k, the first k stars filled.
    paintStars (g, frame, frame.index, Palette::accent());
}

void paintPresetCommunityRating (juce::Graphics& g, const Frame& frame)
{
    // The community's average in the light text colour, so it never passes for the user's own.
    for (int i = 0; i < kStars; ++i)
    {
        const auto star = starAt (frame, i);
        g.setColour (Palette::title().withAlpha (0.7f));
        g.fillPath (star);
    }
}

void paintSearchField (juce::Graphics& g, const Frame& frame)
{
    drawField (g, R ((float)frame.width, (float)frame.height));
}

void paintSearchClearButton (juce::Graphics& g, const Frame& frame)
{
    // A small cross: grey at rest, light under the mouse.
    const bool over = frame.index == 1;
    const auto area = R ((float)frame.width, (float)frame.height).reduced (2.5f);
    juce::Path cross;
    cross.startNewSubPath (area.getTopLeft());
    cross.lineTo (area.getBottomRight());
    cross.startNewSubPath (area.getTopRight());
    cross.lineTo (area.getBottomLeft());
    g.setColour (over ? Palette::title() : Palette::caption());
    g.strokePath (cross, kMarkStroke);
}

} // namespace tw::Artwork
