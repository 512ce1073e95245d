// The benchmark programme: the block frame at the sizes hosts use, its stages one by one, and the
// built plug-in beside another vendor's de-esser in the same host.
#include "BenchSupport.h"
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    const za::bench::TemporaryHome home;

    benchmark::Initialize (&argc, argv);
    {
        juce::ScopedJuceInitialiser_GUI juce;
        za::bench::registerProcessorBenchmarks();
        za::bench::registerStageBenchmarks();
        za::bench::registerHostedComparison();
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}
