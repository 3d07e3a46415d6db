#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace tw
{

// Starts a program from an argument list (the program's name first). No shell sees the list: each
// entry reaches the program as exactly one argument. The seam behind which the editor starts the
// user's browser; tests put a launcher in its place that records the lists.
class LinkLauncher
{
public:
    virtual ~LinkLauncher() = default;

    // False when the program could not be started.
    virtual bool launch (const juce::StringArray& arguments) = 0;
};

// Starts programs as child processes (fork and exec, no shell), with their output discarded.
// Children that have ended are reaped on the next launch; a child still running when the
// launcher goes (a browser the link started) keeps running.
//
// Message thread only.
class ChildProcessLauncher final : public LinkLauncher
{
public:
    bool launch (const juce::StringArray& arguments) override;

private:
    std::vector<std::unique_ptr<juce::ChildProcess>> children;
};

// Opens web pages in the user's default browser: every link the editor opens goes through it
// (the update link, the main menu's pages, the authors' profile links).
//
// The framework's own URL launch runs `/bin/sh -c "xdg-open URL"` on this platform, so a link
// text could run shell commands. This opener instead starts `xdg-open` with the address as its
// one argument, and only for addresses that isAllowed accepts; anything else is refused and
// starts nothing. A failure to open a page is not reported to the user.
//
// Message thread only.
class LinkOpener
{
public:
    static constexpr const char* kOpenerProgram = "xdg-open";
    static constexpr int kMaxLinkLength = 2000;

    // Opens through a ChildProcessLauncher.
    LinkOpener();
    explicit LinkOpener (std::unique_ptr<LinkLauncher> launcher);

    // True when the address was accepted and the browser program was started; false when the
    // address is refused (nothing is started) or the program could not be started.
    bool open (const juce::String& url);

    // The addresses the opener accepts: "https://", a host of letters, digits, "-" and "." with
    // an optional ":port", then an optional path and query; every character from
    // kLinkUrlCharacters, each "%" followed by two hexadecimal digits, at most kMaxLinkLength
    // characters. The scheme is matched in lower case only.
    static bool isAllowed (const juce::String& url);

    // Puts another launcher in place (tests record the argument lists through one); returns the
    // one it replaces.
    std::unique_ptr<LinkLauncher> setLauncher (std::unique_ptr<LinkLauncher> newLauncher);

private:
    std::unique_ptr<LinkLauncher> launcher;

    JUCE_DECLARE_NON_COPYABLE (LinkOpener)
};

} // namespace tw
