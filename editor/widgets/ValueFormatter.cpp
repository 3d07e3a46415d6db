#include "editor/widgets/ValueFormatter.h"

#include "dsp/WaveOscillator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace tw
{

namespace
{
// A filter's cutoff spans 8.5 octaves above 50 Hz (the filters' cutoff mapping).
constexpr float kLowestCutoffHertz = 50.0f;
constexpr float kCutoffOctaves = 8.5f;

constexpr double kPowersOfTen[] = {1.0, 10.0, 100.0, 1000.0, 10000.0, 100000.0, 1000000.0};

// A whole number of any size as decimal digits; snprintf keeps this exact for every integer a
// float can hold, and defined for infinities.
std::string wholeDigits (double wholeNumber)
{
    char text[400];
    std::snprintf (text, sizeof (text), "%.0f", wholeNumber);
    return text;
}

// x with a fixed number of decimals, halves rounded up in magnitude from the float's exact
// value widened to double; "-" whenever x is negative, also when every digit is 0.
juce::String fixed (float x, int decimals)
{
    jassert (decimals >= 1 && decimals <= 6);
    const double rounded = std::floor (std::fabs ((double)x) * kPowersOfTen[decimals] + 0.5);

    std::string digits = wholeDigits (rounded);
    if ((int)digits.size() < decimals + 1)
        digits.insert (0, (size_t)(decimals + 1) - digits.size(), '0');
    digits.insert (digits.size() - (size_t)decimals, 1, '.');

    return juce::String (x < 0.0f ? "-" : "") + juce::String (digits);
}

// x truncated toward zero; a negative x that truncates to 0 is written "0".
juce::String whole (float x)
{
    const double truncated = std::trunc ((double)x);
    if (truncated == 0.0)
        return "0";
    return juce::String (wholeDigits (truncated));
}

// Knob and readout values are normalised; anything else shows as the nearest end.
float normalised (float value)
{
    return value >= 0.0f ? std::min (value, 1.0f) : 0.0f; // also maps NaN to 0
}

juce::String percentText (float percent)
{
    const auto digits = formatSignificant3 (percent);
    return (digits.isEmpty() ? juce::String ("0") : digits) + "%";
}
} // namespace

juce::String formatSignificant3 (float x)
{
    if (x == 0.0f)
        return {};

    const float magnitude = std::fabs (x);
    if (magnitude < 1.0f)
    {
        // A value that rounds up to one keeps three significant digits, not four.
        const auto text = fixed (x, 2);
        if (text == "1.00" || text == "-1.00")
            return text.dropLastCharacters (1);
        return text;
    }
    if (magnitude < 10.0f)
    {
        const auto text = fixed (x, 1);
        if (text == "10.0" || text == "-10.0")
            return text.dropLastCharacters (2);
        return text;
    }
    return whole (x);
}

juce::String formatFrequency (float hertz)
{
    if (hertz >= 10000.0f)
        return fixed (hertz / 1000.0f, 1) + "kHz";
    if (hertz >= 1000.0f)
        return fixed (hertz / 1000.0f, 2) + "kHz";
    if (hertz >= 100.0f)
        return whole (hertz) + "Hz";
    if (hertz >= 10.0f)
        return fixed (hertz, 1) + "Hz";
    if (hertz >= 1.0f)
        return fixed (hertz, 2) + "Hz";
    return fixed (hertz, 3) + "Hz";
}

juce::String formatValue2Decimals (float normalisedValue)
{
    return fixed (normalised (normalisedValue), 2);
}

juce::String formatDoubled2Decimals (float normalisedValue)
{
    return fixed (2.0f * normalised (normalisedValue), 2);
}

juce::String formatBipolar2Decimals (float normalisedValue)
{
    const float v = normalised (normalisedValue);
    if (v == 0.5f)
        return "0.00";
    return fixed (2.0f * v - 1.0f, 2);
}

juce::String formatPercentInteger (float normalisedValue)
{
    return whole (100.0f * normalised (normalisedValue)) + "%";
}

juce::String formatPercent (float normalisedValue)
{
    const float v = normalised (normalisedValue);
    if (v == 0.0f)
        return "0%";
    return percentText (100.0f * v);
}

juce::String formatBipolarPercentInteger (float normalisedValue)
{
    return whole (200.0f * normalised (normalisedValue) - 100.0f) + "%";
}

juce::String formatBipolarPercent (float normalisedValue)
{
    const float v = normalised (normalisedValue);
    if (v == 0.5f)
        return "0%";
    return percentText (200.0f * v - 100.0f);
}

juce::String formatPan (float normalisedValue)
{
    const float v = normalised (normalisedValue);
    if (v == 0.0f)
        return "L";
    if (v == 0.5f)
        return "C";
    if (v == 1.0f)
        return "R";

    const float distance = std::fabs (200.0f * v - 100.0f);
    juce::String number;
    if (distance < 10.0f)
    {
        number = fixed (distance, 1);
        if (number == "10.0")
            number = "10";
    }
    else
    {
        number = whole (distance);
    }
    return number + (v < 0.5f ? "L" : "R");
}

juce::String formatCutoffFrequency (float normalisedValue)
{
    const float v = normalised (normalisedValue);
    return formatFrequency (kLowestCutoffHertz * std::exp2 (kCutoffOctaves * v));
}

juce::String formatDecibels (float normalisedValue)
{
    // Six decibels per doubling of the volume stages' gain 2 v: 0.5 is unity, 1 shows +6 dB,
    // 0 is silence. Written with log v rather than log (1 / v), which overflows to infinity for
    // the smallest non-zero values.
    const float v = normalised (normalisedValue);
    if (v == 0.0f)
        return "Off";
    const float decibels = std::log (v) * 6.0f / 0.6931472f + 6.0f;
    return fixed (decibels, decibels <= -10.0f ? 1 : 2) + "dB";
}

juce::String formatLfoFrequency (float normalisedValue)
{
    return formatFrequency ((float)lfoHertzRate (normalised (normalisedValue)));
}

juce::String formatMultiplier (float normalisedValue)
{
    return fixed (2.0f * normalised (normalisedValue), 3) + "x";
}

} // namespace tw
