/*
 * Draws a preset's community rating as the left share of the rating image, or a grey line of text
 * when the average is zero. setRating clamps the value and repaints, and paint reads it back
 * through getShownWidth.
 */
#include "editor/browser/RatingCommunity.h"

#include "common/ProductConstants.h"
#include "editor/widgets/Font.h"
#include "editor/widgets/ImagePanel.h"

#include <ArtworkData.h>

#include <cmath>

namespace tw
{

namespace
{
constexpr int kNoRatingX = 2;
constexpr int kNoRatingBaseline = 10;
} // namespace

RatingCommunity::RatingCommunity (ControlEditor& editor)
    : Control (editor),
      image (decodeImage (ArtworkData::PresetDetailsRating_png, ArtworkData::PresetDetailsRating_pngSize))
{
    setOpaque (false);
    setSize (image.getWidth(), image.getHeight());
}

void RatingCommunity::setRating (float newAverage)
{
    // A NaN or infinity becomes 0, and 7.5 is held to 6.
    average = std::isfinite (newAverage) ? juce::jlimit (0.0f, kMaxStars, newAverage) : 0.0f;
    repaint();
}

int RatingCommunity::getShownWidth() const noexcept
{
    // For example, with an image 86 pixels wide and an average of 4.5, this is (int)64.5 = 64.
    return (int)((float)image.getWidth() * average / kMaxStars);
}

void RatingCommunity::paint (juce::Graphics& g)
{
    // Only an average of exactly zero shows the text. A small average such as 0.01 gives a width
    // of 0, which draws nothing at all.
    if (average != 0.0f)
    {
        const int shown = getShownWidth();
        g.drawImage (image, 0, 0, shown, image.getHeight(), 0, 0, shown, image.getHeight());
        return;
    }
    g.setColour (kGreyColour);
    g.setFont (Font (1));
    g.drawSingleLineText ("Too few ratings", kNoRatingX, kNoRatingBaseline);
}

} // namespace tw
