/*
 * Checks the author profiles that makeFactoryAuthors builds. Every name must be unique. The name,
 * the teaser and each link may use only their field's allowed characters and must stay within that
 * field's maximum length. Each website must be the reserved example.com host or a path on it. Each
 * picture must decode as an 80 by 80 PNG whose corner and centre pixels differ.
 */
#include "common/TextAlphabets.h"
#include "tools/factory/FactoryContent.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <set>

namespace tw::test
{
namespace
{

TEST (FactoryAuthors, ProfilesFitTheirFieldsAndPointAtTheReservedHost)
{
    const auto authors = factory::makeFactoryAuthors();
    ASSERT_GE (authors.size(), 2u);
    EXPECT_EQ (authors.front().name, "Quorvinta");

    std::set<juce::String> names;
    for (const auto& a : authors)
    {
        SCOPED_TRACE (a.name);
        // insert returns false for a name already seen, so a repeated name fails here.
        EXPECT_TRUE (names.insert (a.name).second);
        EXPECT_TRUE (a.name.isNotEmpty() && a.name.containsOnly (kPresetNameCharacters));
        EXPECT_LE (a.name.length(), kPresetNameMaxLength);
        EXPECT_TRUE (a.teaser.isNotEmpty() && a.teaser.containsOnly (kProfileTeaserCharacters));
        EXPECT_LE (a.teaser.length(), kProfileTeaserMaxLength);
        for (const auto* link : {&a.website, &a.soundcloud, &a.facebook, &a.twitter})
        {
            EXPECT_TRUE (link->containsOnly (kProfileLinkCharacters)) << *link;
            EXPECT_LE (link->length(), kProfileLinkMaxLength) << *link;
        }
        // Requiring the slash after the host accepts a path on it but rejects a longer host name
        // that only begins with the same text.
        EXPECT_TRUE (a.website == "example.com" || a.website.startsWith ("example.com/")) << a.website;
    }
}

TEST (FactoryAuthors, PicturesArePngsOfEightyByEightyPixels)
{
    for (const auto& a : factory::makeFactoryAuthors())
    {
        SCOPED_TRACE (a.name);
        // Passing false makes the stream read the picture's bytes where they lie instead of
        // keeping its own copy.
        juce::MemoryInputStream stream (a.picturePng, false);
        juce::PNGImageFormat png;
        ASSERT_TRUE (png.canUnderstand (stream));
        // canUnderstand has already read the header bytes, so the stream is rewound before
        // decoding.
        stream.setPosition (0);
        const auto image = png.decodeImage (stream);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 80);
        EXPECT_EQ (image.getHeight(), 80);
        // An emblem, not an empty square: the centre differs from the corner.
        EXPECT_NE (image.getPixelAt (0, 0), image.getPixelAt (40, 40));
    }
}

} // namespace
} // namespace tw::test
