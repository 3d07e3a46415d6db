#pragma once

#include "presets/library/PresetFiles.h"
#include "presets/library/ProcessWideLock.h"

#include <juce_core/juce_core.h>
#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace tw::test
{

// A lock that someone else holds, taken and let go of on a thread of its own: from construction
// until release(), or until a safety time has passed. Code under test that waited for the lock
// would then go on only after that time, so a test checks isReleased() where the code must have
// gone on without waiting, and fails instead of hanging.
class HeldLock
{
public:
    // take runs on the holder's thread and returns what holds the lock; letting go of that lets
    // go of the lock.
    using Take = std::function<std::shared_ptr<void>()>;

    explicit HeldLock (Take take, int safetyMs = 30000)
    {
        std::atomic<bool> taken{false};
        holder = std::thread (
            [this, &taken, take = std::move (take), safetyMs]
            {
                auto held = take();
                taken = true;
                letGo.wait (safetyMs);
                held.reset();
                released = true;
            });
        while (!taken)
            std::this_thread::yield();
    }

    ~HeldLock() { release(); }

    void release()
    {
        letGo.signal();
        if (holder.joinable())
            holder.join();
    }

    bool isReleased() const noexcept { return released.load(); }

    // Another program in an exclusive transaction on presets.db: no other connection reads or
    // writes it meanwhile.
    static Take exclusiveTransaction (const juce::File& databaseFile)
    {
        return [path = databaseFile.getFullPathName()]() -> std::shared_ptr<void>
        {
            sqlite3* other = nullptr;
            sqlite3_open_v2 (path.toRawUTF8(), &other, SQLITE_OPEN_READWRITE, nullptr);
            const bool begun =
                sqlite3_exec (other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr) == SQLITE_OK;
            jassert (begun);
            juce::ignoreUnused (begun);
            return {other, [] (void* connection)
                    {
                        auto* db = static_cast<sqlite3*> (connection);
                        sqlite3_exec (db, "ROLLBACK;", nullptr, nullptr, nullptr);
                        sqlite3_close_v2 (db);
                    }};
        };
    }

    // Another instance starting its library (the lock every opening of a library takes, in this
    // process and in others).
    static Take libraryStartUp (const juce::File& presetsFolder)
    {
        return [presetsFolder]() -> std::shared_ptr<void>
        {
            return std::make_shared<ScopedProcessWideLock> (
                ScopedProcessWideLock::lockNameFor ("catalogue", presetsFolder), 30000);
        };
    }

private:
    juce::WaitableEvent letGo;
    std::atomic<bool> released{false};
    std::thread holder;
};

} // namespace tw::test
