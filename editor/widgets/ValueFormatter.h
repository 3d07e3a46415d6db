#pragma once

#include <juce_core/juce_core.h>

namespace tw
{

// Turns a parameter's normalised value (0..1) into the text a knob or readout shows. A
// formatter knows its parameter's scale but nothing else of the parameter; the creator of a
// control picks the one that fits. Texts are plain ASCII without spaces. A value outside 0..1
// (or not a number) shows as the nearest end of the range.
using ValueFormatter = juce::String (*) (float normalisedValue);

// About three significant digits: two decimals below 1, one below 10, a whole number above
// (truncated). 0 gives the empty text.
juce::String formatSignificant3 (float x);

// A frequency with its unit directly after the number: 18.1kHz, 4.00kHz, 440Hz, 50.0Hz,
// 5.00Hz, 0.020Hz.
juce::String formatFrequency (float hertz);

// The value itself with two decimals (the small value readouts): 0.5 -> 0.50.
juce::String formatValue2Decimals (float normalisedValue);
// Twice the value with two decimals: 0.5 -> 1.00.
juce::String formatDoubled2Decimals (float normalisedValue);
// The value on -1..1 with two decimals: 0 -> -1.00, 0.75 -> 0.50.
juce::String formatBipolar2Decimals (float normalisedValue);
// Whole percent, truncated: 0.999 -> 99%.
juce::String formatPercentInteger (float normalisedValue);
// Percent with about three significant digits: 0.05 -> 5.0%.
juce::String formatPercent (float normalisedValue);
// Whole percent on -100..100, truncated toward zero: 0.25 -> -50%.
juce::String formatBipolarPercentInteger (float normalisedValue);
// Percent on -100..100 with about three significant digits: 0.51 -> 2.0%.
juce::String formatBipolarPercent (float normalisedValue);
// Pan position: L, C, R at the ends and the centre, else the distance from the centre in
// percent and the side: 0.25 -> 50L, 0.52 -> 4.0R.
juce::String formatPan (float normalisedValue);
// A filter cutoff, 50 Hz * 2^(8.5 v): 0 -> 50.0Hz, 1 -> 18.1kHz.
juce::String formatCutoffFrequency (float normalisedValue);
// A volume whose gain is 2 v, at six decibels per doubling: 0.5 -> 0.00dB, 1 -> 6.00dB, 0 -> Off.
juce::String formatDecibels (float normalisedValue);
// An LFO rate in hertz, 0.02 Hz * 2^(18 v): 0 -> 0.020Hz, 1 -> 5.24kHz.
juce::String formatLfoFrequency (float normalisedValue);
// A factor of 0..2 with three decimals: 0.5 -> 1.000x.
juce::String formatMultiplier (float normalisedValue);

} // namespace tw
