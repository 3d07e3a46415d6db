// Draws every image of the artwork table and writes it as a PNG file: run by the build before
// the images are embedded into the plug-in.
//
//     tw-artwork-generator <output folder> <name>...
//
// The names are those the build found in the table's rows; a table that the build read
// differently, a faulty table or an image that comes out at the wrong size fails the build.

#include "resources/artwork/ArtworkTable.h"

#include <iostream>
#include <set>

namespace
{
int fail (const juce::String& message)
{
    std::cerr << "tw-artwork-generator: " << message << std::endl;
    return 1;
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

    std::set<juce::String> expected;
    for (int i = 2; i < argc; ++i)
        expected.insert (juce::String::fromUTF8 (argv[i]));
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
    }
    return 0;
}
