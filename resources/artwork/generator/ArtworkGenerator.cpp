// Draws every image of the artwork table and writes it as a PNG file: run by the build before
// the images are embedded into the plug-in.
//
//     tw-artwork-generator <output folder> <name>... [--frames <name>...]
//
// The names are those the build found in the table's rows; a table that the build read
// differently, a faulty table or an image that comes out at the wrong size fails the build.
// Each image named after --frames is also written frame by frame, as <name>Frames.bin: the frame
// pack of editor/FilmStrip.h (the frame count, the offsets of the frames' PNGs, the PNGs).

#include "resources/artwork/ArtworkTable.h"

#include <iostream>
#include <set>
#include <vector>

namespace
{
int fail (const juce::String& message)
{
    std::cerr << "tw-artwork-generator: " << message << std::endl;
    return 1;
}

// The frames of a drawn image, each cut out of it and written as a PNG of its own, after the
// frame count and the frames' offsets.
bool writeFramePack (const juce::Image& image, const tw::Artwork::Entry& entry, const juce::File& file)
{
    const int frames = entry.frames;
    const int frameHeight = entry.frameHeight();
    juce::MemoryBlock pngs;
    std::vector<juce::uint32> offsets;
    const auto tableBytes = (juce::uint32) (4 * (frames + 2));
    for (int k = 0; k < frames; ++k)
    {
        offsets.push_back (tableBytes + (juce::uint32)pngs.getSize());
        const juce::Image frame = image.getClippedImage ({0, k * frameHeight, entry.width, frameHeight});
        juce::MemoryOutputStream out (pngs, true);
        if (!juce::PNGImageFormat().writeImageToStream (frame, out))
            return false;
    }
    offsets.push_back (tableBytes + (juce::uint32)pngs.getSize());

    juce::TemporaryFile temporary (file);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (!out.openedOk() || !out.writeInt ((int)frames))
            return false;
        for (auto offset : offsets)
            if (!out.writeInt ((int)offset))
                return false;
        if (!out.write (pngs.getData(), pngs.getSize()))
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace

int main (int argc, char** argv)
{
    using namespace tw;
    if (argc < 2)
        return fail ("usage: tw-artwork-generator <output folder> <name>...");

    const auto faults = Artwork::checkTable (Artwork::table());
    if (!faults.isEmpty())
        return fail ("the artwork table is faulty:\n  " + faults.joinIntoString ("\n  "));

    std::set<juce::String> expected, framed;
    bool readingFramed = false;
    for (int i = 2; i < argc; ++i)
    {
        const auto argument = juce::String::fromUTF8 (argv[i]);
        if (argument == "--frames")
            readingFramed = true;
        else
            (readingFramed ? framed : expected).insert (argument);
    }
    std::set<juce::String> inTable;
    for (const auto& entry : Artwork::table())
        inTable.insert (entry.name);
    if (expected != inTable)
        return fail ("the build read other names from the table than it holds; keep one row per line, "
                     "starting with Entry{ \"Name\",");

    const juce::File folder (
        juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));
    if (!folder.createDirectory())
        return fail ("cannot create " + folder.getFullPathName());

    for (const auto& entry : Artwork::table())
    {
        const auto image = Artwork::render (entry);
        if (image.getWidth() != entry.width || image.getHeight() != entry.height)
            return fail (juce::String (entry.name) + " came out at the wrong size");

        // Written beside its final name and moved into place, so a failed run leaves no half file.
        const auto file = folder.getChildFile (juce::String (entry.name) + ".png");
        juce::TemporaryFile temporary (file);
        {
            juce::FileOutputStream out (temporary.getFile());
            juce::PNGImageFormat png;
            if (!out.openedOk() || !png.writeImageToStream (image, out))
                return fail ("cannot write " + file.getFullPathName());
        }
        if (!temporary.overwriteTargetFileWithTemporary())
            return fail ("cannot replace " + file.getFullPathName());

        if (framed.erase (entry.name) > 0)
        {
            const auto packFile = folder.getChildFile (juce::String (entry.name) + "Frames.bin");
            if (!writeFramePack (image, entry, packFile))
                return fail ("cannot write " + packFile.getFullPathName());
        }
    }
    if (!framed.empty())
        return fail ("--frames names an image the table does not hold: " + *framed.begin());
    return 0;
}
