#pragma once

#include "presets/pictures/ProfileImageDecoder.h"

#include <optional>

namespace tw
{

// The profile pictures as the browser shows them: each picture file decoded once and kept as its
// 80 x 80 rendering, so that hovering over a row never decodes a picture again. Pictures reach it
// from the synchronisation thread, which decodes every picture it downloads anyway, from the
// profile dialog's worker, which stores the picture the user chose, and from ProfileImage, which
// decodes any other picture on a thread of its own. Process-wide, any thread.
namespace ProfilePictureCache
{
constexpr int kSize = 80;

// The centred square of the picture, scaled to exactly 80 x 80 (a picture of that size is kept
// as it is).
juce::Image makeThumbnail (const juce::Image& source);

// What is known of the picture file: its 80 x 80 rendering, an invalid image for a file that
// cannot be shown, or nothing when it has not been decoded since it was last written.
std::optional<juce::Image> find (const juce::File& pictureFile);

// Decodes the file (see ProfileImageDecoder), keeps and returns its rendering; an invalid image
// when it cannot be shown (also kept) or when shouldStop ended the decode (not kept).
juce::Image decodeAndKeep (const juce::File& pictureFile,
                           const ProfileImageDecoder::StopCheck& shouldStop = nullptr);

// Keeps the rendering of a picture just decoded from the file's bytes, and returns it (an invalid
// image, nothing kept, when the file is gone).
juce::Image keep (const juce::File& pictureFile, const juce::Image& picture);
} // namespace ProfilePictureCache

} // namespace tw
