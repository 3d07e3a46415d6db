#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tw
{

class LinkOpener;

// A text link: drawn and behaving as the framework's hyperlink button (its text in the button's
// font and text colour, darker under the mouse, a pointing hand), but a click opens the address
// through the editor's LinkOpener. The framework's own button would hand the address to a shell.
// It never takes the keyboard focus, so the host's keys stay the host's.
//
// Message thread only.
class LinkButton : public juce::HyperlinkButton
{
public:
    // opener outlives the button.
    LinkButton (LinkOpener& opener, const juce::String& text, const juce::String& url);

    const juce::String& getLink() const noexcept { return link; }
    void setLink (const juce::String& url) { link = url; }

protected:
    void clicked() override;

private:
    LinkOpener& opener;
    juce::String link;
};

} // namespace tw
