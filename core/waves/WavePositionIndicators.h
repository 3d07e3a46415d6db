#pragma once

#include "nodes/ParameterStore.h"

#include <atomic>
#include <cmath>

namespace tw
{

// Where one wave's oscillator is: the wave editor draws a fading trail from trailStart to
// position across the wave (both in cycles, 0..1).
struct WavePosition
{
    bool valid = false;
    float trailStart = 0.0f;
    float position = 0.0f;
};

// The position indicators of the 60 waves. They live on the processor side so that the audio
// thread never writes into the editor's controls, which the host may close at any moment: the
// audio thread writes them while an editor is attached, the editor reads them when it paints.
// Every field is a relaxed atomic; a reader may see the fields of two neighbouring ranges mixed,
// which only shifts a trail by one block.
class WavePositionIndicators
{
public:
    // Above this rate a trail would smear over the whole wave: the indicator then shows a fixed
    // trail instead of the phase.
    static constexpr float kFastRate = 2.8000002f;

    // The indicator of an oscillator running at `rate` Hz with `phase` in cycles. The trail
    // covers what the oscillator passed in the last 1 / 2.9 s, in single precision.
    static WavePosition positionFor (double rate, double phase) noexcept
    {
        const float f = (float)rate;
        WavePosition p;
        p.valid = true;
        if (f > kFastRate)
        {
            p.position = 0.999f;
            p.trailStart = 0.2f;
            return p;
        }
        p.position = (float)(phase - std::floor (phase));
        p.trailStart = p.position + f / -2.9f;
        if (p.trailStart < 0.0f)
            p.trailStart += 1.0f;
        return p;
    }

    // Audio thread. A wave outside 0..59 is ignored.
    void write (int wave, const WavePosition& p) noexcept
    {
        if (wave < 0 || wave >= kNumWaves)
            return;
        auto& slot = slots[wave];
        slot.trailStart.store (p.trailStart, std::memory_order_relaxed);
        slot.position.store (p.position, std::memory_order_relaxed);
        slot.valid.store (p.valid, std::memory_order_relaxed);
    }

    // Any thread. A wave outside 0..59 reads as not valid.
    WavePosition read (int wave) const noexcept
    {
        if (wave < 0 || wave >= kNumWaves)
            return {};
        const auto& slot = slots[wave];
        return {slot.valid.load (std::memory_order_relaxed), slot.trailStart.load (std::memory_order_relaxed),
                slot.position.load (std::memory_order_relaxed)};
    }

private:
    struct Slot
    {
        std::atomic<bool> valid{false};
        std::atomic<float> trailStart{0.0f};
        std::atomic<float> position{0.0f};
    };

    Slot slots[kNumWaves];
};

} // namespace tw
