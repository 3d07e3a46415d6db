#pragma once

#include "nodes/Signals.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace tw
{

enum class ParameterKind : int32_t
{
    Normal = 0,    // an ordinary parameter
    WavePoint = 1, // a coordinate of a wave point; a change marks its wave for re-rendering
    Reserved = 2   // a placeholder that keeps the numbering fixed; no value is ever applied
};

// The quantisation rule every part of the program reads stepped values with, in single
// precision: the step of v is min(trunc(n * (v + 0.00001)), n - 1).
inline int stepOfValue (float value, int numSteps) noexcept
{
    const int step = (int)((float)numSteps * (value + 0.00001f));
    if (step < 0)
        return 0;
    return step < numSteps - 1 ? step : numSteps - 1;
}

// The normalised value of step s of n: s / n, with the last step stored as exactly 1.0.
inline float valueOfStep (int step, int numSteps) noexcept
{
    return step >= numSteps - 1 ? 1.0f : (float)step / (float)numSteps;
}

// One parameter. Values are read and written by several threads without a lock: each is a
// single 32-bit word, accessed with relaxed atomics, and readers accept a value that changes
// between two reads.
struct ParameterRecord
{
    explicit ParameterRecord (int steps = 0) noexcept : numSteps (steps) {}
    ParameterRecord (const ParameterRecord&) = delete;
    ParameterRecord& operator= (const ParameterRecord&) = delete;

    int32_t numSteps = 0;                  // 0: continuous, otherwise n >= 2
    std::atomic<float> baseValue{-1.0f};   // last applied continuous value, clamped; -1 until set
    std::atomic<float> ownValue{0.0f};     // storage of the current value
    std::atomic<float>* value = &ownValue; // every reader of the current value goes through this
    ParameterKind kind = ParameterKind::Normal;
    int32_t index = -1;    // ParameterIndex once registered
    std::string name;      // host-visible name once registered (ASCII)
    int32_t waveIndex = 0; // WaveIndex of a wave point record

    float get() const noexcept { return value->load (std::memory_order_relaxed); }
    void set (float v) noexcept { value->store (v, std::memory_order_relaxed); }
    float getBase() const noexcept { return baseValue.load (std::memory_order_relaxed); }
    bool isStepped() const noexcept { return numSteps > 0; }
    int getStep() const noexcept { return stepOfValue (get(), numSteps); }
};

// A record immediately followed by its own signal, which carries the parameter's value after
// smoothing and modulation within the current sub-block.
struct ParameterWithSignal
{
    ParameterRecord record;
    ModulationSignal signal;
};

} // namespace tw
