#pragma once

#include "editor/widgets/LinkButton.h"
#include "editor/widgets/ScrollableText.h"
#include "editor/widgets/Splash.h"

#include <memory>

namespace tw
{

class AudioEditorBase;

// The strip along the bottom of the editor: the product's logo at the left and the maker's at
// the right, each opening the splash when clicked; the hint line between them; the link to the
// update page above the maker's logo. It draws nothing itself: the strip is part of the page's
// artwork.
//
// The footer owns its children and the splash, which it adds hidden to the editor itself (not to
// the footer) above every child the editor has at that moment, so that it covers the whole
// editor when shown.
//
// Message thread only.
class Footer : public juce::Component
{
public:
    static constexpr int kHintFontSizeIndex = 3;
    static constexpr int kLinkFontSizeIndex = 1;
    static constexpr juce::uint32 kLinkColour = 0xFF878787;

    // Builds the children and takes the footer's place at the bottom of the editor; the caller
    // adds the footer to the editor.
    explicit Footer (AudioEditorBase& editor);
    ~Footer() override;

    Splash& getSplash() noexcept { return *splash; }
    SplashClickArea& getProductLogo() noexcept { return *productLogo; }
    SplashClickArea& getMakerLogo() noexcept { return *makerLogo; }
    TipView& getHintLine() noexcept { return *hintLine; }
    LinkButton& getUpdateLink() noexcept { return *updateLink; }

private:
    // The splash goes last: the logos hold it.
    std::unique_ptr<Splash> splash;
    std::unique_ptr<SplashClickArea> productLogo;
    std::unique_ptr<SplashClickArea> makerLogo;
    std::unique_ptr<TipView> hintLine;
    std::unique_ptr<LinkButton> updateLink;

    JUCE_DECLARE_NON_COPYABLE (Footer)
};

} // namespace tw
