#include "common/ProductConstants.h"

#if __has_include("tw_generated/DefaultPresetHash.h")
#include "tw_generated/DefaultPresetHash.h"
#else
namespace tw
{
constexpr const char* kGeneratedDefaultPresetHash = "00000000000000000000000000000000";
}
#endif

namespace tw
{

namespace
{
// The maker's web site: every address lives on it. This build has no public pages; the
// address is a placeholder that serves nothing.
constexpr const char* kWebSite = "https://example.com";
} // namespace

juce::String updateCheckUrlOf (const juce::String& webSite)
{
    return webSite + "/web_app.py?page_name=update&product=tw&version=" + kVersionText;
}

juce::String productPageUrlOf (const juce::String& webSite)
{
    return webSite + "/tarn-whistler.html";
}

juce::String composeAboutText (const juce::String& productName)
{
    return productName.replace ("2", "").replace ("3", "") + " " + kVersionText +
           ". Click the Quorvinta logo for additional information.";
}

// Definition order matters: kAboutText is composed from kProductName.
const juce::String kProductName{"Tarnwhistler3"};
const juce::String kBundleIdentifier{"de.quorvinta.tarnwhistler3"};
const juce::String kAboutText{composeAboutText (kProductName)};
const juce::String kBuiltInWebSite{kWebSite};
const juce::String kUpdateCheckUrl{updateCheckUrlOf (kBuiltInWebSite)};
const juce::String kProductPageUrl{productPageUrlOf (kBuiltInWebSite)};
const juce::String kExchangeUrl{juce::String (kWebSite) + "/connect/v1.py"};

const juce::Colour kAccentColour{kAccentColourArgb};
const juce::Colour kGreyColour{kGreyColourArgb};

// Generated at build time from the start program's preset bytes (tools/DefaultPresetHash.cpp),
// so it follows the built-in program whenever that changes. A build that has not generated it
// gets a hash no preset has; a test compares the two.
const juce::String kDefaultPresetHash{kGeneratedDefaultPresetHash};

} // namespace tw
