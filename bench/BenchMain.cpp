// The benchmark programme: the block frame at the sizes hosts use, its stages one by one, and the
// built plug-in beside another vendor's de-esser in the same host.
#include "BenchSupport.h"
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    // Preferences are read in prepareToPlay (ours and the hosted plug-in's alike): give the run a
    // home of its own, never the user's.
    const auto home =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("za-bench-home", "", false);
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    benchmark::Initialize (&argc, argv);
    {
        juce::ScopedJuceInitialiser_GUI juce;
        za::bench::registerProcessorBenchmarks();
        za::bench::registerStageBenchmarks();
        za::bench::registerHostedComparison();
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    home.deleteRecursively();
    return 0;
}
