#pragma once

#include "core/waves/WaveProcessor.h"

#include <initializer_list>
#include <string_view>
#include <vector>

namespace tw::factory
{

// A point of a drawn wave as the wave editor shows it: x is the position in the cycle (0 the
// start, 1 the end), y the level (0 the bottom, 0.5 the centre line, 1 the top; the LFO plays
// 2y - 1), and the point's type (Smooth rounds the curve near it, Sharp pulls the curve through it
// with a corner).
struct DrawnPoint
{
    double x;
    float y;
    WavePointType type;
};

// One modulation wave of at most 40 points, held in the wave editor's own units: X steps 0..8191
// and levels 0..1. The shapes below are the ones a sound designer draws or clicks in the editor;
// Recipe writes them into a wave's point parameters.
class DrawnWave
{
public:
    static constexpr int kXSteps = 8192;
    static constexpr int kLastXStep = kXSteps - 1;

    struct Point
    {
        int xStep;
        float y;
        WavePointType type;
    };

    DrawnWave() = default;
    // Points at cycle positions 0..1 (1 is the last X step).
    DrawnWave (std::initializer_list<DrawnPoint> points);

    // The editor's four templates, point for point: a rounded sine (its peaks reach about 2/3 of
    // full scale), a falling saw, a square and a triangle.
    static DrawnWave sine();
    static DrawnWave sawDown();
    static DrawnWave square();
    static DrawnWave triangle();
    // A rising saw: the falling one mirrored.
    static DrawnWave sawUp();
    // A sine drawn with 16 smooth points: closer to a true sine than the template, reaching about
    // 97 % of full scale.
    static DrawnWave smoothSine();

    // Equal-length steps at the given levels (0..1), each held flat; glide is the part of each
    // step (0..1) spent moving from the previous level.
    static DrawnWave steps (std::initializer_list<float> levels, double glide = 0.0);
    // A gate over equal steps: 'x' open (level 1), '-' closed (level 0). Neighbouring open steps
    // merge into one; each opening and closing ramps over `edge` of one step so it doesn't click.
    static DrawnWave gate (std::string_view pattern, double edge = 0.08);

    // The same shape with every level mapped from 0..1 into low..high.
    DrawnWave between (float low, float high) const;
    // The same shape started later in its cycle by a fraction of the cycle (points wrap around).
    DrawnWave shifted (double fraction) const;

    const std::vector<Point>& getPoints() const noexcept { return points; }

    // The X step of a cycle position 0..1.
    static int xStepOf (double position);

private:
    static DrawnWave fromXSteps (const std::vector<Point>& points);
    void add (int xStep, float y, WavePointType type);

    std::vector<Point> points;
};

} // namespace tw::factory
