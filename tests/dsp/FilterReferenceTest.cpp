// Every filter type against reference outputs computed from the filter formulas alone, in double
// precision, by tests/dsp/reference/filter_reference.py (FilterReferenceTable.h is its output):
// a short input, two resonances at a still cutoff, a moving cutoff, and the Sallen-Key types with
// the Hard resonance distortion too.

#include "dsp/Filter.h"

#include "DspTestSupport.h"
#include "FilterReferenceTable.h"

#include <cmath>
#include <string>

namespace tw::test
{
namespace
{

namespace reference = filter_reference;

// The product keeps samples, the Sallen-Key feedback gains and a few products in single precision
// where the reference keeps double. Each such rounding is at most half a unit in the last place
// (3e-8 of the value; the outputs here stay below 1.1), and the sections carry these differences on
// over the 64 samples; measured, the outputs differ from the reference by at most 3.3e-8, which is
// the rounding of the output sample itself. 1e-6 leaves a margin of thirty and stays far below
// every fault the table guards against: a wrong coefficient or exponent, an octave of cutoff, a
// missing sub-step or a swapped output moves these samples by 1e-4 or more.
constexpr double kTolerance = 1.0e-6;

struct ReferenceRig : public DspRig
{
    FilterGroup& group = store.filters[0];
    Filter filter{&root, FilterWiring::of (group, store.dryBlock, store.filterBlock1)};
};

class FilterReference : public ::testing::TestWithParam<reference::Case>
{
};

TEST_P (FilterReference, MatchesTheFormulas)
{
    const auto& c = GetParam();
    ReferenceRig rig;
    ASSERT_EQ (rig.tables.sampleRate, reference::kSampleRate);
    auto& group = rig.group;
    group.type.set (valueOfStep (c.type, kNumFilterTypes));
    group.clipping.set (
        valueOfStep (c.hard ? (int)ResonanceDistortionMode::Hard : (int)ResonanceDistortionMode::Soft, 2));
    group.drive.record.set (reference::kDrive);
    group.resonanceDistortion.set (reference::kResonanceDistortion);

    const int n = reference::kNumSamples;
    auto& input = rig.store.dryBlock;
    for (int i = 0; i < n; ++i)
    {
        input.left[i] = (float)((i * 37) % 17 - 8) / 16.0f;
        input.right[i] = (float)((i * 11 + 5) % 19 - 9) / 16.0f;
        group.cutoff.signal.data[i] = c.cutoff < 0.0f ? (float)(24 + i) / 128.0f : c.cutoff;
    }
    input.active = true;
    group.cutoff.signal.active = c.cutoff < 0.0f;
    group.resonance.signal.setConstant (c.resonance);

    rig.filter.process (n);

    const auto& output = rig.store.filterBlock1;
    for (int p = 0; p < 8; ++p)
    {
        const int i = reference::kPicks[p];
        EXPECT_NEAR (output.left[i], c.expected[p], kTolerance) << "left sample " << i;
        EXPECT_NEAR (output.right[i], c.expected[8 + p], kTolerance) << "right sample " << i;
    }
}

std::string caseName (const ::testing::TestParamInfo<reference::Case>& info)
{
    const auto& c = info.param;
    std::string name = c.name;
    name += c.cutoff < 0.0f ? "_MovingCutoff"
                            : "_Resonance" + std::to_string ((int)std::lround (c.resonance * 10));
    if (c.hard)
        name += "_Hard";
    return name;
}

INSTANTIATE_TEST_SUITE_P (EveryType, FilterReference, ::testing::ValuesIn (reference::kCases), caseName);

} // namespace
} // namespace tw::test
