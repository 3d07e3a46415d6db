#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

namespace tw
{

// The product's identity, about line, web addresses, house colours and start preset. Built once
// when the plug-in library is loaded and never changed, so any thread may read them.

// The version as text; only composed into the texts below. The host is told kVersionNumber.
constexpr const char* kVersionText = "3.3.2";
constexpr int kVersionNumber = 0x30302; // one byte each: major, minor, patch

extern const juce::String kProductName;
// Reverse-domain application identifier; every user preference is stored under it.
extern const juce::String kBundleIdentifier;
// The line the editor's hint bar shows when it opens.
extern const juce::String kAboutText;
// The maker's web site built into this build: a placeholder that serves no pages. The "WebSite"
// preference replaces it (see PreferenceKeys.h).
extern const juce::String kBuiltInWebSite;
// Opened in the user's browser by "Check for updates": the update page of a web site
// ("https://host", no trailing "/").
juce::String updateCheckUrlOf (const juce::String& webSite);
// Opened by "Help / Tutorials", followed by "?" and a query naming product, version and system:
// the product page of a web site.
juce::String productPageUrlOf (const juce::String& webSite);
// The two pages of the built-in site.
extern const juce::String kUpdateCheckUrl;
extern const juce::String kProductPageUrl;
// The exchange service's one HTTPS endpoint: every web request is a POST to it.
extern const juce::String kExchangeUrl;
// The operating system as the exchange service and the help page are told it.
constexpr const char* kSystemName = "linux";

// The two shared colours as 0xAARRGGBB values, for code that has no juce::Colour.
inline constexpr uint32_t kAccentColourArgb = 0xFFFF7905u;
inline constexpr uint32_t kGreyColourArgb = 0xFF5A5A5Au;
extern const juce::Colour kAccentColour; // highlights, active states, progress
extern const juce::Colour kGreyColour;   // disabled text

// The content hash of the factory preset "Panning Sweeper", the preset current at start.
extern const juce::String kDefaultPresetHash;

// The about line of a product name: the name without any digit 2 or 3, a space, the version and
// the pointer to the logo.
juce::String composeAboutText (const juce::String& productName);

} // namespace tw
