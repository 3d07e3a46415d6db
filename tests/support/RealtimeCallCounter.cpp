// Replaces the C allocator and the blocking calls of the test executable that links this file, so
// that every such call of a counting thread is seen (the list is in the header). Each replacement
// forwards to the C library's own function.

#include "support/RealtimeCallCounter.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Under address or thread sanitizer none of the replacements below are compiled, heap or blocking:
// nothing is ever counted, and isAvailable returns false.
#define TW_HEAP_COUNTING 0
#else
#define TW_HEAP_COUNTING 1
#endif

namespace
{

// note() counts Lock, Wait and Sleep as blocking calls and every other kind as a heap call, each
// group with its own count and record.
enum class RealtimeCall
{
    Malloc,
    Calloc,
    Realloc,
    Free,
    Aligned,
    Lock,
    Wait,
    Sleep,
};

// Gives the words used in describeFirstCalls and listFirstHeapCalls; "?" is only reached for a
// value outside the enum.
const char* nameOf (RealtimeCall call)
{
    switch (call)
    {
    case RealtimeCall::Malloc:
        return "malloc";
    case RealtimeCall::Calloc:
        return "calloc";
    case RealtimeCall::Realloc:
        return "realloc";
    case RealtimeCall::Free:
        return "free";
    case RealtimeCall::Aligned:
        return "aligned allocation";
    case RealtimeCall::Lock:
        return "lock";
    case RealtimeCall::Wait:
        return "wait";
    case RealtimeCall::Sleep:
        return "sleep or yield";
    }
    return "?";
}

// Only the first four calls of each group keep their stacks, of up to 24 frames each; the counts
// go on past that.
constexpr int kRecordedCalls = 4;
constexpr int kFramesPerCall = 24;

// A size of 0 means no size was noted (free and every blocking call), and the descriptions then
// leave out "of N bytes".
struct RecordedCall
{
    RealtimeCall kind = RealtimeCall::Malloc;
    std::size_t size = 0;
    void* frames[kFramesPerCall]{};
    int numFrames = 0;
};

// Only the counting thread touches the record while it counts; one counter lives at a time.
thread_local bool counting = false;
// Set while note() runs on this thread: backtrace may itself allocate or lock, and without this
// guard that inner call would be counted and would call note() again.
thread_local bool insideHook = false;
// With begin null every call of the counting thread counts; otherwise only calls with some stack
// frame inside [begin, end).
tw::test::CodeRange onlyFrom;
// Plain ints, not atomics, since only the counting thread writes them.
int heapCallCount = 0;
int blockingCallCount = 0;
// The first heap calls and the first blocking calls, each kind in its own record.
RecordedCall recordedHeap[kRecordedCalls];
RecordedCall recordedBlocking[kRecordedCalls];

// Takes the stack first, then scans its frames for one inside onlyFrom. For example, with onlyFrom
// set to a plug-in's code, a malloc reached from a std::vector growing inside that plug-in has a
// plug-in frame further up and counts, while the same malloc from the host does not.
[[maybe_unused]] void note (RealtimeCall kind, std::size_t size) noexcept
{
    if (!counting || insideHook)
        return;
    insideHook = true;
    RecordedCall call;
    call.kind = kind;
    call.size = size;
    call.numFrames = backtrace (call.frames, kFramesPerCall);
    bool counted = onlyFrom.begin == nullptr;
    for (int f = 0; f < call.numFrames && !counted; ++f)
    {
        const auto* frame = static_cast<const char*> (call.frames[f]);
        counted = frame >= onlyFrom.begin && frame < onlyFrom.end;
    }
    if (counted)
    {
        const bool blocking =
            kind == RealtimeCall::Lock || kind == RealtimeCall::Wait || kind == RealtimeCall::Sleep;
        // The reference picks the group's count, so the record index and the increment always
        // refer to the same group.
        int& callCount = blocking ? blockingCallCount : heapCallCount;
        if (callCount < kRecordedCalls)
            (blocking ? recordedBlocking : recordedHeap)[callCount] = call;
        ++callCount;
    }
    insideHook = false;
}

// "binary(mangled+0x12) [0x...]" -> the demangled function name, or the line as it is.
std::string readableFrame (const char* line)
{
    // For "lib.so(_ZN2tw3FooEv+0x12) [0x4]" the text between '(' and '+' is demangled to
    // "tw::Foo()"; with no '(' or '+', or nothing between them, the line comes back unchanged, and
    // a name that fails to demangle comes back mangled.
    const std::string text (line);
    const auto open = text.find ('(');
    const auto plus = text.find ('+', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || plus == std::string::npos || plus <= open + 1)
        return text;
    const std::string mangled = text.substr (open + 1, plus - open - 1);
    int status = 0;
    char* demangled = abi::__cxa_demangle (mangled.c_str(), nullptr, nullptr, &status);
    std::string result = status == 0 && demangled != nullptr ? std::string (demangled) : mangled;
    std::free (demangled);
    return result;
}

} // namespace

#if TW_HEAP_COUNTING
// The replacements forward to glibc's __libc_ entry points directly, so allocation needs no symbol
// lookup, which could itself allocate.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void __libc_free (void*);
    void* __libc_memalign (std::size_t, std::size_t);
    void* __libc_valloc (std::size_t);
    void* __libc_pvalloc (std::size_t);

    void* malloc (std::size_t size) noexcept
    {
        note (RealtimeCall::Malloc, size);
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size) noexcept
    {
        // The product may wrap; it is only the noted size, and __libc_calloc still gets both
        // factors.
        note (RealtimeCall::Calloc, count * size);
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size) noexcept
    {
        note (RealtimeCall::Realloc, size);
        return __libc_realloc (p, size);
    }

    // __libc_realloc gets only the product, so overflow is checked here: count 2^62 with size 8
    // makes 2^65, which gives ENOMEM and nullptr without touching p.
    void* reallocarray (void* p, std::size_t count, std::size_t size) noexcept
    {
        note (RealtimeCall::Realloc, count * size);
        if (size != 0 && count > SIZE_MAX / size)
        {
            errno = ENOMEM;
            return nullptr;
        }
        return __libc_realloc (p, count * size);
    }

    // Freeing null is not counted, but is still forwarded.
    void free (void* p) noexcept
    {
        if (p != nullptr)
            note (RealtimeCall::Free, 0);
        __libc_free (p);
    }

    void* memalign (std::size_t alignment, std::size_t size) noexcept
    {
        note (RealtimeCall::Aligned, size);
        return __libc_memalign (alignment, size);
    }

    // Forwarded to memalign, which takes the same alignment and size.
    void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
    {
        note (RealtimeCall::Aligned, size);
        return __libc_memalign (alignment, size);
    }

    // The call is noted before the check, so a rejected one still counts; an alignment of 24 fails
    // because 24 & 23 is 16, and then no memory is taken and *out is left as it was.
    int posix_memalign (void** out, std::size_t alignment, std::size_t size) noexcept
    {
        note (RealtimeCall::Aligned, size);
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *out = p;
        return 0;
    }

    void* valloc (std::size_t size) noexcept
    {
        note (RealtimeCall::Aligned, size);
        return __libc_valloc (size);
    }

    void* pvalloc (std::size_t size) noexcept
    {
        note (RealtimeCall::Aligned, size);
        return __libc_pvalloc (size);
    }
}

namespace
{
// The C library's own function of this name (the next definition after this executable's).
template <typename Function> Function next (Function& cached, const char* name) noexcept
{
    // Looked up once per function through RTLD_NEXT and kept in the caller's static, so later
    // calls skip dlsym.
    if (cached == nullptr)
        cached = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    return cached;
}

// Defines a C replacement that notes the call with size 0, then calls the next definition of the
// same name with the same arguments.
#define TW_FORWARD(kind, returnType, name, parameters, arguments)                                            \
    returnType name parameters noexcept                                                                      \
    {                                                                                                        \
        note (RealtimeCall::kind, 0);                                                                        \
        static returnType (*real) parameters = nullptr;                                                      \
        return next (real, #name) arguments;                                                                 \
    }
} // namespace

extern "C"
{
    // Each call counts whether or not it would have blocked: an uncontended mutex lock counts as
    // much as a contended one.
    TW_FORWARD (Lock, int, pthread_mutex_lock, (pthread_mutex_t * m), (m))
    TW_FORWARD (Lock, int, pthread_mutex_timedlock, (pthread_mutex_t * m, const timespec* t), (m, t))
    TW_FORWARD (Lock, int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
    TW_FORWARD (Lock, int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
    TW_FORWARD (Wait, int, pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
    TW_FORWARD (Wait, int, pthread_cond_timedwait,
                (pthread_cond_t * c, pthread_mutex_t* m, const timespec* t), (c, m, t))
    TW_FORWARD (Wait, int, pthread_cond_clockwait,
                (pthread_cond_t * c, pthread_mutex_t* m, clockid_t k, const timespec* t), (c, m, k, t))
    TW_FORWARD (Wait, int, sem_wait, (sem_t * s), (s))
    TW_FORWARD (Wait, int, sem_timedwait, (sem_t * s, const timespec* t), (s, t))
    TW_FORWARD (Wait, int, pthread_join, (pthread_t t, void** r), (t, r))
    TW_FORWARD (Sleep, int, nanosleep, (const timespec* t, timespec* r), (t, r))
    TW_FORWARD (Sleep, int, clock_nanosleep, (clockid_t k, int f, const timespec* t, timespec* r),
                (k, f, t, r))
    TW_FORWARD (Sleep, int, usleep, (useconds_t u), (u))
    TW_FORWARD (Sleep, int, sched_yield, (), ())
}
#undef TW_FORWARD
#endif

namespace tw::test
{

// Matches the first loaded object whose path ends with fileName (a suffix match on the whole path)
// and spans all its executable load segments, from the lowest start to the highest end; returning
// 1 stops the walk there. With no match begin stays null, and a counter given that range counts
// calls from anywhere.
CodeRange ScopedRealtimeCallCounter::codeOfLibrary (const std::string& fileName)
{
    struct Search
    {
        const std::string& fileName;
        CodeRange range;
    } search{fileName, {}};

    dl_iterate_phdr (
        [] (dl_phdr_info* info, size_t, void* data)
        {
            auto& s = *static_cast<Search*> (data);
            const std::string path = info->dlpi_name != nullptr ? info->dlpi_name : "";
            if (path.size() < s.fileName.size() ||
                path.compare (path.size() - s.fileName.size(), s.fileName.size(), s.fileName) != 0)
                return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i)
            {
                const auto& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0)
                    continue;
                const auto* begin = reinterpret_cast<const char*> (info->dlpi_addr + segment.p_vaddr);
                if (s.range.begin == nullptr || begin < s.range.begin)
                    s.range.begin = begin;
                if (begin + segment.p_memsz > s.range.end)
                    s.range.end = begin + segment.p_memsz;
            }
            return 1;
        },
        &search);
    return search.range;
}

// counting is thread_local, so only the thread that builds the counter is counted; the counts are
// reset for each new counter.
ScopedRealtimeCallCounter::ScopedRealtimeCallCounter (CodeRange onlyFromCode)
{
    onlyFrom = onlyFromCode;
    // The first backtrace loads the unwinder, which allocates: do it before counting starts.
    void* warmUp[2];
    backtrace (warmUp, 2);
    heapCallCount = 0;
    blockingCallCount = 0;
    counting = true;
}

ScopedRealtimeCallCounter::~ScopedRealtimeCallCounter()
{
    stop();
}

void ScopedRealtimeCallCounter::stop() noexcept
{
    // Only switches off the calling thread's flag; called from another thread it leaves the
    // counting thread counting.
    counting = false;
}

int ScopedRealtimeCallCounter::heapCalls() const noexcept
{
    return heapCallCount;
}

int ScopedRealtimeCallCounter::blockingCalls() const noexcept
{
    return blockingCallCount;
}

std::string ScopedRealtimeCallCounter::describeFirstCalls() const
{
    // Building the text and backtrace_symbols allocate; counting is paused so that they are
    // neither counted nor recorded, and then put back as it was.
    const bool wasCounting = counting;
    counting = false;
    std::string text;
    const auto describe = [&text] (const RecordedCall* calls, int numCalls)
    {
        for (int i = 0; i < numCalls && i < kRecordedCalls; ++i)
        {
            const auto& call = calls[i];
            text += std::string (nameOf (call.kind));
            if (call.size > 0)
                text += " of " + std::to_string (call.size) + " bytes";
            text += " from:\n";
            // One block holds every line; it may be null, and then no frames are listed, and it is
            // released with a single free.
            char** lines = backtrace_symbols (call.frames, call.numFrames);
            // Frame 0 is note(), frame 1 the replaced function.
            for (int f = 2; lines != nullptr && f < call.numFrames; ++f)
                text += "    " + readableFrame (lines[f]) + "\n";
            std::free (lines);
        }
    };
    describe (recordedHeap, heapCallCount);
    describe (recordedBlocking, blockingCallCount);
    counting = wasCounting;
    return text;
}

std::string ScopedRealtimeCallCounter::listFirstHeapCalls() const
{
    const bool wasCounting = counting;
    counting = false;
    std::string text;
    // Heap calls only, with no stacks, in order: for example "malloc of 64 bytes, free".
    for (int i = 0; i < heapCallCount && i < kRecordedCalls; ++i)
    {
        const auto& call = recordedHeap[i];
        text += (i > 0 ? ", " : "") + std::string (nameOf (call.kind));
        if (call.size > 0)
            text += " of " + std::to_string (call.size) + " bytes";
    }
    counting = wasCounting;
    return text;
}

// False whenever the sanitizer builds left the replacements out, in which case both counts stay 0.
bool ScopedRealtimeCallCounter::isAvailable() noexcept
{
    return TW_HEAP_COUNTING != 0;
}

} // namespace tw::test
