// Scans the standard plug-in folders the way a host does, with JUCE's VST3 and LV2 formats and
// their default search paths (for VST3 ~/.vst3, /usr/lib/vst3 and /usr/local/lib/vst3; for LV2
// what lilv finds, ~/.lv2, /usr/lib/lv2 and /usr/local/lib/lv2 among them), and prints one line
// per plug-in found:
//
//   FORMAT <tab> NAME <tab> MAKER <tab> VERSION <tab> CATEGORY <tab> FILE OR URI
//
//   za_scan [vst3|lv2]...     (default: both)
//
// The package test runs it after installing the package, to see the plug-ins as a host would.
#include <cstdio>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
void scan (juce::AudioPluginFormat& format)
{
    const auto found = format.searchPathsForPlugins (format.getDefaultLocationsToSearch(), true, false);
    for (const auto& identifier : found)
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, identifier);
        for (const auto* t : types)
            std::printf ("%s\t%s\t%s\t%s\t%s\t%s\n", t->pluginFormatName.toRawUTF8(), t->name.toRawUTF8(),
                         t->manufacturerName.toRawUTF8(), t->version.toRawUTF8(), t->category.toRawUTF8(),
                         t->fileOrIdentifier.toRawUTF8());
        std::fflush (stdout);
    }
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    juce::StringArray wanted;
    for (int i = 1; i < argc; ++i)
        wanted.add (juce::String (argv[i]).toLowerCase());
    if (wanted.isEmpty())
        wanted = {"vst3", "lv2"};
    for (const auto& name : wanted)
    {
        if (name == "vst3")
        {
            juce::VST3PluginFormat vst3;
            scan (vst3);
        }
        else if (name == "lv2")
        {
            juce::LV2PluginFormat lv2;
            scan (lv2);
        }
        else
        {
            std::fprintf (stderr, "za_scan: unknown format '%s' (vst3 or lv2)\n", argv[wanted.indexOf (name) + 1]);
            return 2;
        }
    }
    return 0;
}
