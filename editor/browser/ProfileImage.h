#pragma once

#include "editor/widgets/Control.h"

namespace tw
{

// An author's profile picture, found by its image hash in the presets folder (the picture files
// lie there under their hashes, as preset files do). A hash that names no picture (empty, not a
// content hash, a missing file or one that does not decode) shows the default picture that the
// plug-in carries. The picture is drawn unscaled and centred, in a rounded frame on a faint light
// ground; pictures the program stores are exactly 80 x 80 pixels, and any other is shown as its
// centred square scaled to that size.
//
// Pictures come from any member of the community: each is decoded once (ProfilePictureCache),
// never on the message thread. A picture not decoded yet is decoded on a thread of this image's
// own while the default picture shows, and appears when done; one already decoded shows at once.
// An image that is not on screen starts its decode once it is shown.
// Closing the editor ends such a decode at once, and its result then reaches nothing.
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
    // Whether a picture is being decoded in the background.
    bool isDecoding() const;

    void paint (juce::Graphics& g) override;
    ~ProfileImage() override;

private:
    class DecodeJob;
    class ShowWatcher;
    void decodeInBackground (const juce::File& file);
    void startPendingDecode();

    juce::Image picture;
    juce::String imageHash;
    juce::File presetsFolder;
    bool isDefault = true;
    bool decodePending = false; // a picture waits to be decoded until the image is shown
    juce::File decodingFile;
    std::unique_ptr<ShowWatcher> showWatcher;
    // Last: it goes first, ending its decode before the rest of the image.
    std::unique_ptr<juce::ThreadPool> decoder;
};

} // namespace tw
