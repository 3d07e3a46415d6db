/*
 * Vets web addresses and starts the browser on accepted ones. LinkOpener::open first runs
 * isAllowed. That checks length, scheme and characters, the host and port through isValidHost, and
 * the percent escapes through hasWellFormedEscapes. Only then does it hand the opener program and
 * the address to its launcher as two separate arguments. ChildProcessLauncher holds each started
 * child, and a later launch reaps the finished ones.
 */
#include "editor/widgets/LinkOpener.h"

#include "common/TextAlphabets.h"

#include <algorithm>

namespace tw
{

// ---- ChildProcessLauncher -------------------------------------------------------------------

bool ChildProcessLauncher::launch (const juce::StringArray& arguments)
{
    // isRunning collects the exit status of a child that ended, so it leaves no zombie behind.
    children.erase (std::remove_if (children.begin(), children.end(),
                                    [] (const auto& child) { return !child->isRunning(); }),
                    children.end());

    // If start fails, this object is freed on return and nothing is kept.
    auto child = std::make_unique<juce::ChildProcess>();
    // No stream flags: the child's output goes to /dev/null, so it never blocks on a pipe that
    // nobody reads.
    if (!child->start (arguments, 0))
        return false;
    children.push_back (std::move (child));
    return true;
}

// ---- LinkOpener -----------------------------------------------------------------------------

namespace
{
// Its length is also how much isAllowed skips to reach the authority.
constexpr const char* kScheme = "https://";

bool isHostCharacter (juce::juce_wchar c)
{
    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '-' || c == '.';
}

bool isValidHost (const juce::String& authority)
{
    // The host is the text before the first colon: "a.b:8080" gives host "a.b" and port "8080".
    const auto host = authority.upToFirstOccurrenceOf (":", false, false);
    if (host.isEmpty() || host.startsWithChar ('-') || host.startsWithChar ('.'))
        return false;
    for (auto c : host)
        if (!isHostCharacter (c))
            return false;

    if (!authority.containsChar (':'))
        return true;
    const auto port = authority.fromFirstOccurrenceOf (":", false, false);
    // One to five digits, so "a.b:" and "a.b:123456" are refused.
    return port.isNotEmpty() && port.length() <= 5 && port.containsOnly ("0123456789");
}

bool hasWellFormedEscapes (const juce::String& url)
{
    // Every '%' must be followed by two hex digits: a trailing "%4" (one digit) or "%zz" refuses
    // the address.
    for (int i = url.indexOfChar ('%'); i >= 0; i = url.indexOfChar (i + 1, '%'))
    {
        const auto digits = url.substring (i + 1, i + 3);
        if (digits.length() != 2 || !digits.containsOnly ("0123456789abcdefABCDEF"))
            return false;
    }
    return true;
}
} // namespace

LinkOpener::LinkOpener() : LinkOpener (std::make_unique<ChildProcessLauncher>()) {}

LinkOpener::LinkOpener (std::unique_ptr<LinkLauncher> newLauncher) : launcher (std::move (newLauncher))
{
    jassert (launcher != nullptr);
}

bool LinkOpener::isAllowed (const juce::String& url)
{
    // The cheap checks come first, so the host is parsed only for a short https address of allowed
    // characters.
    if (url.length() > kMaxLinkLength || !url.startsWith (kScheme) || !url.containsOnly (kLinkUrlCharacters))
        return false;

    const auto rest = url.substring ((int)std::char_traits<char>::length (kScheme));
    const int authorityEnd = rest.indexOfAnyOf ("/?");
    const auto authority = authorityEnd < 0 ? rest : rest.substring (0, authorityEnd);
    return isValidHost (authority) && hasWellFormedEscapes (url);
}

bool LinkOpener::open (const juce::String& url)
{
    if (!isAllowed (url))
        return false;
    return launcher->launch (juce::StringArray{kOpenerProgram, url});
}

std::unique_ptr<LinkLauncher> LinkOpener::setLauncher (std::unique_ptr<LinkLauncher> newLauncher)
{
    jassert (newLauncher != nullptr);
    // After the swap, newLauncher holds the old launcher, which goes back to the caller.
    std::swap (launcher, newLauncher);
    return newLauncher;
}

} // namespace tw
