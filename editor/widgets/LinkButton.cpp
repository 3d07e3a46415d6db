#include "editor/widgets/LinkButton.h"

#include "editor/widgets/LinkOpener.h"

namespace tw
{

LinkButton::LinkButton (LinkOpener& linkOpener, const juce::String& text, const juce::String& url)
    : opener (linkOpener), link (url)
{
    // The framework's URL stays empty: nothing but clicked() below opens the address.
    setButtonText (text);
    setWantsKeyboardFocus (false);
}

void LinkButton::clicked()
{
    opener.open (link);
}

} // namespace tw
