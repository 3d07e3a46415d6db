#include "nodes/TableBlock.h"

#include <cmath>
#include <cstring>

namespace tw
{

TableBlock::TableBlock() noexcept
{
    for (int k = 0; k < 65536; ++k)
    {
        // The middle of the k-th of 65536 equal steps of [0, 1); exact in single precision.
        const float x = (float) (2 * k + 1) / 131072.0f;
        const float p = (float) std::exp2 ((double) x);
        const float mantissa = (p - 1.0f) * 8388608.0f;
        exp2Mantissa[k] = mantissa >= 8388608.0f ? 0x7FFFFF : (int32_t) mantissa;
    }

    setSampleRate (44100.0);

    double f = 8.175798915643707;
    for (int n = 0; n < 128; ++n)
    {
        noteFrequency[n] = (float) f;
        f *= 1.0594630943592953;
    }

    int32_t offset = 0;
    for (int k = 0; k < kNumMipLevels; ++k)
    {
        mipSize[k] = 8192 >> k;
        renderedSize[k] = 32 * mipSize[k];
        mipOffset[k] = offset;
        renderedOffset[k] = 32 * offset;
        offset += mipSize[k];
    }

    bpm = 120.0;
    ppqPosition = 0.0;
    timeInSeconds = 0.0;
}

void TableBlock::setSampleRate (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    sampleRateFloat = (float) newSampleRate;
    cutoffOmega = 157.07963267948966 / newSampleRate;
    cutoffOmegaHalf = cutoffOmega * 0.5;
}

} // namespace tw
