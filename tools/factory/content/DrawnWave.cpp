/*
 * Builds the modulation-wave shapes the factory recipes use, as point lists in the wave editor's X
 * steps and 0..1 levels. Every shape, whether from cycle positions, a template, steps, a gate or a
 * transformed copy, ends in add, which checks each point's range, type and the point count before
 * appending it. between and shifted copy the points, change them and rebuild through fromXSteps,
 * so their results pass the same checks. failRecipe aborts rather than returns, so a bad recipe
 * ends the content build.
 */
#include "tools/factory/content/DrawnWave.h"

#include "tools/factory/content/RecipeCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tw::factory
{

void failRecipe (const juce::String& reason)
{
    std::fprintf (stderr, "factory content: %s\n", reason.toRawUTF8());
    std::abort();
}

namespace
{
constexpr auto kSharp = WavePointType::Sharp;
constexpr auto kSmooth = WavePointType::Smooth;

// The first X step of step i of n equal steps over the cycle.
int stepStart (int i, int n)
{
    // Rounds i * 8192 / n to the nearest step. For n = 3, step 1 starts at (8192 + 1) / 3 = 2731
    // and step 2 at 5461. For n = 16 every start is exactly i * 512.
    return (i * DrawnWave::kXSteps + n / 2) / n;
}

// The last X step of step i of n.
int stepEnd (int i, int n)
{
    // One before the next step's start, so the steps tile the cycle without gaps. The last step
    // ends on 8191 because stepStart (n, n) would be 8192.
    return i + 1 >= n ? DrawnWave::kLastXStep : stepStart (i + 1, n) - 1;
}
} // namespace

DrawnWave::DrawnWave (std::initializer_list<DrawnPoint> drawn)
{
    for (const auto& p : drawn)
        add (xStepOf (p.x), p.y, p.type);
}

int DrawnWave::xStepOf (double position)
{
    checkRecipe (position >= 0.0 && position <= 1.0, "a wave point lies outside the cycle");
    return std::min (kLastXStep, (int)std::lround (position * kXSteps));
}

void DrawnWave::add (int xStep, float y, WavePointType type)
{
    checkRecipe (xStep >= 0 && xStep <= kLastXStep, "a wave point's X step is out of range");
    checkRecipe (y >= 0.0f && y <= 1.0f, "a wave point's level is outside 0..1");
    checkRecipe (type != WavePointType::None, "a drawn wave point needs a type");
    checkRecipe ((int)points.size() < kPointsPerWave, "a wave holds at most 40 points");
    points.push_back ({xStep, y, type});
}

DrawnWave DrawnWave::fromXSteps (const std::vector<Point>& points)
{
    DrawnWave wave;
    for (const auto& p : points)
        wave.add (p.xStep, p.y, p.type);
    return wave;
}

DrawnWave DrawnWave::sine()
{
    return fromXSteps (
        {{0, 0.5f, kSharp}, {2048, 1.0f, kSmooth}, {4096, 0.5f, kSharp}, {6144, 0.0f, kSmooth}});
}

DrawnWave DrawnWave::sawDown()
{
    return fromXSteps ({{0, 1.0f, kSharp}, {kLastXStep, 0.0f, kSharp}});
}

DrawnWave DrawnWave::square()
{
    return fromXSteps (
        {{0, 1.0f, kSharp}, {4096, 1.0f, kSharp}, {4097, 0.0f, kSharp}, {kLastXStep, 0.0f, kSharp}});
}

DrawnWave DrawnWave::triangle()
{
    return fromXSteps ({{2048, 1.0f, kSharp}, {6144, 0.0f, kSharp}});
}

DrawnWave DrawnWave::sawUp()
{
    return fromXSteps ({{0, 0.0f, kSharp}, {kLastXStep, 1.0f, kSharp}});
}

DrawnWave DrawnWave::smoothSine()
{
    constexpr int n = 16;
    DrawnWave wave;
    for (int i = 0; i < n; ++i)
    {
        const double angle = 2.0 * juce::MathConstants<double>::pi * i / n;
        // Point i sits at X i * 512; i = 4 gives X 2048 at level 0.5 + 0.5 sin(pi/2) = 1.
        wave.add (stepStart (i, n), (float)(0.5 + 0.5 * std::sin (angle)), kSmooth);
    }
    return wave;
}

DrawnWave DrawnWave::steps (std::initializer_list<float> levels, double glide)
{
    checkRecipe (glide >= 0.0 && glide < 1.0, "a step glide is a part of one step");
    const int n = (int)levels.size();
    checkRecipe (n > 0, "a step wave needs at least one step");
    DrawnWave wave;
    int i = 0;
    for (float level : levels)
    {
        const int start = stepStart (i, n);
        const int end = stepEnd (i, n);
        // The first point moves into the step by glide of its length, so the curve ramps to it
        // from the previous level. For levels {0.2, 0.8} and glide 0.25, step 1 spans 4096..8191
        // and gets points at 4096 + 1024 = 5120 and 8191. Each step costs two points.
        wave.add (start + (int)std::lround (glide * (end - start)), level, kSharp);
        wave.add (end, level, kSharp);
        ++i;
    }
    return wave;
}

DrawnWave DrawnWave::gate (std::string_view pattern, double edge)
{
    const int n = (int)pattern.size();
    checkRecipe (n > 0, "a gate needs at least one step");
    checkRecipe (std::all_of (pattern.begin(), pattern.end(), [] (char c) { return c == 'x' || c == '-'; }),
                 "a gate pattern holds only 'x' and '-'");

    DrawnWave wave;
    const auto numOpen = std::count (pattern.begin(), pattern.end(), 'x');
    // A pattern with no edges becomes one flat point instead of ramps.
    if (numOpen == 0 || numOpen == n)
    {
        // One point: the whole cycle at one level.
        wave.add (0, numOpen == 0 ? 0.0f : 1.0f, kSharp);
        return wave;
    }

    // Edge of one step, in X steps, at least 1. For "x-x-" and edge 0.08, 0.08 * 8192 / 4 = 163.84
    // rounds to 164.
    const int ramp = std::max (1, (int)std::lround (edge * DrawnWave::kXSteps / n));
    // An opening at the end of the pattern that runs on into its first step continues across the
    // loop point instead of closing and opening again there.
    const bool wrapsAround = pattern.front() == 'x' && pattern.back() == 'x';

    for (int i = 0; i < n;)
    {
        if (pattern[(size_t)i] != 'x')
        {
            ++i;
            continue;
        }
        int j = i;
        while (j < n && pattern[(size_t)j] == 'x')
            ++j;
        const int start = stepStart (i, n);
        const int end = stepEnd (j - 1, n);
        // Both ramps must fit inside the run: in "x-x-" the first run spans 0..2047 and gets
        // points at 0, 164, 1883 and 2047. Each half of a wrapped opening is checked alone.
        checkRecipe (end - start > 2 * ramp, "a gate's edges are longer than its opening");
        // In "x--x" the run at 0 skips its rise and the run at 6144..8191 skips its fall, so the
        // level stays 1 from 6308 across the loop point to 1883.
        if (!(wrapsAround && i == 0))
        {
            wave.add (start, 0.0f, kSharp);
            wave.add (start + ramp, 1.0f, kSharp);
        }
        if (!(wrapsAround && j == n))
        {
            wave.add (end - ramp, 1.0f, kSharp);
            wave.add (end, 0.0f, kSharp);
        }
        i = j;
    }
    return wave;
}

DrawnWave DrawnWave::between (float low, float high) const
{
    checkRecipe (low >= 0.0f && low <= 1.0f && high >= 0.0f && high <= 1.0f, "levels lie within 0..1");
    std::vector<Point> mapped = points;
    for (auto& p : mapped)
        p.y = low + (high - low) * p.y;
    return fromXSteps (mapped);
}

DrawnWave DrawnWave::shifted (double fraction) const
{
    checkRecipe (fraction >= 0.0 && fraction < 1.0, "a shift is a part of one cycle");
    const int offset = (int)std::lround (fraction * kXSteps);
    std::vector<Point> moved = points;
    for (auto& p : moved)
        p.xStep = (p.xStep + offset) % kXSteps;
    // Wrapping breaks the order (shift 0.25: 6144 becomes 0, 8191 becomes 2047), and add doesn't
    // sort. The stable sort keeps points sharing an X step in their former order.
    std::stable_sort (moved.begin(), moved.end(),
                      [] (const Point& a, const Point& b) { return a.xStep < b.xStep; });
    return fromXSteps (moved);
}

} // namespace tw::factory
