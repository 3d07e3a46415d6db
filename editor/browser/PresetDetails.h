#pragma once

#include "editor/widgets/Button.h"

#include <array>
#include <memory>

namespace tw
{

class AudioEditorBase;
class Label;
class PresetManager;
class ProfileImage;
class RatingCommunity;
class ScrollableText;
struct PresetRecord;

// The addresses an author's profile links are made of: the prefix followed by what the author
// entered (an address without its scheme, or the ID of their page on the service). Every link
// the editor opens is an https address.
inline constexpr const char* kWebsiteLinkPrefix = "https://";
inline constexpr const char* kSoundcloudLinkPrefix = "https://soundcloud.com/";
inline constexpr const char* kFacebookLinkPrefix = "https://facebook.com/";
inline constexpr const char* kTwitterLinkPrefix = "https://twitter.com/";

// An author's public profile as the library stores it (users_4).
struct AuthorProfile
{
    juce::String teaser, imageHash, website, soundcloud, facebook, twitter;

    // The profile of a user from the manager's library; empty fields for an unknown user.
    static AuthorProfile read (PresetManager& manager, const juce::String& user);
};

// The browser's details pane (282 x 180): the preset under the mouse, or the current one, with
// its name, its author's public profile (picture, teaser, up to four links), its community tag,
// its community rating and the date it was added. The editor fills it with showPreset; the pane
// hides itself when there is no preset to show.
//
// The link buttons open their addresses in the user's browser through the editor's link opener
// (no shell sees them; only https addresses are opened); a button is enabled only when the author
// gave that link.
//
// Message thread only.
class PresetDetails : public juce::Component, public juce::Button::Listener
{
public:
    static constexpr int kWidth = 282;
    static constexpr int kHeight = 180;

    enum Link
    {
        website,
        soundcloud,
        facebook,
        twitter,
        numLinks
    };

    // presetsFolder: where the profile pictures lie (see ProfileImage); the editor may give it
    // later, once it has the preset manager (setPresetsFolder). 282 x 180 at (0, 0), its children
    // visible; the pane itself shows only once showPreset has a preset (add it with
    // addChildComponent).
    explicit PresetDetails (AudioEditorBase& editor, const juce::File& presetsFolder = {});
    ~PresetDetails() override;

    // Shows a preset by its author (the record's author, or the user's name for the user's own
    // presets) with that author's profile. No record (null or an empty record) hides the pane.
    void showPreset (const PresetRecord* record, const juce::String& author, const juce::String& teaser,
                     const juce::String& imageHash, const juce::String& website,
                     const juce::String& soundcloudId, const juce::String& facebookId,
                     const juce::String& twitterId);
    void showPreset (const PresetRecord* record, const juce::String& author, const AuthorProfile& profile);

    void setPresetsFolder (const juce::File& folder);

    void buttonClicked (juce::Button* button) override;

    // The parts, for the editor's tests.
    const Label& getNameLabel() const noexcept { return *nameLabel; }
    const Label& getAuthorLabel() const noexcept { return *authorLabel; }
    const ScrollableText& getDescription() const noexcept { return *description; }
    const Label& getTagLabel() const noexcept { return *tagLabel; }
    const Label& getAddedLabel() const noexcept { return *addedLabel; }
    const RatingCommunity& getCommunityRating() const noexcept { return *communityRating; }
    const ProfileImage& getProfileImage() const noexcept { return *profileImage; }
    Button& getLinkButton (Link link) noexcept { return *linkButtons[(size_t)link]; }
    const juce::String& getLinkText (Link link) const noexcept { return linkTexts[(size_t)link]; }

private:
    AudioEditorBase& editor;
    std::unique_ptr<Label> nameLabel;
    std::unique_ptr<ProfileImage> profileImage;
    std::unique_ptr<Label> authorLabel;
    std::unique_ptr<ScrollableText> description;
    std::unique_ptr<Label> tagLabel;
    std::unique_ptr<RatingCommunity> communityRating;
    std::unique_ptr<Label> addedLabel;
    std::array<std::unique_ptr<Button>, numLinks> linkButtons;
    std::array<juce::String, numLinks> linkTexts;

    JUCE_DECLARE_NON_COPYABLE (PresetDetails)
};

} // namespace tw
