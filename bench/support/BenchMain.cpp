#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

// Every benchmark process starts the framework's message manager, as a host does before it
// loads a plug-in: the processor needs it.
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
