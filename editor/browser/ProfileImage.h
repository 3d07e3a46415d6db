#pragma once

#include "editor/widgets/Control.h"

namespace tw
{

// An author's profile picture, found by its image hash in the presets folder (the picture files
// lie there under their hashes, as preset files do). A hash that names no picture (empty, not a
// content hash, a missing file or one that does not decode) shows the default picture that the
// plug-in carries. The picture is drawn unscaled and centred, in a rounded frame on a faint light
// ground; pictures the program stores are exactly 80 x 80 pixels.
//
// Message thread only.
class ProfileImage : public Control, public juce::Component
{
public:
    static constexpr int kSize = 80;
    static constexpr float kCornerRadius = 6.0f;
    static constexpr juce::uint32 kGroundColour = 0x19FFFFFF;

    // presetsFolder: where the picture files lie; empty until the editor knows the preset
    // manager's folder (setPresetsFolder), which leaves every hash on the default picture.
    explicit ProfileImage (ControlEditor& editor, const juce::File& presetsFolder = {});

    // Shows the picture of the hash (see the class comment) and keeps the hash, whatever it names.
    void setImageHash (const juce::String& hash);
    const juce::String& getImageHash() const noexcept { return imageHash; }

    // Looks the kept hash up again in another folder.
    void setPresetsFolder (const juce::File& folder);
    const juce::File& getPresetsFolder() const noexcept { return presetsFolder; }

    const juce::Image& getPicture() const noexcept { return picture; }
    bool showsDefaultPicture() const noexcept { return isDefault; }

    void paint (juce::Graphics& g) override;

private:
    juce::Image picture;
    juce::String imageHash;
    juce::File presetsFolder;
    bool isDefault = true;
};

} // namespace tw
