/*
 * Lays out the browser's detail panel: the name, the profile image, the author, the description,
 * four link buttons, the tag, the community rating and the date added, all placed in the
 * constructor. showPreset fills these from a preset record and its author's profile, and hides the
 * panel when there is no record. Each link button's tip, enabled state and stored text follow
 * whether its field is empty. A click on an enabled link opens its stored text through the
 * editor's link opener.
 */
#include "editor/browser/PresetDetails.h"

#include "common/EditorPalette.h"
#include "editor/browser/ProfileImage.h"
#include "editor/browser/RatingCommunity.h"
#include "editor/widgets/AudioEditorBase.h"
#include "editor/widgets/Font.h"
#include "editor/widgets/Label.h"
#include "editor/widgets/ScrollableText.h"
#include "presets/library/PresetRecord.h"
#include "presets/library/PresetTag.h"
#include "presets/manager/PresetManager.h"

#include <ArtworkData.h>

namespace tw
{

namespace
{
// The author's name: the label colour darkened to 0.86956525 of each channel.
constexpr juce::uint32 kAuthorColour = 0xFFBFBFBF;

// The left edge and width of the text column that every label and the description share.
constexpr int kTextX = 88;
constexpr int kTextWidth = 194;
// Link buttons run left to right from x 198, 21 pixels apart: button 3 sits at 198 + 3 × 21 = 261.
constexpr int kFirstLinkX = 198;
constexpr int kLinkStep = 21;
constexpr int kLinkY = 33;
// The rating's row; its x comes from its own width, so it ends at the panel's right edge.
constexpr int kRatingY = 135;

// Per-link data: the icon, the text put before the field value to form the link that opens, and
// the tip shown when the field is empty.
struct LinkLook
{
    const void* png;
    int pngSize;
    const char* prefix;
    const char* missingHint;
};

// Indexed like linkButtons and like the values array in showPreset (website, Soundcloud, Facebook,
// Twitter), so the order must match both.
const std::array<LinkLook, PresetDetails::numLinks> kLinkLooks{{
    {ArtworkData::LinkWebsite_png, ArtworkData::LinkWebsite_pngSize, kWebsiteLinkPrefix,
     "No website specified."},
    {ArtworkData::LinkSoundcloud_png, ArtworkData::LinkSoundcloud_pngSize, kSoundcloudLinkPrefix,
     "No Soundcloud page specified."},
    {ArtworkData::LinkFacebook_png, ArtworkData::LinkFacebook_pngSize, kFacebookLinkPrefix,
     "No Facebook page specified."},
    {ArtworkData::LinkTwitter_png, ArtworkData::LinkTwitter_pngSize, kTwitterLinkPrefix,
     "No Twitter page specified."},
}};

// Builds a label with empty text and the given font size index, style, colour and bounds; the
// caller adds it to the panel.
std::unique_ptr<Label> makeLabel (int sizeIndex, int styleFlags, juce::Colour colour,
                                  juce::Rectangle<int> bounds)
{
    auto label = std::make_unique<Label> (sizeIndex, juce::String());
    label->setFont (Font (sizeIndex, styleFlags));
    label->setColour (juce::Label::textColourId, colour);
    label->setBounds (bounds);
    return label;
}

// The library keeps apostrophes doubled, as its statements quote them; texts that went through
// two rounds of quoting carry four.
juce::String unquoteTeaser (const juce::String& teaser)
{
    // Two passes undo two rounds of quoting: four apostrophes become two after the first replace
    // and one after the second, while a single doubled pair is done after the first.
    return teaser.replace ("''", "'").replace ("''", "'");
}
} // namespace

// Each field is fetched separately by user name; the braces fill the members in declaration order,
// teaser first and twitter last.
AuthorProfile AuthorProfile::read (PresetManager& manager, const juce::String& user)
{
    return {manager.getUserField (user, "teaser"),   manager.getUserField (user, "image_hash"),
            manager.getUserField (user, "website"),  manager.getUserField (user, "soundcloud"),
            manager.getUserField (user, "facebook"), manager.getUserField (user, "twitter")};
}

PresetDetails::PresetDetails (AudioEditorBase& ownerEditor, const juce::File& presetsFolder)
    : editor (ownerEditor)
{
    setSize (kWidth, kHeight);
    const juce::Colour labelColour (kLabelTextColour);

    nameLabel = makeLabel (1, juce::Font::bold, labelColour, {kTextX, 0, kTextWidth, 14});
    addAndMakeVisible (*nameLabel);

    profileImage = std::make_unique<ProfileImage> (editor, presetsFolder);
    profileImage->setTopLeftPosition (0, 35);
    addAndMakeVisible (*profileImage);

    authorLabel = makeLabel (2, juce::Font::bold, juce::Colour (kAuthorColour), {kTextX, 50, kTextWidth, 16});
    addAndMakeVisible (*authorLabel);

    description = std::make_unique<ScrollableText> (editor, juce::String(), 1);
    description->setSingleLine (false);
    description->setBounds (kTextX, 70, kTextWidth, 59);
    addAndMakeVisible (*description);

    // Each button reports clicks to this panel, which is why the destructor removes the listener
    // from every one of them.
    for (size_t i = 0; i < linkButtons.size(); ++i)
    {
        auto& button = linkButtons[i];
        button =
            std::make_unique<Button> (editor, kLinkLooks[i].png, kLinkLooks[i].pngSize, ButtonStyle::Tinted);
        button->setTopLeftPosition (kFirstLinkX + kLinkStep * (int)i, kLinkY);
        button->addListener (this);
        addAndMakeVisible (*button);
    }

    tagLabel = makeLabel (1, juce::Font::plain, labelColour, {kTextX, 133, kTextWidth, 14});
    addAndMakeVisible (*tagLabel);

    communityRating = std::make_unique<RatingCommunity> (editor);
    communityRating->setTopLeftPosition (kWidth - communityRating->getWidth(), kRatingY);
    addAndMakeVisible (*communityRating);

    addedLabel = makeLabel (1, juce::Font::plain, labelColour, {kTextX, 149, kTextWidth, 14});
    addAndMakeVisible (*addedLabel);
}

PresetDetails::~PresetDetails()
{
    // Detaches this panel from each button it registered with in the constructor.
    for (auto& button : linkButtons)
        button->removeListener (this);
}

void PresetDetails::showPreset (const PresetRecord* record, const juce::String& author,
                                const AuthorProfile& profile)
{
    // Unpacks the profile into the long form, field by field.
    showPreset (record, author, profile.teaser, profile.imageHash, profile.website, profile.soundcloud,
                profile.facebook, profile.twitter);
}

void PresetDetails::showPreset (const PresetRecord* record, const juce::String& author,
                                const juce::String& teaser, const juce::String& imageHash,
                                const juce::String& website, const juce::String& soundcloudId,
                                const juce::String& facebookId, const juce::String& twitterId)
{
    // No record, or an empty one, hides the whole panel and leaves the previous texts in place.
    if (record == nullptr || record->isEmpty())
    {
        setVisible (false);
        return;
    }

    nameLabel->setText (record->name, juce::dontSendNotification);
    authorLabel->setText (author, juce::dontSendNotification);
    description->setText (unquoteTeaser (teaser));
    addedLabel->setText ("Added " + record->createdOn, juce::dontSendNotification);
    tagLabel->setText (tagDisplayName (record->communityTag), juce::dontSendNotification);
    communityRating->setRating (record->communityRating);

    setVisible (true);
    profileImage->setImageHash (imageHash);

    // Pointers in kLinkLooks order, so one loop handles all four fields.
    const std::array<const juce::String*, numLinks> values{&website, &soundcloudId, &facebookId, &twitterId};
    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto& value = *values[i];
        // Stored even for an empty value, where it is just the prefix; the button is then
        // disabled, so that text is never opened.
        linkTexts[i] = kLinkLooks[i].prefix + value;
        linkButtons[i]->setTip (value.isNotEmpty() ? linkTexts[i] : juce::String (kLinkLooks[i].missingHint));
        linkButtons[i]->setEnabled (value.isNotEmpty());
    }
}

void PresetDetails::setPresetsFolder (const juce::File& folder)
{
    profileImage->setPresetsFolder (folder);
}

void PresetDetails::buttonClicked (juce::Button* button)
{
    // Finds which link button was pressed; the text that opens is the one built by the last
    // showPreset.
    for (size_t i = 0; i < linkButtons.size(); ++i)
        if (button == linkButtons[i].get())
            editor.getLinkOpener().open (linkTexts[i]);
}

} // namespace tw
