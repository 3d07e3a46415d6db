#pragma once

#include "dsp/WaveRendering.h"

#include <atomic>
#include <memory>

namespace tw
{

// The last rendered mip level 0 of one wave, handed from the updating thread to the editor.
// Three buffers: the writer fills its own back buffer and swaps it with the middle one, the
// reader swaps the middle one with its own front buffer when it is newer. Neither side ever
// waits, the reader never sees a partly written copy and always gets the latest one.
// One writer (the wave update, which never runs twice at once) and one reader (the message
// thread).
class WaveDisplayCopy
{
public:
    static constexpr int kLength = kMipLevel0Length;
    static constexpr size_t kBytes = 3 * sizeof (float) * (size_t)kLength; // a whole number of pages

    // The three copies start as zeros, in pages of their own.
    WaveDisplayCopy();
    // The same in `memory`: kBytes of zero pages (ZeroPages) at a page boundary, which outlive the
    // copy. An owner of many copies gives their memory back in one piece.
    explicit WaveDisplayCopy (float* memory);
    ~WaveDisplayCopy();
    WaveDisplayCopy (const WaveDisplayCopy&) = delete;
    WaveDisplayCopy& operator= (const WaveDisplayCopy&) = delete;

    // Writer: the buffer to fill, then publish() it.
    float* beginWrite() noexcept { return buffers + (size_t)back * kLength; }
    void publish() noexcept;
    // Writer: publishes all zeros, unless the newest copy already is all zeros.
    void publishZeros() noexcept;

    // Reader: whether a copy newer than the last one read is waiting.
    bool isUpdated() const noexcept { return (middle.load (std::memory_order_acquire) & kFreshBit) != 0; }
    // Any thread, at any time: makes the three copies resident, so publishing never meets a page
    // the system has still to provide.
    void makeResident() noexcept;
    // No update running: hands the pages of the three copies back; they read as zeros, the newest
    // copy included. Only between a successful beginReturn and its endReturn.
    void returnPages() noexcept;
    // Any thread, no update running: whether the pages may go back now, no read being under way;
    // a read that starts meanwhile reads nothing until endReturn. False: a read is under way (the
    // pages stay).
    bool beginReturn() noexcept;
    void endReturn() noexcept { returning.store (false, std::memory_order_seq_cst); }

    // Reader: takes the newest copy if there is one and copies the current copy (kLength floats)
    // into dest. Returns whether it was new since the last read; false, with dest untouched, while
    // the pages are being handed back.
    bool read (float* dest) noexcept;

private:
    static constexpr int kFreshBit = 4;
    static constexpr int kIndexMask = 3;

    float* const buffers; // three copies of kLength floats
    const bool ownsBuffers;
    std::atomic<int> middle{1};
    int back = 0;             // the writer's
    int front = 2;            // the reader's
    bool newestIsZero = true; // the writer's: the last published copy is all zeros
    // A read under way, and a return under way: each side sees the other's mark first.
    std::atomic<bool> reading{false};
    std::atomic<bool> returning{false};
};

} // namespace tw
