/*
 * Checks the readouts that turn a parameter's 0..1 value into display text. A table of value and
 * expected-text rows runs in one loop. The shared helpers formatSignificant3 and formatFrequency
 * are checked at their precision and unit boundaries. Every formatter is swept over the whole
 * range for its character set, and out-of-range input is checked too. The decibel readout is
 * compared with the gain a real VolumeStage applies to a constant block.
 */
#include "editor/widgets/ValueFormatter.h"

#include "dsp/ModulationStages.h"
#include "dsp/PanVolumeStages.h"

#include "dsp/DspTestSupport.h"

#include <cmath>
#include <limits>

namespace tw
{
namespace
{

// One table row. The formatter is called with value, and its result is compared with text as a
// juce::String. name only labels a failure, because all rows run inside a single test.
struct FormatterCase
{
    const char* name;
    ValueFormatter formatter;
    float value;
    const char* text;
};

// Expected texts follow from each readout's scale and rounding rule, worked out by hand;
// several values sit just either side of a rounding step or a change of unit or precision.
const FormatterCase kFormatterCases[] = {
    // The value itself, halves rounded up in magnitude from the float's own value: 0.005f and
    // 0.015f lie just below their halves.
    {"formatValue2Decimals", formatValue2Decimals, 0.0f, "0.00"},
    {"formatValue2Decimals", formatValue2Decimals, 1.0f, "1.00"},
    {"formatValue2Decimals", formatValue2Decimals, 0.5f, "0.50"},
    {"formatValue2Decimals", formatValue2Decimals, 0.125f, "0.13"},
    {"formatValue2Decimals", formatValue2Decimals, 0.005f, "0.00"},
    {"formatValue2Decimals", formatValue2Decimals, 0.015f, "0.01"},
    {"formatValue2Decimals", formatValue2Decimals, 0.255f, "0.25"},

    // A wave point's value as the multiplier of an intensity (0..2).
    {"formatDoubled2Decimals", formatDoubled2Decimals, 0.0f, "0.00"},
    {"formatDoubled2Decimals", formatDoubled2Decimals, 0.5f, "1.00"},
    {"formatDoubled2Decimals", formatDoubled2Decimals, 1.0f, "2.00"},
    {"formatDoubled2Decimals", formatDoubled2Decimals, 0.25f, "0.50"},
    {"formatDoubled2Decimals", formatDoubled2Decimals, 0.0025f, "0.00"},

    // A wave point's value on -1..1; just below the centre keeps its sign.
    {"formatBipolar2Decimals", formatBipolar2Decimals, 0.0f, "-1.00"},
    {"formatBipolar2Decimals", formatBipolar2Decimals, 0.5f, "0.00"},
    {"formatBipolar2Decimals", formatBipolar2Decimals, 1.0f, "1.00"},
    {"formatBipolar2Decimals", formatBipolar2Decimals, 0.75f, "0.50"},
    {"formatBipolar2Decimals", formatBipolar2Decimals, 0.499f, "-0.00"},
    {"formatBipolar2Decimals", formatBipolar2Decimals, 0.5025f, "0.00"},
    {"formatBipolar2Decimals", formatBipolar2Decimals, 0.503f, "0.01"},

    // Whole percent, truncated; 100 * 0.29f is 29 in single precision.
    {"formatPercentInteger", formatPercentInteger, 0.0f, "0%"},
    {"formatPercentInteger", formatPercentInteger, 1.0f, "100%"},
    {"formatPercentInteger", formatPercentInteger, 0.5f, "50%"},
    {"formatPercentInteger", formatPercentInteger, 0.999f, "99%"},
    {"formatPercentInteger", formatPercentInteger, 0.0099f, "0%"},
    {"formatPercentInteger", formatPercentInteger, 0.29f, "29%"},

    // Three significant digits; a value that rounds up to the next decade drops a digit.
    {"formatPercent", formatPercent, 0.0f, "0%"},
    {"formatPercent", formatPercent, 1.0f, "100%"},
    {"formatPercent", formatPercent, 0.5f, "50%"},
    {"formatPercent", formatPercent, 0.05f, "5.0%"},
    {"formatPercent", formatPercent, 0.005f, "0.50%"},
    {"formatPercent", formatPercent, 0.0999f, "10%"},
    {"formatPercent", formatPercent, 0.00996f, "1.0%"},
    {"formatPercent", formatPercent, 0.0995f, "9.9%"},
    {"formatPercent", formatPercent, 0.1f, "10%"},
    {"formatPercent", formatPercent, 0.999f, "99%"},
    {"formatPercent", formatPercent, 0.00001f, "0.00%"},

    {"formatBipolarPercentInteger", formatBipolarPercentInteger, 0.0f, "-100%"},
    {"formatBipolarPercentInteger", formatBipolarPercentInteger, 1.0f, "100%"},
    {"formatBipolarPercentInteger", formatBipolarPercentInteger, 0.5f, "0%"},
    {"formatBipolarPercentInteger", formatBipolarPercentInteger, 0.25f, "-50%"},
    {"formatBipolarPercentInteger", formatBipolarPercentInteger, 0.2501f, "-49%"},
    {"formatBipolarPercentInteger", formatBipolarPercentInteger, 0.499f, "0%"},
    {"formatBipolarPercentInteger", formatBipolarPercentInteger, 0.75f, "50%"},

    {"formatBipolarPercent", formatBipolarPercent, 0.0f, "-100%"},
    {"formatBipolarPercent", formatBipolarPercent, 1.0f, "100%"},
    {"formatBipolarPercent", formatBipolarPercent, 0.5f, "0%"},
    {"formatBipolarPercent", formatBipolarPercent, 0.51f, "2.0%"},
    {"formatBipolarPercent", formatBipolarPercent, 0.4999f, "-0.02%"},
    {"formatBipolarPercent", formatBipolarPercent, 0.475f, "-5.0%"},
    {"formatBipolarPercent", formatBipolarPercent, 0.4751f, "-5.0%"},
    {"formatBipolarPercent", formatBipolarPercent, 0.52f, "4.0%"},
    {"formatBipolarPercent", formatBipolarPercent, 0.9999f, "99%"},

    // Distance from the centre: one decimal below 10, then whole numbers.
    {"formatPan", formatPan, 0.0f, "L"},
    {"formatPan", formatPan, 0.5f, "C"},
    {"formatPan", formatPan, 1.0f, "R"},
    {"formatPan", formatPan, 0.25f, "50L"},
    {"formatPan", formatPan, 0.75f, "50R"},
    {"formatPan", formatPan, 0.52f, "4.0R"},
    {"formatPan", formatPan, 0.49f, "2.0L"},
    {"formatPan", formatPan, 0.999f, "99R"},
    {"formatPan", formatPan, 0.0001f, "99L"},
    {"formatPan", formatPan, 0.5005f, "0.1R"},
    {"formatPan", formatPan, 0.4501f, "10L"},
    {"formatPan", formatPan, 0.45005f, "10L"},

    // 50 Hz * 2^(8.5 v): 50 Hz to 18.1 kHz.
    {"formatCutoffFrequency", formatCutoffFrequency, 0.0f, "50.0Hz"},
    {"formatCutoffFrequency", formatCutoffFrequency, 1.0f, "18.1kHz"},
    {"formatCutoffFrequency", formatCutoffFrequency, 0.1f, "90.1Hz"},
    {"formatCutoffFrequency", formatCutoffFrequency, 0.5f, "951Hz"},
    {"formatCutoffFrequency", formatCutoffFrequency, 0.6f, "1.71kHz"},
    {"formatCutoffFrequency", formatCutoffFrequency, 0.8f, "5.57kHz"},
    {"formatCutoffFrequency", formatCutoffFrequency, 0.9f, "10.0kHz"},

    // Six decibels per doubling, 6 + 6 log2 v: one decimal from -10 dB down, never "Off" unless 0.
    {"formatDecibels", formatDecibels, 0.0f, "Off"},
    {"formatDecibels", formatDecibels, 1.0f, "6.00dB"},
    {"formatDecibels", formatDecibels, 0.5f, "0.00dB"},
    {"formatDecibels", formatDecibels, 0.25f, "-6.00dB"},
    {"formatDecibels", formatDecibels, 0.7f, "2.91dB"},
    {"formatDecibels", formatDecibels, 0.16f, "-9.86dB"},
    {"formatDecibels", formatDecibels, 0.157f, "-10.0dB"},
    {"formatDecibels", formatDecibels, 0.1f, "-13.9dB"},
    {"formatDecibels", formatDecibels, 0.05f, "-19.9dB"},
    {"formatDecibels", formatDecibels, 1e-30f, "-591.9dB"},
    {"formatDecibels", formatDecibels, std::numeric_limits<float>::denorm_min(), "-888.0dB"},

    // 0.02 Hz * 2^(18 v): 0.02 Hz to 5.24 kHz.
    {"formatLfoFrequency", formatLfoFrequency, 0.0f, "0.020Hz"},
    {"formatLfoFrequency", formatLfoFrequency, 1.0f, "5.24kHz"},
    {"formatLfoFrequency", formatLfoFrequency, 0.25f, "0.453Hz"},
    {"formatLfoFrequency", formatLfoFrequency, 0.3f, "0.844Hz"},
    {"formatLfoFrequency", formatLfoFrequency, 0.5f, "10.2Hz"},
    {"formatLfoFrequency", formatLfoFrequency, 0.6f, "35.7Hz"},
    {"formatLfoFrequency", formatLfoFrequency, 0.75f, "231Hz"},
    {"formatLfoFrequency", formatLfoFrequency, 0.9f, "1.51kHz"},

    {"formatMultiplier", formatMultiplier, 0.0f, "0.000x"},
    {"formatMultiplier", formatMultiplier, 0.5f, "1.000x"},
    {"formatMultiplier", formatMultiplier, 1.0f, "2.000x"},
    {"formatMultiplier", formatMultiplier, 0.25f, "0.500x"},
    {"formatMultiplier", formatMultiplier, 0.00025f, "0.001x"},
    {"formatMultiplier", formatMultiplier, 0.00075f, "0.002x"},
};

// A loop gives no per-row test name, so the streamed name and value are what identify a failing
// row. EXPECT_EQ lets the remaining rows still run after one fails.
TEST (ValueFormatter, ShowsEachScaleWithItsUnitAndRounding)
{
    for (const auto& c : kFormatterCases)
        EXPECT_EQ (c.formatter (c.value), juce::String (c.text)) << c.name << " (" << c.value << ")";
}

TEST (ValueFormatter, SharedNumberTextsKeepThreeDigitsAndChangeUnitAtTheDecades)
{
    // One input and its expected text, shared by both tables below.
    struct Case
    {
        float x;
        const char* text;
    };
    // Zero gives an empty string rather than a digit. 9.96 rounds to 10.0 and then shows as "10",
    // so a rounded-up value takes the precision of its new decade. 123.7 shows as "123", so three
    // whole digits are not rounded up. 5.549 and 5.551 bracket the half step at one decimal.
    const Case significant[] = {
        {0.0f, ""},         {0.996f, "1.0"}, {-0.996f, "-1.0"}, {0.5f, "0.50"},
        {-0.001f, "-0.00"}, {9.96f, "10"},   {-9.96f, "-10"},   {5.549f, "5.5"},
        {5.551f, "5.6"},    {123.7f, "123"}, {-123.7f, "-123"}, {10.0f, "10"},
    };
    for (const auto& c : significant)
        EXPECT_EQ (formatSignificant3 (c.x), juce::String (c.text)) << c.x;

    // Hertz run below 1000 and kilohertz from 1000. 9999.9 shows "10.00kHz" while 10000 shows
    // "10.0kHz", so the precision is picked from the unrounded value and a value just under a
    // decade keeps its extra digit. 9.999 and 0.9999 behave the same way.
    const Case frequencies[] = {
        {99.9f, "99.9Hz"},     {100.0f, "100Hz"},     {999.99f, "999Hz"},   {1000.0f, "1.00kHz"},
        {9999.9f, "10.00kHz"}, {10000.0f, "10.0kHz"}, {9.999f, "10.00Hz"},  {10.0f, "10.0Hz"},
        {1.0f, "1.00Hz"},      {0.5f, "0.500Hz"},     {0.9999f, "1.000Hz"},
    };
    for (const auto& c : frequencies)
        EXPECT_EQ (formatFrequency (c.x), juce::String (c.text)) << c.x;
}

// Guards texts that are shown in fixed-width widgets: no readout may be blank or contain a
// character outside the set below.
TEST (ValueFormatter, EveryTextIsPlainAsciiWithoutSpacesOverTheWholeRange)
{
    const ValueFormatter formatters[] = {
        formatValue2Decimals,   formatDoubled2Decimals,
        formatBipolar2Decimals, formatPercentInteger,
        formatPercent,          formatBipolarPercentInteger,
        formatBipolarPercent,   formatPan,
        formatCutoffFrequency,  formatDecibels,
        formatLfoFrequency,     formatMultiplier,
    };
    // The ValueFormatter objects are cheap enough here to take by value.
    for (const auto formatter : formatters)
    {
        // 0 to 10000 inclusive is 10001 values in steps of 0.0001, with both ends included.
        for (int i = 0; i <= 10000; ++i)
        {
            const auto text = formatter ((float)i / 10000.0f);
            // ASSERT returns from the whole test, so the first bad text ends the sweep for every
            // formatter, not only the current one.
            ASSERT_TRUE (text.isNotEmpty()) << i;
            // The set covers digits, point, minus and percent, L C R for pan, Hz and k for
            // frequencies, dB, O and f for "Off", and x for the multiplier. It has no space.
            ASSERT_TRUE (text.containsOnly ("0123456789.-%LCRHzkdBOfx")) << text << " at " << i;
        }
    }
}

// Each readout clamps to the end its input lies beyond. In the two NaN checks, NaN shows as the
// low end: "Off" for decibels and "0.00" for the plain value.
TEST (ValueFormatter, ValuesOutsideTheRangeShowTheNearestEnd)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ (formatPan (1.5f), "R");
    EXPECT_EQ (formatPan (-0.5f), "L");
    EXPECT_EQ (formatDecibels (-0.1f), "Off");
    EXPECT_EQ (formatDecibels (nan), "Off");
    EXPECT_EQ (formatCutoffFrequency (2.0f), "18.1kHz");
    EXPECT_EQ (formatValue2Decimals (nan), "0.00");
    EXPECT_EQ (formatBipolarPercent (std::numeric_limits<float>::infinity()), "100%");
}

// The volume readout counts six decibels per doubling of the gain the volume stage really
// applies: the text, read back as a number, is 6 log2 of the measured output / input ratio to the
// text's own precision.
TEST (ValueFormatter, DecibelsFollowTheGainTheVolumeStageApplies)
{
    // 41 volumes, 0 to 1 in steps of 0.025, so both ends and the values around -10 dB are
    // measured.
    for (int i = 0; i <= 40; ++i)
    {
        const float volume = (float)i / 40.0f;

        // A fresh rig for each volume, so nothing the stage did at the previous volume carries
        // into this measurement.
        test::DspRig rig;
        auto& slot = rig.store.slots[9];
        // The wet block is active and holds 0.25 on both channels, so the output divided by 0.25
        // is the applied gain.
        rig.store.wetBlock.active = true;
        for (int s = 0; s < kSubBlockSize; ++s)
            rig.store.wetBlock.left[s] = rig.store.wetBlock.right[s] = 0.25f;
        slot.followerIntensity.set (0.5f); // follower off
        // With both LFO intensities at zero and the follower off, the master volume record alone
        // sets the gain.
        slot.lfo[0].intensity.signal.setConstant (0.0f);
        slot.lfo[1].intensity.signal.setConstant (0.0f);
        // The stage works in place on the wet block, so after process() the block holds the
        // output.
        VolumeStage stage{&rig.root, ModulationWiring::of (slot, rig.store.masterVolume),
                          slotFollowerWiring (rig.store.dryBlock, slot), &rig.store.wetBlock};
        // The volume is set before the block is processed, so this block is processed at the
        // volume under test.
        rig.store.masterVolume.record.set (volume);
        stage.process (kSubBlockSize, true);

        const auto text = formatDecibels (volume);
        // When the stage leaves the wet block inactive, there is no signal to measure, and the
        // readout must say "Off" instead.
        if (!rig.store.wetBlock.active)
        {
            EXPECT_EQ (text, "Off") << volume;
            continue;
        }
        ASSERT_TRUE (text.endsWith ("dB")) << text;
        // The input is constant, so sample 0 stands for the whole block.
        const double gain = (double)rig.store.wetBlock.left[0] / 0.25;
        // For example, an output sample of 0.125 gives a gain of 0.5 and 6 log2 0.5 = -6, so the
        // text should read -6.00dB.
        const double decibels = 6.0 * std::log2 (gain);
        // Drops the trailing "dB" and parses the rest, so "-13.9dB" becomes -13.9.
        const double shown = text.dropLastCharacters (2).getDoubleValue();
        // Half of the last shown digit: 0.05 where the text has one decimal (-10 dB and below) and
        // 0.005 where it has two.
        const double halfStep = decibels <= -10.0 ? 0.05 : 0.005;
        // The extra 1e-4 absorbs float error in the measured gain, so a value that rounds exactly
        // on a half step still passes.
        EXPECT_NEAR (shown, decibels, halfStep + 1e-4) << volume << " shows " << text;
    }
}

} // namespace
} // namespace tw
