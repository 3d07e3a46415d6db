#pragma once

#include "nodes/AudioNode.h"
#include "nodes/ParameterRecord.h"
#include "nodes/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

namespace tw::test
{

// The root of a node tree, with its own store and tables (44100 Hz). Rigs derive from it so a
// test can build several independent trees; fixtures wrap a rig for TEST_F.
struct DspRig
{
    AudioNode root{nullptr};
    ParameterStore& store = *root.store;
    TableBlock& tables = *root.tables;
};

template <typename Rig> struct RigFixture : public ::testing::Test, public Rig
{
};

inline uint32_t bitsOf (float v)
{
    uint32_t b;
    std::memcpy (&b, &v, sizeof (b));
    return b;
}

inline uint64_t bitsOf (double v)
{
    uint64_t b;
    std::memcpy (&b, &v, sizeof (b));
    return b;
}

inline void fillActive (ModulationSignal& s, float v, int n = kSubBlockSize)
{
    for (int i = 0; i < n; ++i)
        s.data[i] = v;
    s.active = true;
}

inline void fillNoise (StereoBlock& b, uint32_t seed, float amplitude = 0.5f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    for (int i = 0; i < kSubBlockSize; ++i)
    {
        b.left[i] = dist (rng);
        b.right[i] = dist (rng);
    }
    b.active = true;
}

inline void fillConstant (StereoBlock& b, float left, float right)
{
    for (int i = 0; i < kSubBlockSize; ++i)
    {
        b.left[i] = left;
        b.right[i] = right;
    }
    b.active = true;
}

} // namespace tw::test
