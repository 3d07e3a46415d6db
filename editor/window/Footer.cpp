/*
 * Builds the footer's children in a fixed order: the splash first, added hidden straight to the
 * editor, then the two logos that open it, the single-line hint view and the update link. Each
 * child is placed from EditorLayout and added to the footer. The footer then takes its own bounds.
 */
#include "editor/window/Footer.h"

#include "common/EditorLayout.h"
#include "common/ProductConstants.h"
#include "editor/widgets/AudioEditorBase.h"
#include "editor/widgets/Font.h"

#include <ArtworkData.h>

namespace tw
{

Footer::Footer (AudioEditorBase& editor)
{
    using namespace EditorLayout;

    // The splash is made before the logos because each SplashClickArea is handed a reference to
    // it.
    splash = std::make_unique<Splash> (editor);
    editor.addChildComponent (*splash);

    productLogo = std::make_unique<SplashClickArea> (editor, ArtworkData::FooterProductLogo_png,
                                                     ArtworkData::FooterProductLogo_pngSize, *splash);
    productLogo->setTopLeftPosition (kProductLogoBounds.getPosition());
    addAndMakeVisible (*productLogo);

    makerLogo = std::make_unique<SplashClickArea> (editor, ArtworkData::FooterMakerLogo_png,
                                                   ArtworkData::FooterMakerLogo_pngSize, *splash);
    makerLogo->setBounds (kMakerLogoBounds.toRectangle());
    addAndMakeVisible (*makerLogo);

    hintLine = std::make_unique<TipView> (editor, " ", kHintFontSizeIndex);
    hintLine->setSingleLine (true);
    // Sets the current text again now that single-line mode is on.
    hintLine->setText (hintLine->getText());
    hintLine->setBounds (kHintLineBounds.toRectangle());
    addAndMakeVisible (*hintLine);

    updateLink = std::make_unique<LinkButton> (editor.getLinkOpener(), "Check for updates", kUpdateCheckUrl);
    // false keeps the font's size instead of fitting it to the button's height.
    updateLink->setFont (Font (kLinkFontSizeIndex, juce::Font::underlined), false,
                         juce::Justification::horizontallyCentred);
    updateLink->setColour (juce::HyperlinkButton::textColourId, juce::Colour (kLinkColour));
    updateLink->setBounds (kUpdateLinkBounds.toRectangle());
    // After setBounds, only the width changes to fit "Check for updates".
    updateLink->changeWidthToFitText();
    addAndMakeVisible (*updateLink);

    setBounds (kFooterBounds.toRectangle());
}

Footer::~Footer() = default;

} // namespace tw
