/*
 * Checks the product's fixed constants. The about text must be built from the product name, the
 * update check and product page addresses must share one HTTPS host, and the bundle identifier
 * must be three lower-case labels. The packed version number must agree with the version text, and
 * the default preset hash must have the form of a 32-digit lower-case hex digest.
 */
#include "common/ProductConstants.h"

#include <gtest/gtest.h>

namespace tw
{
namespace
{

TEST (ProductConstants, AboutTextIsComposedFromTheProductName)
{
    EXPECT_EQ (kProductName, "Tarnwhistler3");
    EXPECT_EQ (kAboutText, "Tarnwhistler 3.3.2. Click the Quorvinta logo for additional information.");
}

// composeAboutText removes every '2' and '3' from the name, keeps the other digits and appends a
// space before the fixed sentence. "2323" therefore leaves an empty name, and the text starts with
// the space.
TEST (ProductConstants, AboutTextDropsEveryDigitTwoAndThreeButNoOther)
{
    const struct
    {
        const char* productName;
        const char* expectedStart;
    } cases[] = {
        {"Tarnwhistler3", "Tarnwhistler "},
        {"Tarn2whistler3", "Tarnwhistler "},
        {"32Tarn1whistler4", "Tarn1whistler4 "},
        {"Tarnwhistler", "Tarnwhistler "},
        {"2323", " "},
    };
    for (const auto& c : cases)
        EXPECT_EQ (composeAboutText (c.productName),
                   juce::String (c.expectedStart) +
                       "3.3.2. Click the Quorvinta logo for additional information.")
            << c.productName;
}

TEST (ProductConstants, WebAddressesShareOneHttpsHost)
{
    // endsWith fixes the order of the query parameters as well as the version at the very end.
    EXPECT_TRUE (kUpdateCheckUrl.endsWith ("/web_app.py?page_name=update&product=tw&version=3.3.2"));
    EXPECT_TRUE (kProductPageUrl.endsWith ("/tarn-whistler.html"));

    const juce::URL update (kUpdateCheckUrl);
    const juce::URL page (kProductPageUrl);
    EXPECT_TRUE (kUpdateCheckUrl.startsWith ("https://"));
    EXPECT_TRUE (kProductPageUrl.startsWith ("https://"));
    EXPECT_TRUE (update.getDomain().isNotEmpty());
    EXPECT_EQ (update.getDomain(), page.getDomain());
    // juce::URL splits the query, and exactly three parameters must come out, with the version as
    // the third value.
    EXPECT_EQ (update.getParameterNames().size(), 3);
    EXPECT_EQ (update.getParameterValues()[2], "3.3.2"); // nothing follows the version
}

TEST (ProductConstants, BundleIdentifierIsThreeLowerCaseLabels)
{
    // 26 characters in all, split into three labels around two dots.
    EXPECT_EQ (kBundleIdentifier.length(), 26);
    juce::StringArray labels;
    labels.addTokens (kBundleIdentifier, ".", "");
    ASSERT_EQ (labels.size(), 3);
    for (const auto& label : labels)
    {
        EXPECT_TRUE (label.isNotEmpty());
        EXPECT_TRUE (label.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789")) << label;
    }
    EXPECT_EQ (labels[0].length(), 2); // a country-code top-level domain
    EXPECT_EQ (labels[2], kProductName.toLowerCase());
}

TEST (ProductConstants, VersionNumberMatchesTheVersionText)
{
    EXPECT_STREQ (kVersionText, "3.3.2");
    // 0x30302 is (3 << 16) | (3 << 8) | 2, the packing that the check below rebuilds from the
    // three parts of the text.
    EXPECT_EQ (kVersionNumber, 0x30302);
    juce::StringArray parts;
    parts.addTokens (kVersionText, ".", "");
    ASSERT_EQ (parts.size(), 3);
    EXPECT_EQ ((parts[0].getIntValue() << 16) | (parts[1].getIntValue() << 8) | parts[2].getIntValue(),
               kVersionNumber);
}

TEST (ProductConstants, DefaultPresetHashHasThePresetHashForm)
{
    // 32 characters from "0123456789abcdef" is the shape of an MD5 digest written as lower-case
    // hex.
    EXPECT_EQ (kDefaultPresetHash.length(), 32);
    EXPECT_TRUE (kDefaultPresetHash.containsOnly ("0123456789abcdef"));
}

} // namespace
} // namespace tw
