#include "nodes/TableBlock.h"

#include <cmath>
#include <cstring>

namespace tw
{

namespace
{
// The mantissa table is the same for every instance: computed once per process and shared.
struct Exp2MantissaTable
{
    int32_t values[65536];

    Exp2MantissaTable() noexcept
    {
        for (int k = 0; k < 65536; ++k)
        {
            // The middle of the k-th of 65536 equal steps of [0, 1); exact in single precision.
            const float x = (float)(2 * k + 1) / 131072.0f;
            const float p = (float)std::exp2 ((double)x);
            const float mantissa = (p - 1.0f) * 8388608.0f;
            values[k] = mantissa >= 8388608.0f ? 0x7FFFFF : (int32_t)mantissa;
        }
    }
};

const Exp2MantissaTable& exp2MantissaTable() noexcept
{
    static const Exp2MantissaTable table;
    return table;
}
} // namespace

TableBlock::TableBlock() noexcept : exp2Mantissa (exp2MantissaTable().values)
{

    setSampleRate (44100.0);

    double f = 8.175798915643707;
    for (int n = 0; n < 128; ++n)
    {
        noteFrequency[n] = (float)f;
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
    sampleRateFloat = (float)newSampleRate;
    cutoffOmega = 157.07963267948966 / newSampleRate;
    cutoffOmegaHalf = cutoffOmega * 0.5;
}

} // namespace tw
