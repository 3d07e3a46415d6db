#pragma once

// What a test can see of its own process through /proc: its threads and the files it has mapped.
// Header only, for test executables that link nothing of the test support (the bundle tests).

#include <dirent.h>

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

} // namespace tw::test
