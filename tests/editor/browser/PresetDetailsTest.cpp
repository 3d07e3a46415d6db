// The browser's details pane over the real editor, filled as the editor fills it: a preset of a
// real library with its author's profile read through the processor's preset manager, the
// author's picture found by its hash (or the default picture for a hash that names none), and
// the profile links opened through the editor's link opener.

#include "editor/PresetDetailsTestSupport.h"
#include "presets/PictureTestSupport.h"

#include "editor/browser/PresetDetails.h"
#include "editor/browser/ProfileImage.h"
#include "editor/browser/RatingCommunity.h"
#include "editor/widgets/Label.h"
#include "editor/widgets/ScrollableText.h"
#include "presets/pictures/ProfilePictureCache.h"
#include "support/MessagePump.h"
#include "support/RecordingLinkLauncher.h"

namespace tw::test
{
namespace
{

const juce::Colour kPictureColour (0xFF3A7BD5);

class PresetDetailsTest : public ProfileLibraryFixture
{
protected:
    // The pane where the browser page puts it.
    PresetDetails& makeDetails()
    {
        auto& details = editor().ownWidget (std::make_unique<PresetDetails> (editor(), folder()));
        details.setTopLeftPosition (639, 258);
        editor().addAndMakeVisible (details);
        return details;
    }

    // Columns of a component's picture that hold any ink.
    static std::vector<bool> inkedColumns (juce::Component& component)
    {
        const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
        std::vector<bool> inked ((size_t)image.getWidth(), false);
        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                inked[(size_t)x] = inked[(size_t)x] || image.getPixelAt (x, y).getAlpha() > 0;
        return inked;
    }
};

TEST_F (PresetDetailsTest, ConcurrentShowsALibraryPresetWithItsAuthorsProfileAndOpensItsLinks)
{
    const auto presetHash = testHash (1);
    PresetRow preset;
    preset.hash = presetHash;
    preset.name = "Slow Sweep";
    preset.author = "Velko";
    preset.createdOn = "2015-03-07";
    preset.communityTag = "rhythmic";
    preset.userTag = "beat";        // the user's own tag is not the pane's
    preset.communityRating = "300"; // hundredths of a star
    const auto pictureHash = storePicture (filledImage (80, 80, kPictureColour));
    openEditorOn ({preset}, {{"Velko", "It''s my ''''sound''''", pictureHash, "example.org/velko", "None",
                              "velko.m", ""}});

    std::vector<juce::StringArray> launched;
    editor().getLinkOpener().setLauncher (std::make_unique<RecordingLinkLauncher> (launched));
    auto& details = makeDetails();

    // As the editor fills it for a preset under the mouse.
    const auto record = manager().getPreset (presetHash);
    ASSERT_FALSE (record.isEmpty());
    details.showPreset (&record, record.author, AuthorProfile::read (manager(), record.author));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return !details.getProfileImage().showsDefaultPicture(); }, 20000));
    harness->waitForRefreshTicks (2);
    harness->snapshot ("PresetDetails");

    EXPECT_TRUE (details.isVisible());
    EXPECT_EQ (details.getBounds(), juce::Rectangle<int> (639, 258, 282, 180));
    EXPECT_EQ (details.getNameLabel().getText(), "Slow Sweep");
    EXPECT_EQ (details.getAuthorLabel().getText(), "Velko");
    EXPECT_EQ (details.getDescription().getText(), "It's my 'sound'");
    EXPECT_EQ (details.getTagLabel().getText(), "Rhythmic");
    EXPECT_EQ (details.getAddedLabel().getText(), "Added 2015-03-07");
    EXPECT_EQ (details.getCommunityRating().getRating(), 3.0f);

    // The author's own picture, drawn unscaled in the pane.
    const auto& picture = details.getProfileImage();
    EXPECT_FALSE (picture.showsDefaultPicture());
    EXPECT_EQ (picture.getImageHash(), pictureHash);
    const auto drawn =
        const_cast<ProfileImage&> (picture).createComponentSnapshot ({0, 0, 80, 80}, true, 1.0f);
    EXPECT_EQ (drawn.getPixelAt (40, 40), kPictureColour);
    EXPECT_EQ (drawn.getPixelAt (0, 0).getAlpha(), 0) << "the rounded corner is cut";

    // A full rating of 3 stars is half the image: nothing is drawn from its 43rd column on.
    const auto columns = inkedColumns (const_cast<RatingCommunity&> (details.getCommunityRating()));
    ASSERT_EQ (columns.size(), 86u);
    EXPECT_TRUE (columns[42]);
    EXPECT_EQ (std::find (columns.begin() + 43, columns.end(), true), columns.end());

    // Only the links the author gave ("None" is no link) are enabled; each is an https address.
    using Link = PresetDetails::Link;
    const std::tuple<Link, bool, juce::String> links[] = {
        {Link::website, true, "https://example.org/velko"},
        {Link::soundcloud, false, "No Soundcloud page specified."},
        {Link::facebook, true, "https://facebook.com/velko.m"},
        {Link::twitter, false, "No Twitter page specified."},
    };
    for (const auto& [link, enabled, hint] : links)
    {
        SCOPED_TRACE (hint);
        auto& button = details.getLinkButton (link);
        EXPECT_EQ (button.isEnabled(), enabled);
        ASSERT_NE (button.getTipClient(), nullptr);
        EXPECT_EQ (button.getTipClient()->getText(), hint);
        mouse().click (button);
    }
    // The two enabled buttons opened their pages through the opener, each as one argument.
    ASSERT_EQ (launched.size(), 2u);
    EXPECT_EQ (launched[0], juce::StringArray ("xdg-open", "https://example.org/velko"));
    EXPECT_EQ (launched[1], juce::StringArray ("xdg-open", "https://facebook.com/velko.m"));

    // No preset hides the pane; the next one shows it again, with its own (missing) profile.
    details.showPreset (nullptr, {}, AuthorProfile{});
    EXPECT_FALSE (details.isVisible());
    PresetRecord own;
    own.hash = testHash (2);
    own.name = "Mine";
    details.showPreset (&own, "Alice", AuthorProfile::read (manager(), "Alice"));
    EXPECT_TRUE (details.isVisible());
    harness->snapshot ("PresetDetailsWithoutProfile");
    EXPECT_TRUE (details.getProfileImage().showsDefaultPicture());
    EXPECT_EQ (details.getTagLabel().getText(), "Untagged");
    EXPECT_EQ (details.getCommunityRating().getShownWidth(), 0);
    for (int link = 0; link < PresetDetails::numLinks; ++link)
        EXPECT_FALSE (details.getLinkButton ((Link)link).isEnabled());
}

// A picture's hash comes from the exchange's catalogue: anything that does not name a stored
// picture that decodes shows the default picture, and the hash is kept as given.
TEST_F (PresetDetailsTest, ConcurrentAHashThatNamesNoDecodablePictureShowsTheDefaultPicture)
{
    openEditorOn ({}, {});
    const auto stored = storePicture (filledImage (80, 80, kPictureColour));
    const auto undecodable = md5Hex ("not a picture");
    const char garbage[] = "\x89PNG but nothing after it";
    ASSERT_TRUE (writeFileAtomically (getHashedFile (folder(), undecodable), garbage, sizeof (garbage)));
    juce::MemoryBlock whole;
    ASSERT_TRUE (getHashedFile (folder(), stored).loadFileAsData (whole));
    const auto truncated = md5Hex ("half a picture");
    ASSERT_TRUE (
        writeFileAtomically (getHashedFile (folder(), truncated), whole.getData(), whole.getSize() / 2));

    ProfileImage image (editor(), folder());

    editor().addAndMakeVisible (image); // an image decodes once it is on screen
    const auto defaultPicture = image.getPicture();
    const juce::String refused[] = {
        {},
        stored.toUpperCase(),               // not as the program writes hashes
        stored.substring (1),               // 31 digits
        stored + "0",                       // 33 digits
        "../" + stored.substring (3),       // a path
        "xy" + stored.substring (2),        // not hexadecimal
        md5Hex ("a picture nobody stored"), // no file
        undecodable,                        // a file that does not decode
        truncated,                          // a picture cut short
    };
    for (const auto& hash : refused)
    {
        SCOPED_TRACE (hash);
        image.setImageHash (stored); // the previous picture never lingers
        image.setImageHash (hash);
        EXPECT_TRUE (image.showsDefaultPicture());
        // Nor does a picture that turns out not to decode replace it.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return !image.isDecoding(); }, 20000));
        harness->pump (20);
        EXPECT_TRUE (image.showsDefaultPicture());
        EXPECT_EQ (image.getImageHash(), hash);
        EXPECT_TRUE (image.getPicture().getPixelAt (40, 40) == defaultPicture.getPixelAt (40, 40));
    }

    image.setImageHash (stored);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return !image.showsDefaultPicture(); }, 20000));
    EXPECT_EQ (image.getPicture().getPixelAt (40, 40), kPictureColour);

    // Without a presets folder every hash shows the default picture.
    ProfileImage withoutFolder (editor());
    editor().addAndMakeVisible (withoutFolder); // an image decodes once it is on screen
    withoutFolder.setImageHash (stored);
    EXPECT_TRUE (withoutFolder.showsDefaultPicture());
    withoutFolder.setPresetsFolder (folder());
    EXPECT_FALSE (withoutFolder.showsDefaultPicture());
}

// A community picture far larger than the profile shows was decoded on the message thread each
// time its row was hovered. It is decoded once, on a thread of the image's own, and kept as the
// 80 x 80 picture the profile shows; a picture that declares more than a profile needs is never
// decoded at all.
TEST_F (PresetDetailsTest, ConcurrentALargePictureIsDecodedOnceOffTheMessageThread)
{
    openEditorOn ({}, {});
    juce::Image large (juce::Image::ARGB, 900, 600, true);
    large.clear (large.getBounds(), juce::Colours::black);
    large.clear ({300, 0, 300, 600}, kPictureColour); // the centred square's middle
    const auto hash = storePicture (large);

    ProfileImage image (editor(), folder());

    editor().addAndMakeVisible (image); // an image decodes once it is on screen
    image.setImageHash (hash);
    EXPECT_TRUE (image.showsDefaultPicture()) << "the message thread did not decode it";
    ASSERT_TRUE (pumpMessagesUntil ([&] { return !image.showsDefaultPicture(); }, 20000));
    EXPECT_EQ (image.getPicture().getBounds(), juce::Rectangle<int> (0, 0, 80, 80));
    EXPECT_EQ (image.getPicture().getPixelAt (40, 40), kPictureColour);
    EXPECT_EQ (image.getPicture().getPixelAt (2, 40), juce::Colours::black);

    // Hovering again, here or in another view, shows it at once without decoding it again.
    ProfileImage other (editor(), folder());
    editor().addAndMakeVisible (other); // an image decodes once it is on screen
    other.setImageHash (hash);
    EXPECT_FALSE (other.showsDefaultPicture());
    EXPECT_FALSE (other.isDecoding());
    image.setImageHash ({});
    image.setImageHash (hash);
    EXPECT_FALSE (image.showsDefaultPicture());

    // A few bytes declaring 65500 x 65500 pixels: refused from the header, and kept as refused.
    juce::MemoryOutputStream png;
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (filledImage (8, 8, kPictureColour), png));
    auto hostile = png.getMemoryBlock();
    auto* bytes = static_cast<juce::uint8*> (hostile.getData());
    bytes[18] = bytes[22] = 0xff; // IHDR width and height: 65xxx
    const auto hostileHash = imageHash (hostile);
    ASSERT_TRUE (
        writeFileAtomically (getHashedFile (folder(), hostileHash), hostile.getData(), hostile.getSize()));
    ProfileImage third (editor(), folder());
    editor().addAndMakeVisible (third); // an image decodes once it is on screen
    third.setImageHash (hostileHash);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return !third.isDecoding(); }, 20000));
    harness->pump (20);
    EXPECT_TRUE (third.showsDefaultPicture());
    const auto refused = ProfilePictureCache::find (getHashedFile (folder(), hostileHash));
    ASSERT_TRUE (refused.has_value());
    EXPECT_FALSE (refused->isValid());

    // An image that goes while its picture is decoded ends the decode.
    juce::Image another (juce::Image::RGB, 1200, 800, true);
    const auto anotherHash = storePicture (another);
    {
        ProfileImage closing (editor(), folder());
        editor().addAndMakeVisible (closing); // an image decodes once it is on screen
        closing.setImageHash (anotherHash);
    }
}

// A 256 x 256 community picture whose compressed data went on to inflate to a gigabyte of zeros
// froze the browser for seconds the first time its author's preset was pointed at: pictures of
// that size were decoded on the message thread. No picture is: the default picture shows until
// the decode on the image's thread is done, which reads no more than the picture's own rows.
TEST_F (PresetDetailsTest, ConcurrentPointingAtAPresetNeverDecodesAPictureOnTheMessageThread)
{
    const auto picture = zeroPaddedPng (filledImage (256, 256, kPictureColour), 64);
    const auto pictureHash = imageHash (picture);
    ASSERT_TRUE (
        writeFileAtomically (getHashedFile (folder(), pictureHash), picture.getData(), picture.getSize()));
    PresetRow preset;
    preset.hash = testHash (3);
    preset.name = "Deep Water";
    preset.author = "Mira";
    openEditorOn ({preset}, {{"Mira", "", pictureHash, "", "", "", ""}});
    auto& details = makeDetails();
    const auto record = manager().getPreset (preset.hash);
    ASSERT_FALSE (record.isEmpty());

    DecodeThreads decodes;
    // As the editor fills the pane for the preset under the mouse.
    details.showPreset (&record, record.author, AuthorProfile::read (manager(), record.author));
    const auto& image = details.getProfileImage();
    EXPECT_TRUE (image.showsDefaultPicture()) << "decoded where it was asked for";
    ASSERT_TRUE (pumpMessagesUntil ([&] { return !image.showsDefaultPicture(); }, 20000));
    EXPECT_EQ (image.getPicture().getPixelAt (40, 40), kPictureColour);
    EXPECT_EQ (DecodeThreads::onMessageThread(), 0);
    EXPECT_EQ (DecodeThreads::elsewhere(), 1);

    // Pointing at it again shows it at once, decoding nothing.
    details.showPreset (nullptr, {}, AuthorProfile{});
    details.showPreset (&record, record.author, AuthorProfile::read (manager(), record.author));
    EXPECT_FALSE (image.showsDefaultPicture());
    EXPECT_EQ (DecodeThreads::onMessageThread() + DecodeThreads::elsewhere(), 1);
}

} // namespace
} // namespace tw::test
