#include "ThreadStartGuard.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TW_THREAD_START_GUARD 0
#else
#define TW_THREAD_START_GUARD 1
#endif

namespace juce
{
// The message loop's single step, as the framework's own dispatch loop runs it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{

std::atomic<int> threadsStartedHere{0};
std::atomic<bool> failed{false};

using ThreadEntry = void* (*)(void*);
// The framework's entry function of its threads, which it starts with the Thread as the argument:
// learnt from a thread started for that before any test.
std::atomic<ThreadEntry> frameworkThreadEntry{nullptr};
std::atomic<bool> learningFrameworkEntry{false};

bool isUncountedThread (ThreadEntry run, void* argument)
{
    return run != nullptr && run == frameworkThreadEntry.load() && argument != nullptr &&
           (static_cast<juce::Thread*> (argument)->getThreadName() == tw::test::kUncountedThreadName ||
            static_cast<juce::Thread*> (argument)->getThreadName() == tw::test::kUncountedWaveThreadName);
}

#if TW_THREAD_START_GUARD
// Whether the code that asked for the thread lies in this executable: the first caller outside
// the C and C++ runtime libraries (std::thread starts its threads from inside libstdc++).
// Frames 0 and 1 are this function and the pthread_create below.
__attribute__ ((noinline)) bool startedByThisExecutable()
{
    void* frames[12];
    const int n = backtrace (frames, 12);
    Dl_info self{};
    dladdr (reinterpret_cast<void*> (&startedByThisExecutable), &self);
    for (int i = 2; i < n; ++i)
    {
        Dl_info info{};
        if (dladdr (frames[i], &info) == 0 || info.dli_fname == nullptr)
            return false;
        if (info.dli_fbase == self.dli_fbase)
            return true;
        const std::string file (info.dli_fname);
        const bool runtime = file.find ("libstdc++") != std::string::npos ||
                             file.find ("libc.so") != std::string::npos ||
                             file.find ("libpthread") != std::string::npos;
        if (!runtime)
            return false;
    }
    return false;
}
#endif

class Listener : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart (const ::testing::TestInfo&) override { threadsAtStart = threadsStartedHere.load(); }

    void OnTestEnd (const ::testing::TestInfo& info) override
    {
        const int started = threadsStartedHere.load() - threadsAtStart;
        const std::string name = std::string (info.test_suite_name()) + "." + info.name();
        if (started == 0 || name.find (tw::test::kConcurrentTestMark) != std::string::npos)
            return;
        std::fprintf (stderr,
                      "%s started %d thread(s) but its name does not contain \"%s\": the ThreadSanitizer "
                      "stage, which runs the tests labelled \"concurrent\" by that mark, would never run "
                      "it. Put the mark into its suite or test name.\n",
                      name.c_str(), started, tw::test::kConcurrentTestMark);
        failed = true;
    }

private:
    int threadsAtStart = 0;
};

} // namespace

#if TW_THREAD_START_GUARD
extern "C" int pthread_create (pthread_t* thread, const pthread_attr_t* attributes, void* (*run) (void*),
                               void* argument)
{
    using Create = int (*) (pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto real = reinterpret_cast<Create> (dlsym (RTLD_NEXT, "pthread_create"));
    if (learningFrameworkEntry.load())
        frameworkThreadEntry.store (run);
    else if (startedByThisExecutable() && !isUncountedThread (run, argument))
        threadsStartedHere.fetch_add (1);
    return real (thread, attributes, run, argument);
}
#endif

namespace tw::test
{

void installThreadStartGuard()
{
    if (TW_THREAD_START_GUARD == 0)
        return;
    if (const char* allowed = std::getenv ("TW_THREADS_WITHOUT_CONCURRENT_MARK");
        allowed != nullptr && std::strcmp (allowed, "1") == 0)
        return;

    // The framework's timer thread starts when the message loop first runs after a timer was
    // started, in whichever test that is: start it here, before any test, by running the loop
    // until a timer has fired.
    struct Starter : juce::Timer
    {
        void timerCallback() override { fired = true; }
        bool fired = false;
    } starter;
    starter.startTimer (1);
    const auto end = juce::Time::getMillisecondCounter() + 2000;
    while (!starter.fired && juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    starter.stopTimer();

    // A framework thread started here, to learn how the framework starts its threads.
    struct Learner : juce::Thread
    {
        Learner() : juce::Thread ("Thread start guard") {}
        void run() override {}
    } learner;
    learningFrameworkEntry = true;
    learner.startThread();
    learningFrameworkEntry = false;
    learner.waitForThreadToExit (-1);

    ::testing::UnitTest::GetInstance()->listeners().Append (new Listener());
}

bool threadStartGuardFailed()
{
    return failed.load();
}

} // namespace tw::test
