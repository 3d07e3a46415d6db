#pragma once

// What a test or benchmark can see of its own process through /proc (its threads, the files it
// has mapped, its resident memory), and a child process started as a host starts one. Header
// only, for executables that link nothing of the test support (the bundle tests, the benchmarks).

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace tw::test
{

// How many load-and-unload rounds a test runs: its own count, or TW_UNLOAD_ROUNDS when set (a
// long run by hand, such as the 200 rounds of a soak; the suite keeps to its own count).
inline int unloadRounds (int usual)
{
    if (const char* text = std::getenv ("TW_UNLOAD_ROUNDS"))
        if (const int rounds = std::atoi (text); rounds > 0)
            return rounds;
    return usual;
}

inline std::string readProcText (const std::string& path)
{
    std::ifstream in (path);
    return std::string (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
}

// The process's threads: id -> name.
inline std::map<std::string, std::string> threadsOfThisProcess()
{
    std::map<std::string, std::string> threads;
    if (DIR* dir = opendir ("/proc/self/task"))
    {
        while (const dirent* entry = readdir (dir))
        {
            const std::string id = entry->d_name;
            if (id == "." || id == "..")
                continue;
            auto name = readProcText ("/proc/self/task/" + id + "/comm");
            while (!name.empty() && name.back() == '\n')
                name.pop_back();
            threads[id] = name;
        }
        closedir (dir);
    }
    return threads;
}

// The threads that are not in `before`, as "name (id) ".
inline std::string newThreads (const std::map<std::string, std::string>& before)
{
    std::string list;
    for (const auto& [id, name] : threadsOfThisProcess())
        if (before.count (id) == 0)
            list += name + " (" + id + ") ";
    return list;
}

// Whether a file of this path is mapped into the process.
inline bool isMapped (const std::string& path)
{
    return readProcText ("/proc/self/maps").find (path) != std::string::npos;
}

// VmRSS of this process in KiB, or -1 where /proc is not there.
inline long residentKiB()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stol (line.substr (6));
    return -1;
}

// Starts a program in a child process as the framework's child process does (fork, then exec), and
// waits for it to end; true when it ran and ended well.
inline bool startAndWaitForChild()
{
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
    {
        execl ("/bin/true", "true", static_cast<char*> (nullptr));
        _exit (127);
    }
    int status = 0;
    return waitpid (child, &status, 0) == child && WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

} // namespace tw::test
