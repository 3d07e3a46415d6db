#pragma once

#include "editor/widgets/Control.h"

namespace tw
{

// A read-only view of a preset's community rating: the average of the community's ratings in
// stars (0 to 6), drawn as the full-rating image cut to the average's share of its width, or
// "Too few ratings" when there is no average. Its size is the image's (86 x 14).
//
// Message thread only.
class RatingCommunity : public Control, public juce::Component
{
public:
    static constexpr float kMaxStars = 6.0f;

    explicit RatingCommunity (ControlEditor& editor);

    // Stores the average and repaints. The average comes from the catalogue: anything outside
    // 0..6 is held to it, and a value that is no number counts as none.
    void setRating (float average);
    float getRating() const noexcept { return average; }

    // The pixels of the image the average shows: (int)(image width x average / 6).
    int getShownWidth() const noexcept;

    void paint (juce::Graphics& g) override;

private:
    juce::Image image;
    float average = 0.0f;
};

} // namespace tw
