/*
 * Caches square thumbnails of profile picture files so each file is decoded only once.
 * decodeAndKeep decodes a file through ProfileImageDecoder, keep renders a kSize thumbnail and
 * stores it, and find returns what was stored. One store, a function-local static guarded by a
 * mutex, is shared by all callers. Entries are keyed by the file's path, size and modification
 * time.
 */
#include "presets/pictures/ProfilePictureCache.h"

#include <map>
#include <mutex>
#include <tuple>

namespace tw::ProfilePictureCache
{

namespace
{
// Far more authors than one library shows; about 25 KB each.
constexpr size_t kMaxEntries = 512;

// A file is known by its path, size and time of writing: a file written again is decoded again.
struct Key
{
    juce::String path;
    juce::int64 size = 0;
    juce::int64 modified = 0;

    bool operator<(const Key& other) const
    {
        return std::tie (path, size, modified) < std::tie (other.path, other.size, other.modified);
    }
};

std::optional<Key> keyOf (const juce::File& file)
{
    // A default File or a missing file has no key, so find reports nothing and keep returns an
    // invalid image without storing.
    if (file == juce::File() || !file.existsAsFile())
        return std::nullopt;
    return Key{file.getFullPathName(), file.getSize(), file.getLastModificationTime().toMilliseconds()};
}

struct Store
{
    std::mutex mutex;
    std::map<Key, juce::Image> pictures;
};

Store& store()
{
    static Store instance;
    return instance;
}
} // namespace

juce::Image makeThumbnail (const juce::Image& source)
{
    if (!source.isValid())
        return {};
    // A picture already kSize square is used unchanged; keep still copies it before storing.
    if (source.getWidth() == kSize && source.getHeight() == kSize)
        return source;

    auto square = source;
    const int width = source.getWidth();
    const int height = source.getHeight();
    if (width != height)
    {
        // Centre crop to the shorter side: a 120 x 80 picture becomes 80 x 80, taken from x offset
        // 20.
        const int side = juce::jmin (width, height);
        square = source.getClippedImage ({(width - side) / 2, (height - side) / 2, side, side});
    }

    juce::Image picture (source.getFormat(), kSize, kSize, true);
    juce::Graphics g (picture);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImageTransformed (square, juce::AffineTransform::scale ((float)kSize / (float)square.getWidth(),
                                                                  (float)kSize / (float)square.getHeight()));
    return picture;
}

std::optional<juce::Image> find (const juce::File& pictureFile)
{
    const auto key = keyOf (pictureFile);
    if (!key)
        return std::nullopt;
    auto& s = store();
    const std::lock_guard<std::mutex> guard (s.mutex);
    const auto found = s.pictures.find (*key);
    if (found == s.pictures.end())
        return std::nullopt;
    return found->second;
}

juce::Image keep (const juce::File& pictureFile, const juce::Image& picture)
{
    const auto key = keyOf (pictureFile);
    if (!key)
        return {};
    // Rendered outside the lock; the image is not shared with the caller's.
    const auto thumbnail = makeThumbnail (picture).createCopy();
    auto& s = store();
    const std::lock_guard<std::mutex> guard (s.mutex);
    // The whole map is emptied when it holds 512 entries, even if this key is already among them;
    // no single entry is evicted.
    if (s.pictures.size() >= kMaxEntries)
        s.pictures.clear();
    s.pictures[*key] = thumbnail;
    return thumbnail;
}

juce::Image decodeAndKeep (const juce::File& pictureFile, const ProfileImageDecoder::StopCheck& shouldStop)
{
    auto problem = ProfileImageDecoder::Problem::none;
    const auto picture = ProfileImageDecoder::decodeFile (pictureFile, shouldStop, &problem);
    // Only a stopped decode is left out. Any other failure is passed to keep, so the failed result
    // is stored under the file's key.
    if (problem == ProfileImageDecoder::Problem::stopped)
        return {};
    return keep (pictureFile, picture);
}

} // namespace tw::ProfilePictureCache
