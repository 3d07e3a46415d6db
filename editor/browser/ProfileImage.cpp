#include "editor/browser/ProfileImage.h"

#include "editor/widgets/ImagePanel.h"
#include "presets/library/PresetFiles.h"
#include "presets/pictures/ProfilePictureCache.h"

#include <ArtworkData.h>

namespace tw
{

ProfileImage::ProfileImage (ControlEditor& editor, const juce::File& folder)
    : Control (editor), presetsFolder (folder)
{
    setOpaque (false);
    setSize (kSize, kSize);
    showWatcher = std::make_unique<ShowWatcher> (*this);
    setImageHash ({});
}

// Decodes one picture file off the message thread and shows it when done, if the image still
// shows that picture's hash by then.
class ProfileImage::DecodeJob : public juce::ThreadPoolJob
{
public:
    DecodeJob (ProfileImage& owner, juce::File fileToDecode)
        : juce::ThreadPoolJob ("profile picture"), image (&owner), hash (owner.imageHash),
          file (std::move (fileToDecode))
    {
    }

    JobStatus runJob() override
    {
        ProfilePictureCache::decodeAndKeep (file, [this] { return shouldExit(); });
        if (!shouldExit())
            juce::MessageManager::callAsync (
                [image = image, hash = hash]
                {
                    if (image != nullptr && image->imageHash == hash)
                        image->setImageHash (hash);
                });
        return jobHasFinished;
    }

private:
    juce::Component::SafePointer<ProfileImage> image;
    juce::String hash;
    juce::File file;
};

void ProfileImage::setImageHash (const juce::String& hash)
{
    imageHash = hash;
    decodePending = false;
    picture =
        decodeImage (ArtworkData::ProfileDefaultPicture_png, ArtworkData::ProfileDefaultPicture_pngSize);
    isDefault = true;

    // The hash comes from the catalogue, which the exchange fills: only a content hash names a
    // file, so no text can point outside the folder.
    const auto file = getHashedFile (presetsFolder, hash);
    if (file != juce::File() && file.existsAsFile())
    {
        // The file may have come from the exchange: decoded without trusting it, once, and never
        // here. Until its rendering is known the default picture shows.
        const auto stored = ProfilePictureCache::find (file);
        if (!stored)
        {
            // A hidden page (the browser's, while the main page shows) waits until it is shown:
            // an editor that opens decodes nothing it does not show.
            if (isShowing())
                decodeInBackground (file);
            else
                decodePending = true;
        }
        else if (stored->isValid())
        {
            picture = *stored;
            isDefault = false;
        }
    }
    repaint();
}

void ProfileImage::decodeInBackground (const juce::File& file)
{
    if (decoder == nullptr)
        decoder = std::make_unique<juce::ThreadPool> (1);
    else if (decodingFile == file && decoder->getNumJobs() > 0)
        return; // under way

    // Only the picture shown now is wanted.
    decoder->removeAllJobs (true, 0);
    decodingFile = file;
    decoder->addJob (new DecodeJob (*this, file), true);
}

// Tells the image when it comes on screen: when it, any of its parents or the window is shown.
class ProfileImage::ShowWatcher : public juce::ComponentMovementWatcher
{
public:
    explicit ShowWatcher (ProfileImage& image) : juce::ComponentMovementWatcher (&image), owner (image) {}

    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override { owner.startPendingDecode(); }
    void componentVisibilityChanged() override { owner.startPendingDecode(); }

private:
    ProfileImage& owner;
};

ProfileImage::~ProfileImage() = default;

void ProfileImage::startPendingDecode()
{
    if (decodePending && isShowing())
        setImageHash (imageHash);
}

bool ProfileImage::isDecoding() const
{
    return decoder != nullptr && decoder->getNumJobs() > 0;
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
