// The built standalone application, started as a user starts it on the test's virtual display:
// its window shows the complete editor, no dialog stops it (the test machines have no audio
// device; the application then runs without one), and closing the window ends it cleanly.

#include "hosting/HostingSupport.h"
#include "support/Display.h"

#include <ArtworkData.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tw::test
{
namespace
{

constexpr const char* kWindowTitle = "Tarnwhistler3";
constexpr int kEditorWidth = 951;
constexpr int kEditorHeight = 595;

// The application as a child process, with HOME in a folder of its own (its settings and its
// preset library stay apart from the other tests'), its output in a log file. The destructor
// kills a process still running.
class StandaloneProcess
{
public:
    StandaloneProcess (const juce::File& executable, const juce::File& home, const juce::File& log)
    {
        home.createDirectory();
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (std::strncmp (*entry, "HOME=", 5) != 0)
                environment.emplace_back (*entry);
        environment.push_back ("HOME=" + home.getFullPathName().toStdString());
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back (entry.data());
        envp.push_back (nullptr);

        std::string path = executable.getFullPathName().toStdString();
        std::string logPath = log.getFullPathName().toStdString();
        char* argv[] = {path.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, logPath.c_str(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
        if (posix_spawn (&pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
    }

    ~StandaloneProcess()
    {
        if (pid > 0 && !exited)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
        }
    }

    bool started() const noexcept { return pid > 0; }

    // Waits up to the limit for the process to end; true once it has.
    bool waitForExit (int limitMilliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)limitMilliseconds;
        while (!exited && (int)(end - juce::Time::getMillisecondCounter()) > 0)
        {
            exited = waitpid (pid, &status, WNOHANG) == pid;
            if (!exited)
                juce::Thread::sleep (20);
        }
        return exited;
    }

    bool isRunning()
    {
        if (!exited)
            exited = waitpid (pid, &status, WNOHANG) == pid;
        return !exited;
    }

    int getStatus() const noexcept { return status; }

private:
    pid_t pid = -1;
    int status = 0;
    bool exited = false;
};

// The viewable top-level windows, other than the one-pixel windows the framework keeps for
// itself.
std::vector<TopLevelWindow> shownWindows (WindowManagerConnection& connection)
{
    std::vector<TopLevelWindow> result;
    for (const auto& window : connection.topLevelWindows())
        if (window.viewable && window.bounds.getWidth() > 1 && window.bounds.getHeight() > 1)
            result.push_back (window);
    return result;
}

juce::String names (const std::vector<TopLevelWindow>& windows)
{
    juce::StringArray result;
    for (const auto& window : windows)
        result.add ("\"" + window.name + "\"");
    return result.isEmpty() ? juce::String ("none") : result.joinIntoString (", ");
}

// Where in a picture of the window the editor's top left lies: the offset where the bare
// background matches best (the window adds its title bar and may add a notice above the editor).
juce::Point<int> findEditor (const juce::Image& picture, const juce::Image& background)
{
    juce::Point<int> best;
    double bestShare = -1.0;
    for (int y = 0; y <= picture.getHeight() - kEditorHeight; ++y)
        for (int x = 0; x <= picture.getWidth() - kEditorWidth; ++x)
        {
            const double share = shareMatching (picture, background, 3, {x, y}, 8);
            if (share > bestShare)
            {
                bestShare = share;
                best = {x, y};
            }
        }
    return best;
}

TEST (Standalone, ShowsTheCompleteEditorWithoutAnAudioDeviceAndEndsCleanlyWhenItsWindowIsClosed)
{
    WindowManagerConnection connection;
    ASSERT_TRUE (connection.isOpen());
    ASSERT_TRUE (shownWindows (connection).empty()) << "the display starts empty";
    const auto folder = juce::File (TW_SNAPSHOT_DIR).getParentDirectory();
    StandaloneProcess application (juce::File (TW_STANDALONE_APP), folder.getChildFile ("standalone-home"),
                                   folder.getChildFile ("standalone.log"));
    ASSERT_TRUE (application.started());

    // The main window comes up, and nothing else: no dialog about the missing audio device.
    std::vector<TopLevelWindow> windows;
    const auto end = juce::Time::getMillisecondCounter() + 30000;
    while (application.isRunning() && (int)(end - juce::Time::getMillisecondCounter()) > 0)
    {
        windows = shownWindows (connection);
        if (std::any_of (windows.begin(), windows.end(),
                         [] (const TopLevelWindow& w) { return w.name == kWindowTitle; }))
            break;
        juce::Thread::sleep (20);
    }
    ASSERT_TRUE (application.isRunning())
        << "the application ended by itself: status " << application.getStatus();
    ASSERT_EQ (windows.size(), 1u) << "windows shown: " << names (windows);
    const auto window = windows.front();
    EXPECT_EQ (window.name, juce::String (kWindowTitle));
    EXPECT_GE (window.bounds.getWidth(), kEditorWidth);
    EXPECT_GE (window.bounds.getHeight(), kEditorHeight);

    // It shows the whole main page, its generated background in place.
    const auto background = juce::ImageCache::getFromMemory (ArtworkData::MainBackground_png,
                                                             ArtworkData::MainBackground_pngSize);
    juce::Image picture;
    juce::Point<int> editorOrigin;
    const auto shown = [&]
    {
        picture = grabScreen (window.bounds);
        if (!picture.isValid())
            return false;
        editorOrigin = findEditor (picture, background);
        return shareMatching (picture, background, 3, editorOrigin) > 0.98;
    };
    const auto paintedBy = juce::Time::getMillisecondCounter() + 10000;
    while (!shown() && (int)(paintedBy - juce::Time::getMillisecondCounter()) > 0)
        juce::Thread::sleep (50);
    ASSERT_TRUE (picture.isValid());
    juce::File (TW_SNAPSHOT_DIR).createDirectory();
    juce::FileOutputStream out (juce::File (TW_SNAPSHOT_DIR).getChildFile ("standalone.png"));
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (picture, out);
    EXPECT_GT (shareMatching (picture, background, 3, editorOrigin), 0.98)
        << "the editor shows its main page";
    EXPECT_LE (editorOrigin.y + kEditorHeight, picture.getHeight()) << "the editor is not cut off";
    EXPECT_EQ (shownWindows (connection).size(), 1u) << "no dialog came up meanwhile";

    // Closing the window, as a user does, ends the application cleanly.
    ASSERT_TRUE (connection.askWindowToClose (window.id));
    ASSERT_TRUE (application.waitForExit (10000)) << "the application is still running";
    EXPECT_TRUE (WIFEXITED (application.getStatus()))
        << "it ended by signal " << WTERMSIG (application.getStatus());
    EXPECT_EQ (WEXITSTATUS (application.getStatus()), 0);
}

} // namespace
} // namespace tw::test
