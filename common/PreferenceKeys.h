#pragma once

#include <juce_core/juce_core.h>

namespace tw
{

// The preference key of the exchange account's user name.
inline const juce::String kUsernameKey{"Username"};

// The account's e-mail address, once the service has confirmed it.
inline const juce::String kMailKey{"Mail"};

// An address the service was asked to confirm and has not confirmed yet.
inline const juce::String kPendingRequestMailKey{"PendingRequestMail"};

// The exchange service's endpoint, when the user points the plug-in at one ("https://..."); the
// built-in address otherwise.
inline const juce::String kExchangeUrlKey{"ExchangeUrl"};

// The maker's web site ("https://host") whose help and update pages the editor opens, when the
// user points the plug-in at one; the built-in placeholder, which serves no pages, otherwise.
inline const juce::String kWebSiteKey{"WebSite"};

} // namespace tw
