#include "common/ProductConstants.h"

namespace tw
{

namespace
{
// The maker's web site. Both addresses live on it.
constexpr const char* kWebSite = "https://example.com";
} // namespace

juce::String composeAboutText (const juce::String& productName)
{
    return productName.replace ("2", "").replace ("3", "") + " " + kVersionText
           + ". Click the Quorvinta logo for additional information.";
}

// Definition order matters: kAboutText is composed from kProductName.
const juce::String kProductName { "Tarnwhistler3" };
const juce::String kBundleIdentifier { "de.quorvinta.tarnwhistler3" };
const juce::String kAboutText { composeAboutText (kProductName) };
const juce::String kUpdateCheckUrl { juce::String (kWebSite) + "/web_app.py?page_name=update&product=tw&version="
                                     + kVersionText };
const juce::String kProductPageUrl { juce::String (kWebSite) + "/tarn-whistler.html" };

const juce::Colour kAccentColour { 0xFFFF7905u };
const juce::Colour kGreyColour { 0xFF5A5A5Au };

// PLACEHOLDER: this becomes the hash of the factory "Panning Sweeper" preset file, generated at
// build time once the built-in programs and the factory preset files exist. Until then no preset
// has this hash, so selecting it finds nothing.
const juce::String kDefaultPresetHash { "00000000000000000000000000000000" };

} // namespace tw
