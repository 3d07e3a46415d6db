#pragma once

#include "nodes/NodeMemory.h"

#include <cstdint>
#include <cstring>

namespace tw
{

constexpr int kNumMipLevels = 12;

// The lookup tables and run-time values all DSP code shares. Built once by the root node;
// the rate members change only in prepare (while the host does not process), the transport
// at the start of every block and after every sub-block, on the audio thread (so it lives in node
// memory).
struct TableBlock : InNodeMemory
{
    TableBlock() noexcept; // fills every table for 44100 Hz and the default transport

    // The 23-bit fraction field of 2^x for x in [0, 1), indexed by the top 16 bits of x's fraction:
    // 65536 entries, the same for every instance, built once per process.
    const int32_t* exp2Mantissa;

    float sampleRateFloat = 44100.0f;
    double sampleRate = 44100.0;

    float noteFrequency[128]; // Hz per MIDI note, equal temperament, note 69 = 440 Hz

    double cutoffOmega = 0.0;     // 50 pi / sampleRate
    double cutoffOmegaHalf = 0.0; // 25 pi / sampleRate

    // Mip level geometry of the wave tables, level k = 0..11.
    int32_t mipSize[kNumMipLevels];
    int32_t renderedSize[kNumMipLevels];
    int32_t mipOffset[kNumMipLevels];
    int32_t renderedOffset[kNumMipLevels];

    // Transport: tempo and song position in quarter notes and in seconds.
    double bpm = 120.0;
    double ppqPosition = 0.0;
    double timeInSeconds = 0.0;

    // Recomputes the rate members for a new host sample rate.
    void setSampleRate (double newSampleRate) noexcept;
};

// 2^x through the mantissa table, for -127 < x < 128: the integer part of x + 127 lands in the
// exponent field and the table supplies the fraction. fastExp2(1) = 2.0000105.
// Inline: the speed stages take it for every sample.
inline float fastExp2 (const TableBlock& tables, float x) noexcept
{
    const int32_t h = (int32_t)((x + 127.0f) * 8388608.0f);
    const uint32_t bits =
        ((uint32_t)h & 0xFF800000u) | (uint32_t)tables.exp2Mantissa[((uint32_t)h >> 7) & 0xFFFFu];
    float result;
    std::memcpy (&result, &bits, sizeof (result));
    return result;
}

} // namespace tw
