/*
 * Reads the baseline JSON once, on the first lookup, and searches its "benchmarks" array for a
 * run's counter, preferring a median aggregate over the first plain iteration row.
 */
#include "Baseline.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace tw::bench
{

namespace
{
juce::var loadBaseline()
{
    const char* path = std::getenv ("TW_BENCH_BASELINE");
    if (path == nullptr || *path == 0)
        return {};
    const juce::File file (juce::String::fromUTF8 (path));
    if (!file.existsAsFile())
        return {};
    return juce::JSON::parse (file);
}
} // namespace

std::optional<double> baselineFigure (const std::string& runName, const std::string& counter)
{
    // A missing variable, a missing file or unparsable JSON leaves a void var, so every lookup
    // then gives nullopt.
    static const juce::var baseline = loadBaseline();
    const auto* runs = baseline["benchmarks"].getArray();
    if (runs == nullptr)
        return std::nullopt;

    std::optional<double> first;
    for (const auto& run : *runs)
    {
        if (run["run_name"].toString().toStdString() != runName)
            continue;
        const auto& value = run[juce::Identifier (juce::String (counter))];
        if (value.isVoid())
            continue;
        // A median row wins at once; otherwise the first matching iteration row is kept.
        if (run["aggregate_name"].toString() == "median")
            return (double)value;
        if (!first && run["run_type"].toString() == "iteration")
            first = (double)value;
    }
    return first;
}

} // namespace tw::bench
