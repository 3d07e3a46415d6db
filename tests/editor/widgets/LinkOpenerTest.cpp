// The link opener: which addresses it hands to the browser program, and that it hands them over
// as one argument with no shell in between, seen through a launcher that records the argument
// lists and through the real child-process launcher starting a stand-in `xdg-open`.

#include "editor/widgets/LinkOpener.h"
#include "common/ProductConstants.h"
#include "support/MessagePump.h"
#include "support/RecordingLinkLauncher.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tw::test
{
namespace
{

class LinkOpenerTest : public ::testing::Test
{
protected:
    std::vector<juce::StringArray> launched;
    LinkOpener opener{std::make_unique<RecordingLinkLauncher> (launched)};
};

TEST_F (LinkOpenerTest, OpensHttpsAddressesAsTheOneArgumentOfXdgOpen)
{
    const juce::String addresses[] = {
        kUpdateCheckUrl,
        kProductPageUrl + "?product=" + kProductName + "&version=" + kVersionText + "&system=" + kSystemName,
        "https://example.com",
        "https://sub.example-site.org:8443/path/to_file-2.html?a=1&b=%2F%c3%a9",
        "https://example.com/profile/velko.marrindt/",
    };
    for (const auto& address : addresses)
    {
        SCOPED_TRACE (address);
        launched.clear();
        EXPECT_TRUE (opener.open (address));
        ASSERT_EQ (launched.size(), 1u);
        EXPECT_EQ (launched[0], juce::StringArray ("xdg-open", address));
    }
}

TEST_F (LinkOpenerTest, RefusesEveryOtherAddressAndStartsNothing)
{
    const juce::String refused[] = {
        // Shell syntax in any place.
        "https://x/$(touch pwned)",
        "'; ls",
        "https://example.com/`id`",
        "https://example.com/;ls",
        "https://example.com/a|b",
        "https://example.com/$HOME",
        "https://example.com/a>b",
        "https://example.com/a\\b",
        "https://example.com/\"quoted\"",
        "https://example.com/'quoted'",
        "https://example.com/a b",
        "https://example.com/a\tb",
        "https://example.com/a\nb",
        "https://example.com/a\rb",
        " https://example.com",
        "https://example.com/a%",
        "https://example.com/a%4",
        "https://example.com/a%zz",
        "https://example.com/#fragment",
        "https://user@example.com/",
        juce::String::fromUTF8 ("https://example.com/caf\xc3\xa9"),
        // Other schemes, or none.
        "http://example.com/",
        "HTTPS://example.com/",
        "javascript:alert(1)",
        "file:///etc/passwd",
        "ftp://example.com/",
        "example.com",
        "",
        // No usable host.
        "https://",
        "https:///path",
        "https://?q=1",
        "https://-rf/",
        "https://.example.com/",
        "https://example.com:/",
        "https://example.com:80a/",
        "https://example.com:123456/",
        // Longer than any page the editor opens.
        "https://example.com/" + juce::String::repeatedString ("a", LinkOpener::kMaxLinkLength),
    };
    for (const auto& address : refused)
    {
        SCOPED_TRACE (address);
        EXPECT_FALSE (LinkOpener::isAllowed (address));
        EXPECT_FALSE (opener.open (address));
    }
    EXPECT_TRUE (launched.empty()) << "nothing was started";
}

TEST_F (LinkOpenerTest, TheLengthLimitIsInclusive)
{
    const juce::String prefix ("https://example.com/");
    EXPECT_TRUE (opener.open (
        prefix + juce::String::repeatedString ("a", LinkOpener::kMaxLinkLength - prefix.length())));
    EXPECT_FALSE (opener.open (
        prefix + juce::String::repeatedString ("a", LinkOpener::kMaxLinkLength - prefix.length() + 1)));
    EXPECT_EQ (launched.size(), 1u);
}

// The real launcher, with a stand-in `xdg-open` first on the search path that writes down the
// arguments it was given, one per line after their count.
class ChildProcessLauncherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (folder.createDirectory());
        const auto script = folder.getChildFile ("xdg-open");
        ASSERT_TRUE (
            script.replaceWithText ("#!/bin/sh\n"
                                    "out=\"$(dirname \"$0\")/arguments\"\n"
                                    "printf '%s\\n' \"$#\" > \"$out.tmp\"\n"
                                    "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.tmp\"; done\n"
                                    "mv \"$out.tmp\" \"$out\"\n",
                                    false, false, "\n"));
        ASSERT_TRUE (script.setExecutePermission (true));

        const char* path = std::getenv ("PATH");
        oldPath = path != nullptr ? path : "";
        ::setenv ("PATH", (folder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    }

    void TearDown() override
    {
        ::setenv ("PATH", oldPath.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    // The lines the stand-in wrote, once it has written them (empty after 5 s).
    juce::StringArray recordedArguments()
    {
        const auto file = folder.getChildFile ("arguments");
        pumpMessagesUntil ([&] { return file.existsAsFile(); }, 5000);
        juce::StringArray lines;
        lines.addLines (file.loadFileAsString());
        lines.removeEmptyStrings (false);
        return lines;
    }

    const juce::File folder{juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("tw-link-opener", {}, false)};
    juce::String oldPath;
};

TEST_F (ChildProcessLauncherTest, TheBrowserProgramGetsTheAddressAsItsOnlyArgument)
{
    LinkOpener opener;
    // "&" and "?" would split or background the command in a shell.
    const juce::String address ("https://example.com/page?a=1&b=2&c=%26");
    ASSERT_TRUE (opener.open (address));
    EXPECT_EQ (recordedArguments(), juce::StringArray ("1", address));
}

TEST_F (ChildProcessLauncherTest, ARefusedAddressRunsNothing)
{
    const auto pwned = juce::File::getCurrentWorkingDirectory().getChildFile ("pwned");
    pwned.deleteFile();
    LinkOpener opener;
    EXPECT_FALSE (opener.open ("https://x/$(touch pwned)"));
    EXPECT_FALSE (opener.open ("'; touch pwned"));
    pumpMessagesUntil ([] { return false; }, 300);
    EXPECT_FALSE (folder.getChildFile ("arguments").exists()) << "the browser program never ran";
    EXPECT_FALSE (pwned.exists());
}

} // namespace
} // namespace tw::test
