#include "resources/artwork/ArtworkPainters.h"
#include "resources/artwork/ArtworkStyle.h"

#include "common/EditorLayout.h"

namespace tw::Artwork
{

namespace
{
using R = juce::Rectangle<float>;
using namespace EditorLayout;

// The browser page: the list on the left, the filter and the details of a preset on the right,
// the paging and the synchronisation's progress in a strip along the bottom.
constexpr float kSectionTop = 34.0f;
const R kListPanel{3.0f, kSectionTop, 612.0f, 488.0f};
const R kSidePanel{621.0f, kSectionTop, 324.0f, 488.0f};
const R kBottomStrip{3.0f, 526.0f, 942.0f, 28.0f};

// The captions of the filter's controls stand to their left, right-aligned against them.
constexpr float kFilterCaptionRight = (float)kPresetFilterPosition.x - 8.0f;
constexpr float kFilterCaptionWidth = 84.0f;
// The filter pane's rows: the two search boxes, then the approval, tag and rating menus.
struct FilterRow
{
    const char* caption;
    float top;
    float height;
};
constexpr FilterRow kFilterRows[] = {
    {"Author", 0.0f, 18.0f}, {"Preset", 24.0f, 18.0f}, {"Selection", 49.0f, 17.0f},
    {"Tag", 73.0f, 17.0f},   {"Rating", 97.0f, 17.0f},
};

// Where a list row's tag menu and rating lie, from the row's left edge.
constexpr float kRowTagX = 326.0f;
constexpr float kRowRatingX = 426.0f;

// Marks of tinted buttons are drawn white on transparent: the button tints them for its state.
const juce::Colour kMark = juce::Colours::white;

void paintListSection (juce::Graphics& g)
{
    drawPanel (g, kListPanel);
    const float titleY = kListPanel.getY() + 6.0f;
    drawSectionTitle (g, "Presets", R (kListPanel.getX() + 10.0f, titleY, 120.0f, 14.0f));

    // Column captions over the rows' tag and rating.
    const float rowX = (float)kPresetListOrigin.x;
    drawCaption (g, "Tag", R (rowX + kRowTagX, titleY + 1.0f, 80.0f, 13.0f),
                 juce::Justification::centredLeft);
    drawCaption (g, "Rating", R (rowX + kRowRatingX, titleY + 1.0f, 86.0f, 13.0f),
                 juce::Justification::centredLeft);

    // A line between the captions and the first row.
    g.setColour (Palette::hairline());
    g.drawHorizontalLine ((int)kPresetListOrigin.y - 3, kListPanel.getX() + 8.0f,
                          kListPanel.getRight() - 8.0f);
}

void paintSideSection (juce::Graphics& g)
{
    drawPanel (g, kSidePanel);
    drawSectionTitle (g, "Filter", R (kSidePanel.getX() + 10.0f, kSidePanel.getY() + 6.0f, 120.0f, 14.0f));

    // The search boxes draw their own fields; only the captions are the page's.
    const auto filter = kPresetFilterPosition.toFloat();
    for (const auto& row : kFilterRows)
        drawCaption (g, row.caption,
                     R (kFilterCaptionRight - kFilterCaptionWidth, filter.y + row.top, kFilterCaptionWidth,
                        row.height),
                     juce::Justification::centredRight);

    // The details pane shows the preset under the mouse, or the current one.
    const auto details = kPresetDetailsPosition.toFloat();
    g.setColour (Palette::hairline());
    g.drawHorizontalLine ((int)details.y - 30, kSidePanel.getX() + 8.0f, kSidePanel.getRight() - 8.0f);
    drawSectionTitle (g, "Details", R (kSidePanel.getX() + 10.0f, details.y - 22.0f, 120.0f, 14.0f));

    // How the list is used, below the details.
    const R help (kSidePanel.getX() + 10.0f, kSidePanel.getBottom() - 46.0f, kSidePanel.getWidth() - 20.0f,
                  14.0f);
    drawCaption (g, "Double-click a preset to load it.", help, juce::Justification::centredLeft);
    drawCaption (g, "Point at a preset to see its details above.", help.translated (0.0f, 16.0f),
                 juce::Justification::centredLeft);
}

void paintBottomStrip (juce::Graphics& g)
{
    drawPanel (g, kBottomStrip);
}

// A triangle pointing left (or right) that fills the height h around the centre.
juce::Path arrowHead (float centreX, float centreY, float h, bool left)
{
    const float w = h * 0.8f;
    juce::Path path;
    if (left)
        path.addTriangle (centreX - w * 0.5f, centreY, centreX + w * 0.5f, centreY - h * 0.5f,
                          centreX + w * 0.5f, centreY + h * 0.5f);
    else
        path.addTriangle (centreX + w * 0.5f, centreY, centreX - w * 0.5f, centreY - h * 0.5f,
                          centreX - w * 0.5f, centreY + h * 0.5f);
    return path;
}

// A paging button's mark: an arrow head, with a bar at its tip for the first and last page.
void paintPagingMark (juce::Graphics& g, const Frame& frame, bool left, bool withBar)
{
    const float cy = (float)frame.height * 0.5f;
    const float h = 8.0f;
    g.setColour (kMark);
    if (!withBar)
    {
        g.fillPath (arrowHead ((float)frame.width * 0.5f, cy, h, left));
        return;
    }
    const float barWidth = 2.0f;
    const float gap = 1.5f;
    const float total = barWidth + gap + h * 0.8f;
    const float x0 = ((float)frame.width - total) * 0.5f;
    if (left)
    {
        g.fillRect (R (x0, cy - h * 0.5f, barWidth, h));
        g.fillPath (arrowHead (x0 + barWidth + gap + h * 0.4f, cy, h, true));
    }
    else
    {
        g.fillPath (arrowHead (x0 + h * 0.4f, cy, h, false));
        g.fillRect (R (x0 + total - barWidth, cy - h * 0.5f, barWidth, h));
    }
}

// A preset step button's mark: a chevron beside the name, centred on its line.
void paintStepMark (juce::Graphics& g, const Frame& frame, bool left)
{
    const float cx = (float)frame.width * 0.5f;
    const float cy = 12.5f;
    const float half = 4.5f;
    juce::Path chevron;
    const float dx = left ? 2.5f : -2.5f;
    chevron.startNewSubPath (cx + dx, cy - half);
    chevron.lineTo (cx - dx, cy);
    chevron.lineTo (cx + dx, cy + half);
    g.setColour (kMark);
    g.strokePath (chevron,
                  juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// A word button with three frames: at rest, under the mouse, pressed.
void paintPageButton (juce::Graphics& g, const Frame& frame, const juce::String& word)
{
    static constexpr ButtonLook looks[] = {ButtonLook::Normal, ButtonLook::Over, ButtonLook::Down};
    const auto look = looks[juce::jlimit (0, 2, frame.index)];
    const R area ((float)frame.width, (float)frame.height);
    drawButtonFace (g, area, look);
    g.setColour (buttonLabelColour (look));
    g.setFont (font (10.5f, true));
    g.drawText (word, area.translated (0.0f, look == ButtonLook::Down ? 0.5f : -0.5f),
                juce::Justification::centred, false);
}
} // namespace

void paintPresetBrowserBackground (juce::Graphics& g, const Frame& frame)
{
    drawWindowChrome (g, frame);
    // The page's name where the main page has the button that opens it.
    drawSectionTitle (g, "Preset Browser", R (72.0f, 6.0f, 160.0f, 14.0f));
    paintListSection (g);
    paintSideSection (g);
    paintBottomStrip (g);
}

void paintPresetBrowserButton (juce::Graphics& g, const Frame& frame)
{
    paintPageButton (g, frame, "Presets");
}

void paintPresetBrowserCloseButton (juce::Graphics& g, const Frame& frame)
{
    paintPageButton (g, frame, "Close");
}

void paintMainMenuButton (juce::Graphics& g, const Frame& frame)
{
    // Three lines; under the mouse (frame 1) on a lit key, in the accent.
    const bool over = frame.index == 1;
    const R key (4.0f, 3.0f, (float)frame.width - 8.0f, (float)frame.height - 6.0f);
    if (over)
        drawButtonFace (g, key, ButtonLook::Over);
    g.setColour (over ? Palette::accent() : Palette::caption());
    const float lineWidth = 12.0f;
    const float x = ((float)frame.width - lineWidth) * 0.5f;
    for (int i = -1; i <= 1; ++i)
        g.fillRoundedRectangle (x, key.getCentreY() - 1.0f + 4.5f * (float)i, lineWidth, 2.0f, 1.0f);
}

void paintPageFirstButton (juce::Graphics& g, const Frame& frame)
{
    paintPagingMark (g, frame, true, true);
}

void paintPagePreviousButton (juce::Graphics& g, const Frame& frame)
{
    paintPagingMark (g, frame, true, false);
}

void paintPageNextButton (juce::Graphics& g, const Frame& frame)
{
    paintPagingMark (g, frame, false, false);
}

void paintPageLastButton (juce::Graphics& g, const Frame& frame)
{
    paintPagingMark (g, frame, false, true);
}

void paintPresetPreviousButton (juce::Graphics& g, const Frame& frame)
{
    paintStepMark (g, frame, true);
}

void paintPresetNextButton (juce::Graphics& g, const Frame& frame)
{
    paintStepMark (g, frame, false);
}

} // namespace tw::Artwork
