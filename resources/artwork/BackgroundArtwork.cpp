#include "resources/artwork/ArtworkPainters.h"
#include "resources/artwork/ArtworkStyle.h"

#include "common/EditorLayout.h"

namespace tw::Artwork
{

namespace
{
using R = juce::Rectangle<float>;

// The strips along the top and the bottom of the window: the top bar carries the browser and
// menu buttons and the preset name, the footer the logos, the hint line and the update link.
constexpr float kTopBarHeight = 26.0f;
constexpr float kFooterTop = (float)EditorLayout::kFooterBounds.y;

// The sections of the main page. The panels end above the modulation area, where the slot
// panels lie; every knob's labels stay inside its panel.
constexpr float kSectionTop = 32.0f;
constexpr float kSectionBottom = 326.0f;
const R kFilter1Panel{6.0f, kSectionTop, 338.0f, kSectionBottom - kSectionTop};
const R kFilter2Panel{607.0f, kSectionTop, 338.0f, kSectionBottom - kSectionTop};
const R kOutputPanel{350.0f, kSectionTop, 251.0f, 182.0f};             // per-filter pan and volume, routing
const R kMasterPanel{350.0f, 218.0f, 251.0f, kSectionBottom - 218.0f}; // master pan, mix, master volume
const R kModulationArea{6.0f, 332.0f, 939.0f, 222.0f};

void paintWindow (juce::Graphics& g, const Frame& frame)
{
    const auto w = (float)frame.width;
    const auto h = (float)frame.height;
    g.setGradientFill (
        juce::ColourGradient (Palette::windowTop(), 0.0f, 0.0f, Palette::windowBottom(), 0.0f, h, false));
    g.fillAll();

    g.setColour (Palette::bar());
    g.fillRect (R (0.0f, 0.0f, w, kTopBarHeight));
    g.fillRect (R (0.0f, kFooterTop, w, h - kFooterTop));
    g.setColour (Palette::hairline());
    g.drawHorizontalLine ((int)kTopBarHeight, 0.0f, w);
    g.drawHorizontalLine ((int)kFooterTop, 0.0f, w);
}

void paintTopBar (juce::Graphics& g, const Frame& frame)
{
    // The preset name's field, centred like the name display (202 x 13 at y 6).
    const float nameWidth = 202.0f;
    drawField (g, R ((frame.width - nameWidth) * 0.5f - 4.0f, 3.0f, nameWidth + 8.0f, 19.0f));
}

void paintFilterSections (juce::Graphics& g)
{
    drawPanel (g, kFilter1Panel);
    drawPanel (g, kFilter2Panel);
    drawSectionTitle (g, "Filter 1", R (kFilter1Panel.getX() + 10.0f, kSectionTop + 5.0f, 100.0f, 14.0f));
    drawSectionTitle (g, "Filter 2", R (kFilter2Panel.getX() + 10.0f, kSectionTop + 5.0f, 100.0f, 14.0f));

    // The type menus and the resonance-distortion menus have no caption of their own.
    for (size_t f = 0; f < 2; ++f)
    {
        const auto menu = EditorLayout::kFilterTypeMenuPositions[f].toFloat();
        drawCaption (g, "Type", R (menu.x - 46.0f, menu.y, 40.0f, 18.0f), juce::Justification::centredRight);

        // The algorithm above its menu; the amount is the knob below it.
        const auto distortion = EditorLayout::kResonanceDistortionMenuPositions[f].toFloat();
        drawCaption (g, "Distortion", R (distortion.x - 10.0f, distortion.y - 15.0f, 76.0f, 13.0f),
                     juce::Justification::centred);
    }
}

void paintOutputSection (juce::Graphics& g)
{
    drawPanel (g, kOutputPanel);

    // Between the two columns of per-filter pan and volume knobs: which filter each column is.
    const float gapLeft = (float)EditorLayout::kFilterPanKnobPositions[0].x + 66.0f;
    const float gapRight = (float)EditorLayout::kFilterPanKnobPositions[1].x - 12.0f;
    const R gap (gapLeft, kSectionTop + 6.0f, gapRight - gapLeft, 14.0f);
    drawSectionTitle (g, "Output", gap.withTrimmedLeft (8.0f));
    drawCaption (g, juce::String::fromUTF8 ("\xe2\x97\x82 Filter 1"), gap.translated (0.0f, 20.0f),
                 juce::Justification::centredLeft, 9.5f);
    drawCaption (g, juce::String::fromUTF8 ("Filter 2 \xe2\x96\xb8"), gap.translated (0.0f, 34.0f),
                 juce::Justification::centredRight, 9.5f);
    drawCaption (g, "In parallel", gap.translated (0.0f, 62.0f), juce::Justification::centred, 9.0f);
    drawCaption (g, "routing only", gap.translated (0.0f, 74.0f), juce::Justification::centred, 9.0f);

    // The routing menu at the bottom of the section.
    const auto routing = EditorLayout::kRoutingMenuPosition.toFloat();
    drawCaption (g, "Routing", R (routing.x, routing.y - 15.0f, 84.0f, 13.0f), juce::Justification::centred);
}

void paintMasterSection (juce::Graphics& g)
{
    drawPanel (g, kMasterPanel);
    const auto mix = EditorLayout::kMixKnobPosition.toFloat();
    drawSectionTitle (g, "Master", R (mix.x + 2.0f, kMasterPanel.getY() + 4.0f, 70.0f, 14.0f));
}

void paintModulationArea (juce::Graphics& g)
{
    // The slot panels cover this area once they exist; until then it says what will be there.
    drawPanel (g, kModulationArea);
    drawSectionTitle (g, "Modulation",
                      R (kModulationArea.getX() + 10.0f, kModulationArea.getY() + 5.0f, 160.0f, 14.0f));
    drawCaption (g, "Double-click a knob to edit its LFOs and envelope follower.",
                 kModulationArea.withSizeKeepingCentre (kModulationArea.getWidth(), 20.0f),
                 juce::Justification::centred, 11.0f);
}

void paintFooter (juce::Graphics& g, const Frame&)
{
    // Both logos at rest, where the footer's click areas lie; hovering shows their highlighted
    // pictures over them.
    const auto footerOrigin = EditorLayout::kFooterBounds.getPosition().toFloat();
    drawProductLogo (g, EditorLayout::kProductLogoBounds.toRectangle().toFloat() + footerOrigin, false);
    drawMakerLogo (g, EditorLayout::kMakerLogoBounds.toRectangle().toFloat() + footerOrigin, false);
    // The hint line's field, a little larger than the line.
    drawField (g,
               (EditorLayout::kHintLineBounds.toRectangle().toFloat() + footerOrigin).expanded (4.0f, 2.0f));
}
} // namespace

void drawWindowChrome (juce::Graphics& g, const Frame& frame)
{
    paintWindow (g, frame);
    paintTopBar (g, frame);
    paintFooter (g, frame);
}

void paintMainBackground (juce::Graphics& g, const Frame& frame)
{
    drawWindowChrome (g, frame);
    paintFilterSections (g);
    paintOutputSection (g);
    paintMasterSection (g);
    paintModulationArea (g);
}

} // namespace tw::Artwork
