#pragma once

#include <cstdint>

namespace tw
{

// The largest number of samples one processing pass handles. Every host block is cut into
// pieces of at most this length, so every signal and audio buffer fits every piece.
constexpr int kSubBlockSize = 512;

// The per-block value of a modulatable quantity, written by one DSP stage and read by others.
// Inactive: only data[0] is meaningful and holds a value constant over the whole sub-block.
// Active: data[0..n-1] hold one value per sample of the current sub-block of n samples.
// Zero-filled and inactive at construction. Its address never changes (data points into it).
struct ModulationSignal
{
    float samples[kSubBlockSize]{};
    bool active = false;
    float* data = samples;

    ModulationSignal() = default;
    ModulationSignal (const ModulationSignal&) = delete;
    ModulationSignal& operator= (const ModulationSignal&) = delete;

    // Writes one value constant over the block.
    void setConstant (float v) noexcept
    {
        active = false;
        data[0] = v;
    }

    // Makes an inactive signal per-sample by filling n samples with its constant.
    void expand (int numSamples) noexcept
    {
        if (active)
            return;
        const float v = data[0];
        for (int i = 1; i < numSamples; ++i)
            data[i] = v;
        active = true;
    }
};

// The stereo audio of one sub-block. Inactive means silence: stages that read it skip work.
struct StereoBlock
{
    float leftSamples[kSubBlockSize]{};
    float rightSamples[kSubBlockSize]{};
    bool active = false;
    float* left = leftSamples;
    float* right = rightSamples;

    StereoBlock() = default;
    StereoBlock (const StereoBlock&) = delete;
    StereoBlock& operator= (const StereoBlock&) = delete;
};

// One segment of a rendered wave level: the cubic (Catmull-Rom) coefficients from one mip sample
// to the next, in double precision. The value at a fraction t of the segment is
// (float)(((c3 * t + c2) * t + c1) * t + c0).
struct alignas (32) WaveSegment
{
    double c3 = 0.0, c2 = 0.0, c1 = 0.0, c0 = 0.0;
};

// What an oscillator plays of a drawn wave: the segments of its 12 mip levels back to back
// (level k starts at the table block's mip offset of k), the value at the cycle's end, and whether
// the wave has a point at all (without one it is the constant 0).
struct WaveShape
{
    const WaveSegment* segments = nullptr;
    float endValue = 0.0f;
    bool active = false;
};

} // namespace tw
