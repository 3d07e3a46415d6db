#include "editor/browser/ProfileImage.h"

#include "editor/widgets/ImagePanel.h"
#include "presets/PresetFiles.h"
#include "presets/ProfileImageDecoder.h"

#include <ArtworkData.h>

namespace tw
{

ProfileImage::ProfileImage (ControlEditor& editor, const juce::File& folder)
    : Control (editor), presetsFolder (folder)
{
    setOpaque (false);
    setSize (kSize, kSize);
    setImageHash ({});
}

void ProfileImage::setImageHash (const juce::String& hash)
{
    imageHash = hash;
    picture =
        decodeImage (ArtworkData::ProfileDefaultPicture_png, ArtworkData::ProfileDefaultPicture_pngSize);
    isDefault = true;

    // The hash comes from the catalogue, which the exchange fills: only a content hash names a
    // file, so no text can point outside the folder.
    const auto file = getHashedFile (presetsFolder, hash);
    if (file != juce::File() && file.existsAsFile())
    {
        // The file may have come from the exchange: decoded without trusting it.
        const auto stored = ProfileImageDecoder::decodeFile (file);
        if (stored.isValid())
        {
            picture = stored;
            isDefault = false;
        }
    }
    repaint();
}

void ProfileImage::setPresetsFolder (const juce::File& folder)
{
    presetsFolder = folder;
    setImageHash (imageHash);
}

void ProfileImage::paint (juce::Graphics& g)
{
    juce::Path frame;
    frame.addRoundedRectangle (getLocalBounds().toFloat(), kCornerRadius);
    g.reduceClipRegion (frame);
    g.fillAll (juce::Colour (kGroundColour));
    g.drawImageAt (picture, (getWidth() - picture.getWidth()) / 2, (getHeight() - picture.getHeight()) / 2);
}

} // namespace tw
