// za-deess as a user runs it: a separate process, real files in a folder, exit codes and messages.
#include "DeessRunner.h"
#include "processor/PluginProcessor.h"
#include "processor/SignalHelpers.h"
#include <csignal>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <numeric>
#include <regex>
#include <sys/stat.h>

namespace
{
using namespace za::test;

constexpr double rate48k = 48000.0;
// The synthetic voice's esses: 120 ms bursts every 500 ms from 300 ms on.
constexpr double burstFirst = 0.3, burstPeriod = 0.5, burstLength = 0.12;

// A voiced tone with bursts of 5-9 kHz noise: a crude "sa-sa-sa" whose esses are known.
juce::AudioBuffer<float> voiceWithEsses (double seconds, int channels, double rate = rate48k, int seed = 3)
{
    const int n = (int) (seconds * rate);
    auto ess = bandNoise (n, rate, 5000.0, 9000.0, 0.12f, seed);
    gateIntoBursts (ess, rate, burstFirst, burstPeriod, burstLength);
    const auto voice = mix (voicedTone (n, rate, 180.0, 0.25f), ess);
    std::vector<std::vector<float>> chans ((size_t) channels, voice);
    if (channels > 1)
        for (auto& v : chans[1])
            v *= 0.8f;
    return toBuffer (chans);
}

// A long recording made of one second of voiceWithEsses repeated: long enough for a run to be
// stopped or disturbed mid-way however fast the machine, and quick to make.
juce::AudioBuffer<float> longVoice (int seconds, int channels)
{
    const auto second = voiceWithEsses (1.0, channels);
    const int n = second.getNumSamples();
    juce::AudioBuffer<float> all (channels, seconds * n);
    for (int s = 0; s < seconds; ++s)
        for (int ch = 0; ch < channels; ++ch)
            all.copyFrom (ch, s * n, second, ch, 0, n);
    return all;
}

// Every sample of two buffers equal (bit-exact).
::testing::AssertionResult sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return ::testing::AssertionFailure() << "shapes differ: " << a.getNumChannels() << "x" << a.getNumSamples()
                                             << " vs " << b.getNumChannels() << "x" << b.getNumSamples();
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return ::testing::AssertionFailure() << "channel " << ch << " sample " << i << ": "
                                                     << a.getSample (ch, i) << " vs " << b.getSample (ch, i);
    return ::testing::AssertionSuccess();
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float d = 0.0f;
    for (int ch = 0; ch < std::min (a.getNumChannels(), b.getNumChannels()); ++ch)
        for (int i = 0; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
            d = std::max (d, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return d;
}

// The shift of `b` against `a` (within +-range samples) at which the two correlate best.
int bestLag (const std::vector<float>& a, const std::vector<float>& b, int range)
{
    int best = 0;
    double bestSum = -1e300;
    for (int lag = -range; lag <= range; ++lag)
    {
        double sum = 0.0;
        for (int i = range; i + range < (int) a.size(); ++i)
            sum += (double) a[(size_t) i] * b[(size_t) (i + lag)];
        if (sum > bestSum)
        {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}

int loudestIndex (const juce::AudioBuffer<float>& b)
{
    int best = -1;
    float peak = -1.0f;
    for (int i = 0; i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (0, i)) > peak)
        {
            peak = std::abs (b.getSample (0, i));
            best = i;
        }
    return best;
}

class DeessCommand : public ::testing::Test
{
protected:
    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const std::string& name) const { return folder.getChildFile (juce::String (name)); }

    CommandResult run (const std::vector<std::string>& args, const CommandSetup& setup = {}) const
    {
        auto result = runDeess (args, folder, setup);
        // The test build keeps JUCE's assertions and leak detector on.
        EXPECT_EQ (result.err.find ("JUCE Assertion"), std::string::npos) << result.err;
        EXPECT_EQ (result.err.find ("Leaked objects"), std::string::npos) << result.err;
        return result;
    }

    // Runs and expects success.
    CommandResult render (const std::vector<std::string>& args) const
    {
        auto result = run (args);
        EXPECT_EQ (result.exitCode, 0) << result.err;
        return result;
    }

    juce::File folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                            .getNonexistentChildFile ("deess-test", "", false);

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
};

// ---------------------------------------------------------------------------------------------
// Length and alignment

struct AlignmentCase
{
    const char* name;
    double rate;
    int channels, bits, length;
    const char* live;
    const char* lookaheadMs;
};

void PrintTo (const AlignmentCase& c, std::ostream* os) { *os << c.name; }

class DeessAlignment : public DeessCommand, public ::testing::WithParamInterface<AlignmentCase>
{
};

// The output has the input's length and lines up with it: with the reduction off (threshold
// 0 dB, "Band", where the processed signal is the delayed input itself) and when bypassed every
// sample comes back as it went in, and with the de-esser at work an impulse comes out at its own
// index.
TEST_P (DeessAlignment, OutputHasTheInputsLengthAndLinesUpWithIt)
{
    const auto& c = GetParam();
    juce::AudioBuffer<float> input (c.channels, c.length);
    juce::Random random (17);
    for (int ch = 0; ch < c.channels; ++ch)
        for (int i = 0; i < c.length; ++i)
            input.setSample (ch, i, 0.03f * (random.nextFloat() * 2.0f - 1.0f));
    const int impulseAt = c.length / 3;
    if (c.length > 0)
        for (int ch = 0; ch < c.channels; ++ch)
            input.setSample (ch, impulseAt, 0.9f);
    writeAudio (file ("in.wav"), input, c.rate, c.bits);
    const auto stored = readAudio (file ("in.wav")); // as quantised to the file's bits

    render ({"--threshold", "0", "--mode", "Band", "--live", c.live, "--lookahead", c.lookaheadMs, "in.wav", "-o",
             "neutral.wav"});
    const auto neutral = readAudio (file ("neutral.wav"));
    EXPECT_EQ (neutral.sampleRate, c.rate);
    EXPECT_EQ (neutral.bitDepth, c.bits);
    EXPECT_TRUE (sameSamples (neutral.samples, stored.samples));

    // Bypassed, the plug-in plays its input delayed by the latency it reports.
    render ({"--bypass", "on", "--live", c.live, "--lookahead", c.lookaheadMs, "in.wav", "-o", "bypassed.wav"});
    EXPECT_TRUE (sameSamples (readAudio (file ("bypassed.wav")).samples, stored.samples));

    render ({"--live", c.live, "--lookahead", c.lookaheadMs, "in.wav", "-o", "deessed.wav"});
    const auto deessed = readAudio (file ("deessed.wav"));
    ASSERT_EQ (deessed.samples.getNumSamples(), c.length);
    ASSERT_EQ (deessed.samples.getNumChannels(), c.channels);
    if (c.length > 0)
    {
        EXPECT_EQ (loudestIndex (deessed.samples), impulseAt);
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, DeessAlignment,
                          ::testing::Values (
                              // 8 ms at 48 kHz: 384 samples of look-ahead to skip and flush.
                              AlignmentCase{"stereo48kLookahead8ms", 48000.0, 2, 24, 100000, "Off", "8"},
                              AlignmentCase{"stereo48kLive", 48000.0, 2, 24, 100000, "on", "8"},
                              // 15 ms at 44.1 kHz: 662 samples; a length that is no multiple of the block.
                              AlignmentCase{"mono44k16bitLookahead15ms", 44100.0, 1, 16, 30011, "off", "15"},
                              AlignmentCase{"mono44k16bitLive", 44100.0, 1, 16, 30011, "ON", "15"},
                              // 12.8 ms at 80 kHz is exactly one block (1024 samples).
                              AlignmentCase{"latencyOfExactlyOneBlock", 80000.0, 2, 24, 5000, "off", "12.8"},
                              // 15 ms at 96 kHz is 1440 samples: more look-ahead than file.
                              AlignmentCase{"fileShorterThanTheLookahead", 96000.0, 2, 24, 700, "off", "15"},
                              AlignmentCase{"emptyFile", 48000.0, 1, 24, 0, "off", "8"}),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

// ---------------------------------------------------------------------------------------------
// Settings: options and saved states

constexpr const char* stateXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<STATE>
  <PARAM id="threshold" value="-8"/>
  <PARAM id="mode" value="0"/>
  <PARAM id="auto" value="0"/>
  <PARAM id="lowFreq" value="4500"/>
  <PARAM id="highFreq" value="9000"/>
  <PARAM id="range" value="15"/>
  <PARAM id="lookahead" value="5"/>
</STATE>
)";

const std::vector<std::string> sameAsOptions = {"--threshold", "-8",        "--mode",      "Band",       "--auto",
                                                "Off",         "--lowFreq", "4500",        "--highFreq", "9000",
                                                "--range",     "15",        "--lookahead", "5"};

// The block a host stores: "VC2!", the text's length (little-endian), the text, a zero byte.
juce::MemoryBlock envelope (const std::string& xml)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) xml.size());
    out.write (xml.data(), xml.size());
    out.writeByte (0);
    return block;
}

std::vector<std::string> concat (std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

TEST_F (DeessCommand, OptionsGiveTheSameOutputAsTheSameSettingsFromASavedState)
{
    writeAudio (file ("voice.wav"), voiceWithEsses (2.0, 2), rate48k, 24);
    file ("voice.xml").replaceWithText (stateXml);
    file ("voice.state").replaceWithData (envelope (stateXml).getData(), envelope (stateXml).getSize());

    render (concat (sameAsOptions, {"voice.wav", "-o", "options.wav"}));
    render ({"--state", "voice.xml", "voice.wav", "-o", "xml.wav"});
    render ({"--state", "voice.state", "voice.wav", "-o", "binary.wav"});
    render ({"voice.wav", "-o", "defaults.wav"});

    const auto byOptions = readAudio (file ("options.wav")).samples;
    EXPECT_TRUE (sameSamples (readAudio (file ("xml.wav")).samples, byOptions));
    EXPECT_TRUE (sameSamples (readAudio (file ("binary.wav")).samples, byOptions));
    // The settings did something: the defaults de-ess differently.
    EXPECT_GT (largestDifference (readAudio (file ("defaults.wav")).samples, byOptions), 1e-3f);
}

TEST_F (DeessCommand, AnOptionOverridesTheSavedState)
{
    writeAudio (file ("voice.wav"), voiceWithEsses (2.0, 1), rate48k, 24);
    file ("voice.xml").replaceWithText (stateXml);

    auto options = sameAsOptions;
    options[1] = "-2"; // threshold
    render (concat (options, {"voice.wav", "-o", "options.wav"}));
    render ({"--state", "voice.xml", "--threshold", "-2", "voice.wav", "-o", "overridden.wav"});
    EXPECT_TRUE (sameSamples (readAudio (file ("overridden.wav")).samples, readAudio (file ("options.wav")).samples));
}

// The factory presets by name, in any case: the same as their settings given as options, which
// options given beside a preset override, and named in the JSON report.
TEST_F (DeessCommand, APresetIsItsSettingsAndOptionsBesideItOverrideThem)
{
    writeAudio (file ("voice.wav"), voiceWithEsses (2.0, 2), rate48k, 24);
    render ({"--preset", "sTRONG", "voice.wav", "-o", "preset.wav"});
    render ({"--threshold", "-8", "--range", "18", "voice.wav", "-o", "options.wav"});
    render ({"voice.wav", "-o", "defaults.wav"});
    const auto byPreset = readAudio (file ("preset.wav")).samples;
    EXPECT_TRUE (sameSamples (readAudio (file ("options.wav")).samples, byPreset));
    EXPECT_GT (largestDifference (readAudio (file ("defaults.wav")).samples, byPreset), 1e-3f);

    // "Keep the Air" turns the threshold to -5 dB and the mode to Band; the range given beside it wins.
    const auto result = render ({"--json", "--preset", "keep the air", "--range", "4", "voice.wav", "-o", "air.wav"});
    const auto report = nlohmann::json::parse (result.out);
    EXPECT_EQ (report["preset"], "Keep the Air");
    EXPECT_EQ (report["settings"]["threshold"], -5.0);
    EXPECT_EQ (report["settings"]["mode"], "Band");
    EXPECT_EQ (report["settings"]["range"], 4.0);
    EXPECT_EQ (report["settings"]["lookahead"], 8.0);
    EXPECT_FALSE (render ({"--json", "voice.wav", "-o", "plain.wav"}).out.find ("\"preset\"") != std::string::npos);

    const auto text = render ({"--preset", "Live", "voice.wav", "-o", "live.wav"});
    EXPECT_NE (text.out.find ("settings: preset Live; live On"), std::string::npos) << text.out;
}

TEST_F (DeessCommand, ListsThePresetsWithWhatEachSets)
{
    const auto result = render ({"--list-presets"});
    juce::StringArray lines;
    lines.addLines (juce::String (result.out).trimEnd());
    const char* expected[] = {"Default", "Gentle", "Strong", "Bright Voice", "Keep the Air", "Live", "Podcast"};
    ASSERT_EQ (lines.size(), (int) std::size (expected)) << result.out;
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_TRUE (lines[i].startsWith (juce::String (expected[i]) + "  ")) << lines[i];
    EXPECT_TRUE (lines[0].endsWith ("the plug-in's defaults")) << lines[0];
    EXPECT_TRUE (lines[2].endsWith ("threshold -8 dB, range 18 dB")) << lines[2];
}

TEST_F (DeessCommand, AnUnknownPresetOrAPresetWithAStateIsRefused)
{
    writeAudio (file ("voice.wav"), voiceWithEsses (0.5, 1), rate48k, 24);
    file ("voice.xml").replaceWithText (stateXml);
    struct Case
    {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--preset", "Dark Voice", "voice.wav", "-o", "out.wav"},
         "--preset 'Dark Voice' is not a factory preset; they are: Default, Gentle, Strong, Bright Voice, Keep the "
         "Air, Live, Podcast"},
        {{"--preset", "", "voice.wav", "-o", "out.wav"}, "--preset '' is not a factory preset"},
        {{"--preset", "Gentle", "--state", "voice.xml", "voice.wav", "-o", "out.wav"},
         "--preset and --state each give every setting; use one of them"},
    };
    for (const auto& c : cases)
    {
        const auto result = run (c.args);
        EXPECT_EQ (result.exitCode, 2) << c.message;
        EXPECT_NE (result.err.find (c.message), std::string::npos) << result.err;
        EXPECT_FALSE (file ("out.wav").exists());
    }
}

// A saved state is played as a host plays it, even with its band upside down; the run says what
// the plug-in makes of it. With Auto on the manual edges are not in use and their order does not
// matter.
TEST_F (DeessCommand, AnUpsideDownBandFromAStateIsPlayedAsThePluginPlaysItWithAWarning)
{
    writeAudio (file ("voice.wav"), voiceWithEsses (2.0, 2), rate48k, 24);
    const auto inverted = juce::String (stateXml).replace ("\"4500\"", "\"11000\"").replace ("\"9000\"", "\"8000\"");
    file ("inverted.xml").replaceWithText (inverted);

    const auto result = render ({"--state", "inverted.xml", "voice.wav", "-o", "inverted.wav"});
    for (const char* words : {"warning", "inverted.xml", "lowFreq 11000 Hz", "highFreq 8000 Hz", "13750 Hz"})
        EXPECT_NE (result.err.find (words), std::string::npos) << words << " not in:\n" << result.err;
    // The settings line shows the band that plays.
    EXPECT_NE (result.out.find ("lowFreq 11000 Hz, highFreq 13750 Hz"), std::string::npos) << result.out;

    // The processor keeps the low edge and raises the high one to 1.25 times it: 11000 to 13750 Hz.
    auto options = sameAsOptions;
    options[7] = "11000"; // lowFreq
    options[9] = "13750"; // highFreq
    render (concat (options, {"voice.wav", "-o", "asPlayed.wav"}));
    EXPECT_TRUE (sameSamples (readAudio (file ("inverted.wav")).samples, readAudio (file ("asPlayed.wav")).samples));

}

// Options the render will not use are said to be so, on standard error and in the settings line,
// and the file is rendered as without them.
TEST_F (DeessCommand, OptionsTheRenderDoesNotUseAreSaidToBeUnused)
{
    writeAudio (file ("voice.wav"), voiceWithEsses (1.0, 1), rate48k, 24);
    struct Case
    {
        std::vector<std::string> options, withoutUnused, warnings;
        std::string line;
    };
    const Case cases[] = {
        // Auto finds the band: the manual edges, even upside down, do nothing.
        {{"--lowFreq", "9000", "--highFreq", "4000"},
         {},
         {"--lowFreq is not used with Auto on", "--highFreq is not used with Auto on"},
         "lowFreq 9000 Hz (not used), highFreq 4000 Hz (not used)"},
        // Edges set by hand: the width does nothing.
        {{"--auto", "off", "--width", "1.2"}, {"--auto", "off"}, {"--width is not used with Auto off"}, "width 1.2 oct (not used)"},
        // Nothing unused: no warning.
        {{"--auto", "off", "--lowFreq", "5500"}, {"--auto", "off", "--lowFreq", "5500"}, {}, "auto Off, lowFreq 5500 Hz"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        const auto result = render (concat (c.options, {"voice.wav", "-o", "with.wav"}));
        for (const auto& words : c.warnings)
            EXPECT_NE (result.err.find ("warning: " + words), std::string::npos) << words << " not in:\n" << result.err;
        if (c.warnings.empty())
        {
            EXPECT_EQ (result.err.find ("not used"), std::string::npos) << result.err;
            EXPECT_EQ (result.out.find ("not used"), std::string::npos) << result.out;
        }
        EXPECT_NE (result.out.find (c.line), std::string::npos) << result.out;
        render (concat (c.withoutUnused, {"voice.wav", "-o", "without.wav"}));
        EXPECT_TRUE (sameSamples (readAudio (file ("with.wav")).samples, readAudio (file ("without.wav")).samples));
    }
}

// A state is a few kilobytes. 100 MB (made sparse, so the test writes none of it) is refused
// before a byte of it is read: in no more memory than a state of a few bytes that is refused.
TEST_F (DeessCommand, AHugeStateIsRefusedUnread)
{
    writeAudio (file ("voice.wav"), voiceWithEsses (0.5, 1), rate48k, 16);
    file ("small.state").replaceWithText ("not a state");
    const int big = ::open (file ("big.state").getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE (big, 0);
    EXPECT_EQ (::ftruncate (big, 100 << 20), 0);
    ::close (big);
    ASSERT_EQ (file ("big.state").getSize(), 100 << 20);

    const auto small = run ({"--state", "small.state", "voice.wav", "-o", "out.wav"});
    const auto huge = run ({"--state", "big.state", "voice.wav", "-o", "out.wav"});
    EXPECT_EQ (small.exitCode, 2) << small.err;
    EXPECT_EQ (huge.exitCode, 2) << huge.err;
    for (const char* words : {"big.state", "104857600 bytes", "1024 KB"})
        EXPECT_NE (huge.err.find (words), std::string::npos) << words << " not in: " << huge.err;
    EXPECT_LT (huge.peakMemoryKb, small.peakMemoryKb + 4096);
}

// Text editors on some systems start a file with a byte order mark; it is no part of the XML.
// Values the plug-in plays otherwise than written are named, each with what it plays.
TEST_F (DeessCommand, AStateWithAByteOrderMarkIsReadAndChangedValuesAreNamed)
{
    writeAudio (file ("voice.wav"), voiceWithEsses (1.0, 1), rate48k, 24);
    file ("plain.xml").replaceWithText (stateXml);
    const std::string bom = "\xef\xbb\xbf" + std::string (stateXml);
    file ("bom.xml").replaceWithData (bom.data(), bom.size());
    const auto plain = render ({"--state", "plain.xml", "voice.wav", "-o", "plain.wav"});
    render ({"--state", "bom.xml", "voice.wav", "-o", "bom.wav"});
    EXPECT_TRUE (sameSamples (readAudio (file ("bom.wav")).samples, readAudio (file ("plain.wav")).samples));
    EXPECT_EQ (plain.err.find ("warning"), std::string::npos) << plain.err;

    const auto changed = juce::String (stateXml)
                             .replace ("\"-8\"", "\"-30\"")
                             .replace ("id=\"range\" value=\"15\"", "id=\"range\" value=\"50\"")
                             .replace ("id=\"lookahead\" value=\"5\"", "id=\"lookahead\" value=\"5.04\"");
    file ("changed.xml").replaceWithText (changed);
    const auto result = render ({"--state", "changed.xml", "voice.wav", "-o", "changed.wav"});
    for (const char* words : {"changed.xml", "threshold -30 is outside -14 to 0 dB; played as -14 dB",
                              "range 50 is outside 0 to 20 dB; played as 20 dB",
                              "lookahead 5.04 is between steps of 0.1 ms; played as 5 ms"})
        EXPECT_NE (result.err.find (words), std::string::npos) << words << " not in:\n" << result.err;
    auto options = sameAsOptions;
    options[1] = "-14"; // threshold
    options[11] = "20"; // range
    render (concat (options, {"voice.wav", "-o", "asPlayed.wav"}));
    EXPECT_TRUE (sameSamples (readAudio (file ("changed.wav")).samples, readAudio (file ("asPlayed.wav")).samples));
}

// Settings are reported as the parameter steps them: -3.1 dB, not the float's -3.099999.
TEST_F (DeessCommand, SettingsAreReportedAtTheirOwnResolution)
{
    writeAudio (file ("voice.wav"), voiceWithEsses (0.5, 1), rate48k, 16);
    const auto text = render ({"--threshold", "-3.1", "--width", "0.37", "voice.wav", "-o", "out.wav"});
    EXPECT_NE (text.out.find ("settings: threshold -3.1 dB, width 0.37 oct (the rest at defaults)"), std::string::npos)
        << text.out;
    const auto json = render ({"--json", "--threshold", "-3.1", "voice.wav", "-o", "out.wav"});
    EXPECT_EQ (nlohmann::json::parse (json.out)["settings"]["threshold"].get<double>(), -3.1);

    // Every one of the 14 given: none is left at its default.
    const auto all = render ({"--threshold", "-5",   "--lookahead", "4",    "--auto",    "off", "--width",   "1",
                              "--lowFreq",   "4000", "--highFreq",  "9000", "--range",   "10",  "--mode",    "band",
                              "--listen",    "on",   "--live",      "on",   "--inGain",  "1",   "--outGain", "-1",
                              "--gainMatch", "on",   "--bypass",    "on",   "voice.wav", "-o",  "out.wav"});
    const auto line = all.out.substr (0, all.out.find ('\n'));
    EXPECT_EQ (line.find ("defaults"), std::string::npos) << line;
    EXPECT_NE (line.find ("bypass On"), std::string::npos) << line;
}

// A protected result is replaced only when asked, and keeps its protection; any replaced file
// keeps its permissions.
TEST_F (DeessCommand, AReadOnlyOutputIsReplacedOnlyWithForceAndKeepsItsPermissions)
{
    writeAudio (file ("voice.wav"), voiceWithEsses (0.5, 1), rate48k, 16);
    file ("protected.wav").replaceWithText ("an earlier result");
    file ("shared.wav").replaceWithText ("an earlier result");
    ASSERT_EQ (::chmod (file ("protected.wav").getFullPathName().toRawUTF8(), 0444), 0);
    ASSERT_EQ (::chmod (file ("shared.wav").getFullPathName().toRawUTF8(), 0640), 0);
    const auto modeOf = [this] (const char* name)
    {
        struct stat info
        {
        };
        ::stat (file (name).getFullPathName().toRawUTF8(), &info);
        return info.st_mode & 07777;
    };

    EXPECT_EQ (run ({"voice.wav", "-o", "protected.wav"}).exitCode, 2);
    EXPECT_EQ (file ("protected.wav").loadFileAsString(), "an earlier result");
    render ({"--force", "voice.wav", "-o", "protected.wav"});
    EXPECT_EQ (readAudio (file ("protected.wav")).samples.getNumSamples(), 24000);
    EXPECT_EQ (modeOf ("protected.wav"), 0444u);

    render ({"voice.wav", "-o", "shared.wav"});
    EXPECT_EQ (readAudio (file ("shared.wav")).samples.getNumSamples(), 24000);
    EXPECT_EQ (modeOf ("shared.wav"), 0640u);
}

// ---------------------------------------------------------------------------------------------
// Bad input: one message naming the file or option, a non-zero exit, nothing left behind

struct BadInputCase
{
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> message; // each must appear in what the command says
};

void PrintTo (const BadInputCase& c, std::ostream* os) { *os << c.name; }

class DeessBadInput : public DeessCommand, public ::testing::WithParamInterface<BadInputCase>
{
};

TEST_P (DeessBadInput, IsRefusedWithAMessageAndLeavesNothingBehind)
{
    const auto& c = GetParam();
    writeAudio (file ("voice.wav"), voiceWithEsses (1.0, 2), rate48k, 24);
    writeAudio (file ("voice2.wav"), voiceWithEsses (1.0, 1), rate48k, 16);
    juce::AudioBuffer<float> three (3, 4800);
    three.clear();
    writeAudio (file ("three.wav"), three, rate48k, 24);
    file ("notes.txt").replaceWithText ("not audio\n");
    file ("broken.wav").replaceWithText ("RIFF\x10\0\0\0WAVEfmt garbage");
    file ("sub").createDirectory();
    // An earlier result that a failed run must not destroy.
    writeAudio (file ("existing.wav"), voiceWithEsses (0.5, 2), rate48k, 24);
    // Saved states, one under a name an output might take.
    file ("settings.xml").replaceWithText (stateXml);
    file ("settings.wav").replaceWithText (stateXml);
    // A result someone protected, and a FIFO that nobody writes (reading it would wait forever).
    writeAudio (file ("protected.wav"), voiceWithEsses (0.5, 1), rate48k, 16);
    ASSERT_TRUE (file ("protected.wav").setReadOnly (true));
    ASSERT_EQ (::mkfifo (file ("pipe.state").getFullPathName().toRawUTF8(), 0600), 0);
    // A header that gives 65535 channels (its count is 16 bits wide, read by some as 32).
    {
        juce::MemoryBlock many;
        file ("voice2.wav").loadFileAsData (many);
        auto* bytes = static_cast<unsigned char*> (many.getData());
        const std::string fmt = "fmt ";
        const auto format = std::search (bytes, bytes + many.getSize(), fmt.begin(), fmt.end()) - bytes;
        ASSERT_LT (format + 12, (std::ptrdiff_t) many.getSize());
        bytes[format + 10] = bytes[format + 11] = 0xff; // the fmt chunk's channel count
        file ("many.wav").replaceWithData (many.getData(), many.getSize());
    }
    ASSERT_EQ (readAudio (file ("three.wav")).samples.getNumChannels(), 3);

    const auto before = listing (folder);
    const auto result = run (c.args);
    EXPECT_EQ (result.exitCode, c.exitCode) << result.err;
    for (const auto& words : c.message)
        EXPECT_NE (result.err.find (words), std::string::npos) << "'" << words << "' not in: " << result.err;
    EXPECT_EQ (result.out.find ("->"), std::string::npos) << "reported as rendered:\n" << result.out;
    EXPECT_EQ (listing (folder), before);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, DeessBadInput,
    ::testing::Values (
        BadInputCase{"missingInput", {"nothere.wav", "-o", "existing.wav"}, 1, {"nothere.wav", "no such file"}},
        BadInputCase{"folderAsInput", {"sub", "-o", "out.wav"}, 1, {"sub", "folder"}},
        BadInputCase{"unknownFormat", {"notes.txt", "-o", "out.wav"}, 1, {"notes.txt", "not an audio file"}},
        BadInputCase{"brokenWav", {"broken.wav", "-o", "existing.wav"}, 1, {"broken.wav", "not an audio file"}},
        BadInputCase{"deviceAsInput", {"/dev/zero", "-o", "out.wav"}, 1, {"/dev/zero", "device"}},
        BadInputCase{"threeChannels", {"three.wav", "-o", "out.wav"}, 1, {"three.wav", "3 channels", "mono or stereo"}},
        BadInputCase{
            "manyChannels", {"many.wav", "-o", "out.wav"}, 1, {"many.wav", "65535 channels", "mono or stereo"}},
        BadInputCase{"unknownOption", {"--thresold", "-6", "voice.wav", "-o", "out.wav"}, 2, {"--thresold"}},
        BadInputCase{
            "notANumber", {"--range", "ten", "voice.wav", "-o", "out.wav"}, 2, {"--range", "'ten'", "not a number"}},
        BadInputCase{
            "numberWithJunk", {"--threshold", "-6dB", "voice.wav", "-o", "out.wav"}, 2, {"--threshold", "-6dB"}},
        BadInputCase{"outOfRange",
                     {"--lowFreq", "20000", "voice.wav", "-o", "out.wav"},
                     2,
                     {"--lowFreq", "20000", "2000 to 12000 Hz"}},
        BadInputCase{"justBelowRange",
                     {"--threshold", "-14.01", "voice.wav", "-o", "out.wav"},
                     2,
                     {"--threshold", "-14 to 0 dB"}},
        BadInputCase{
            "notAWord", {"--mode", "loud", "voice.wav", "-o", "out.wav"}, 2, {"--mode", "'loud'", "Band", "Highs"}},
        BadInputCase{"switchAsNumber", {"--live", "1", "voice.wav", "-o", "out.wav"}, 2, {"--live", "Off", "On"}},
        BadInputCase{"givenTwice", {"--range", "6", "--range", "8", "voice.wav", "-o", "out.wav"}, 2, {"--range"}},
        BadInputCase{"outputIsTheInput", {"voice.wav", "-o", "voice.wav"}, 2, {"voice.wav", "is an input"}},
        BadInputCase{
            "outputIsTheInputByAnotherPath", {"voice.wav", "-o", "sub/../voice.wav"}, 2, {"voice.wav", "is an input"}},
        BadInputCase{"essMapOverTheInput",
                     {"voice.wav", "-o", "out.wav", "--ess-map", "voice.wav"},
                     2,
                     {"voice.wav", "is an input"}},
        BadInputCase{"missingOutputFolder", {"voice.wav", "-o", "nowhere/out.wav"}, 2, {"nowhere", "does not exist"}},
        BadInputCase{"outputFolderIsAFile", {"voice.wav", "-o", "notes.txt/out.wav"}, 2, {"notes.txt"}},
        BadInputCase{"unwritableKind", {"voice.wav", "-o", "out.m4a"}, 2, {"out.m4a", ".wav", ".mp3"}},
        BadInputCase{"severalInputsIntoAFile", {"voice.wav", "voice2.wav", "-o", "out.wav"}, 2, {"out.wav", "folder"}},
        BadInputCase{"twoInputsOneOutput", {"voice.wav", "sub/../voice.wav", "-o", "sub"}, 2, {"written twice"}},
        BadInputCase{
            "stateNotAState", {"--state", "notes.txt", "voice.wav", "-o", "out.wav"}, 2, {"notes.txt", "state"}},
        BadInputCase{"stateMissing", {"--state", "nothere.state", "voice.wav", "-o", "out.wav"}, 2, {"nothere.state"}},
        BadInputCase{"outputOverTheState",
                     {"--state", "settings.wav", "voice.wav", "-o", "settings.wav"},
                     2,
                     {"settings.wav", "is an input"}},
        BadInputCase{"essMapOverTheState",
                     {"--state", "settings.xml", "voice.wav", "-o", "out.wav", "--ess-map", "settings.xml"},
                     2,
                     {"settings.xml", "is an input"}},
        BadInputCase{"plotOverTheStateByAnotherPath",
                     {"--state", "settings.xml", "voice.wav", "-o", "out.wav", "--plot", "sub/../settings.xml"},
                     2,
                     {"settings.xml", "is an input"}},
        // Between two steps: the parameter would move it, so it is refused rather than changed.
        BadInputCase{"betweenSteps",
                     {"--lookahead", "0.04", "voice.wav", "-o", "out.wav"},
                     2,
                     {"--lookahead", "0.04", "steps of 0.1 ms", "0 and 0.1"}},
        BadInputCase{"betweenStepsOfAWidth",
                     {"--width", "0.305", "voice.wav", "-o", "out.wav"},
                     2,
                     {"--width", "0.305", "steps of 0.01 oct", "0.3 and 0.31"}},
        // A manual band upside down: the processor would quietly play another band.
        BadInputCase{"invertedBand",
                     {"--auto", "off", "--lowFreq", "12000", "--highFreq", "9000", "voice.wav", "-o", "out.wav"},
                     2,
                     {"--lowFreq 12000 Hz", "--highFreq 9000 Hz", "Auto off"}},
        BadInputCase{"bandOfNoWidth",
                     {"--auto", "off", "--lowFreq", "7000", "--highFreq", "7000", "voice.wav", "-o", "out.wav"},
                     2,
                     {"--lowFreq 7000 Hz", "not below"}},
        // The state's band runs 4500 to 9000 Hz with Auto off: an edge given here turns it over.
        BadInputCase{"bandInvertedAgainstTheState",
                     {"--state", "settings.xml", "--lowFreq", "9500", "voice.wav", "-o", "out.wav"},
                     2,
                     {"--lowFreq 9500 Hz", "--highFreq 9000 Hz"}},
        BadInputCase{"bitsTheFormatLacks", {"--bits", "32", "voice.wav", "-o", "out.flac"}, 2, {"32", "FLAC"}},
        BadInputCase{"bitsForALossyKind", {"--bits", "24", "voice.wav", "-o", "out.mp3"}, 2, {"MP3", "no bit depth"}},
        BadInputCase{"bitsWithAFraction",
                     {"--bits", "16.0", "voice.wav", "-o", "out.wav"},
                     2,
                     {"--bits 16.0", "8, 16, 24 or 32", "32f"}},
        BadInputCase{"noJobs", {"--jobs", "0", "voice.wav", "-o", "out.wav"}, 2, {"--jobs 0", "1 to 256"}},
        BadInputCase{"jobsWithAFraction",
                     {"--jobs", "1.5", "voice.wav", "-o", "out.wav"},
                     2,
                     {"--jobs 1.5", "whole number", "1 to 256"}},
        BadInputCase{"noOutput", {"voice.wav"}, 2, {"--output"}},
        BadInputCase{"unknownDeliveryTarget",
                     {"--deliver", "radio", "voice.wav", "-o", "out.wav"},
                     2,
                     {"--deliver 'radio'", "podcast, broadcast or audiobook"}},
        BadInputCase{"loudnessAboveFullScale",
                     {"--loudness", "3", "voice.wav", "-o", "out.wav"},
                     2,
                     {"--loudness 3", "-70 to 0 LUFS"}},
        BadInputCase{"loudnessThatIsNoNumber",
                     {"--loudness", "-16LUFS", "voice.wav", "-o", "out.wav"},
                     2,
                     {"--loudness -16LUFS", "-70 to 0 LUFS"}},
        BadInputCase{"truePeakOutOfRange",
                     {"--true-peak", "-31", "voice.wav", "-o", "out.wav"},
                     2,
                     {"--true-peak -31", "-30 to 0 dBTP"}},
        BadInputCase{"albumWithoutATarget",
                     {"--loudness-mode", "album", "voice.wav", "-o", "out.wav"},
                     2,
                     {"--loudness-mode", "--deliver, --loudness or --true-peak"}},
        BadInputCase{"unknownLoudnessMode",
                     {"--loudness", "-16", "--loudness-mode", "season", "voice.wav", "-o", "out.wav"},
                     2,
                     {"--loudness-mode season", "file or album"}},
        BadInputCase{"strictWithoutANamedTarget",
                     {"--loudness", "-16", "--strict-delivery", "voice.wav", "-o", "out.wav"},
                     2,
                     {"--strict-delivery needs --deliver"}},
        BadInputCase{"emptyOutput", {"voice.wav", "-o", ""}, 2, {"-o"}},
        BadInputCase{"emptyEssMap", {"voice.wav", "-o", "out.wav", "--ess-map", ""}, 2, {"--ess-map", "names no file"}},
        BadInputCase{"emptyPlot", {"voice.wav", "-o", "out.wav", "--plot", ""}, 2, {"--plot", "names no file"}},
        BadInputCase{"emptyState", {"--state", "", "voice.wav", "-o", "out.wav"}, 2, {"--state", "names no file"}},
        BadInputCase{"plotThatIsNoPng", {"voice.wav", "-o", "out.wav", "--plot", "x.jpg"}, 2, {"x.jpg", ".png"}},
        // A file whose name starts with '-' is read as an option; the message says what to do.
        BadInputCase{"inputStartingWithADash", {"-dash.wav", "-o", "out.wav"}, 2, {"'-dash.wav'", "after --"}},
        BadInputCase{"stateIsAFolder", {"--state", "sub", "voice.wav", "-o", "out.wav"}, 2, {"sub", "is a folder"}},
        BadInputCase{
            "stateIsADevice", {"--state", "/dev/zero", "voice.wav", "-o", "out.wav"}, 2, {"/dev/zero", "device"}},
        BadInputCase{"stateIsEndlessRandom",
                     {"--state", "/dev/urandom", "voice.wav", "-o", "out.wav"},
                     2,
                     {"/dev/urandom", "device"}},
        BadInputCase{
            "stateIsAFifo", {"--state", "pipe.state", "voice.wav", "-o", "out.wav"}, 2, {"pipe.state", "FIFO"}},
        BadInputCase{
            "readOnlyOutput", {"voice.wav", "-o", "protected.wav"}, 2, {"protected.wav", "read-only", "--force"}},
        BadInputCase{"readOnlyEssMap",
                     {"voice.wav", "-o", "out.wav", "--ess-map", "protected.wav"},
                     2,
                     {"protected.wav", "read-only"}}),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

// The audio, the result that matters most, is renamed into place last: when the ess map cannot
// take its place (here a folder appears under its name while the file is being rendered), the
// run fails and the earlier audio is still there, with no temporary file left beside it.
TEST_F (DeessCommand, AnEssMapThatCannotTakeItsPlaceKeepsTheOldAudio)
{
    // Two minutes: long enough to place the folder while the render runs, however fast the machine.
    writeAudio (file ("long.wav"), longVoice (120, 1), rate48k, 16);
    file ("out.wav").replaceWithText ("an earlier result");
    ASSERT_TRUE (file ("extras").createDirectory());

    RunningCommand command ({"long.wav", "-o", "out.wav", "--ess-map", "extras/long.csv"}, folder);
    // Once the ess map's temporary file exists, its target has been checked: now it becomes a folder.
    const auto started = juce::Time::getMillisecondCounter();
    while (listing (file ("extras")).empty() && juce::Time::getMillisecondCounter() - started < 60000)
        juce::Thread::sleep (1);
    ASSERT_TRUE (file ("extras/long.csv").createDirectory());
    const auto result = command.finish();

    EXPECT_EQ (result.exitCode, 1) << result.err;
    EXPECT_NE (result.err.find ("long.csv"), std::string::npos) << result.err;
    EXPECT_EQ (file ("out.wav").loadFileAsString(), "an earlier result");
    std::vector<std::string> names;
    for (const auto& entry : listing (folder))
        names.push_back (entry.substr (0, entry.find (' ')));
    EXPECT_EQ (names, (std::vector<std::string>{"extras", "long.wav", "out.wav"}));
    EXPECT_EQ (listing (file ("extras")).size(), 1u);
}

// A file name that is not UTF-8 (an old Latin-1 archive, say) cannot be held by JUCE's paths:
// it is refused by its own bytes, shown escaped, before anything is read or written.
TEST_F (DeessCommand, ANameThatIsNotUtf8IsRefusedAndShownByteForByte)
{
    writeAudio (file ("voice.wav"), voiceWithEsses (0.5, 1), rate48k, 16);
    const std::string latin1 = "caf\xe9.wav";
    ASSERT_TRUE (file ("voice.wav").copyFileTo (file ("copy.wav")));
    ASSERT_EQ (::rename (file ("copy.wav").getFullPathName().toRawUTF8(),
                         (folder.getFullPathName().toStdString() + "/" + latin1).c_str()),
               0);
    const auto before = listing (folder);

    const struct
    {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{latin1, "-o", "out.wav"}, "input 'caf\\xE9.wav'"},
        {{"voice.wav", "-o", "out\xff.wav"}, "-o 'out\\xFF.wav'"},
        {{"voice.wav", "-o", "out.wav", "--ess-map", "map\xc3.csv"}, "--ess-map 'map\\xC3.csv'"},
        {{"--json", "voice.wav", latin1, "-o", "."}, "input 'caf\\xE9.wav'"},
    };
    for (const auto& c : cases)
    {
        const auto result = run (c.args);
        EXPECT_EQ (result.exitCode, 2) << result.err;
        EXPECT_NE (result.err.find (c.message), std::string::npos) << result.err;
        EXPECT_NE (result.err.find ("not valid UTF-8"), std::string::npos) << result.err;
        EXPECT_EQ (result.out.find ("->"), std::string::npos) << result.out;
        EXPECT_EQ (listing (folder), before);
    }
}

// A run stopped by a signal removes what it was writing and keeps what was there before.
TEST_F (DeessCommand, InterruptedRunLeavesNothingBehindAndKeepsTheOldOutput)
{
    // A minute of audio: long enough to be stopped mid-way however fast the machine.
    const auto minute = longVoice (60, 2);
    writeAudio (file ("long.wav"), minute, rate48k, 16);
    writeAudio (file ("out.wav"), voiceWithEsses (1.0, 2), rate48k, 16);
    const auto before = listing (folder);

    RunningCommand command ({"long.wav", "-o", "out.wav", "--ess-map", "out.csv"}, folder);
    // Wait until the render has started writing (its hidden temporary file exists), then stop it.
    const auto started = juce::Time::getMillisecondCounter();
    while (listing (folder).size() == before.size() && juce::Time::getMillisecondCounter() - started < 60000)
        juce::Thread::sleep (1);
    ::kill (command.processId(), SIGTERM);
    const auto result = command.finish();

    EXPECT_EQ (result.exitCode, 130) << result.err;
    EXPECT_NE (result.err.find ("interrupted"), std::string::npos) << result.err;
    EXPECT_EQ (listing (folder), before);
}

// A measure-only run writes no audio and reports what a render to floating point reports: the
// same figures, the same ess map and plot.
TEST_F (DeessCommand, AnalyzeReportsWhatARenderReportsAndWritesNoAudio)
{
    writeAudio (file ("voice.wav"), voiceWithEsses (2.0, 2), rate48k, 24);
    file ("measured").createDirectory();
    file ("rendered").createDirectory();
    const auto measured =
        render ({"--analyze", "--json", "voice.wav", "--ess-map", "measured/map.csv", "--plot", "measured/plot.png"});
    const auto rendered = render ({"--json", "voice.wav", "-o", "rendered/out.wav", "--bits", "32f", "--ess-map",
                                   "rendered/map.csv", "--plot", "rendered/plot.png"});
    EXPECT_EQ (file ("measured").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);

    auto figures = [] (const std::string& out)
    {
        auto report = nlohmann::json::parse (out)["files"][0];
        for (const char* differs : {"output", "sampleFormat", "bitDepth", "essMap", "plot", "renderSeconds"})
            report.erase (differs);
        return report;
    };
    EXPECT_EQ (nlohmann::json::parse (measured.out)["files"][0]["output"], nullptr);
    EXPECT_EQ (figures (measured.out), figures (rendered.out));
    EXPECT_EQ (file ("measured/map.csv").loadFileAsString(), file ("rendered/map.csv").loadFileAsString());
    EXPECT_EQ (file ("measured/plot.png").loadFileAsString(), file ("rendered/plot.png").loadFileAsString());

    // Asking for audio options beside it is a mistake; leaving out both it and -o too.
    for (const auto& args : std::vector<std::vector<std::string>>{{"--analyze", "voice.wav", "-o", "x.wav"},
                                                                  {"--analyze", "--bits", "16", "voice.wav"},
                                                                  {"voice.wav"}})
    {
        const auto refused = run (args);
        EXPECT_EQ (refused.exitCode, 2) << refused.err;
        EXPECT_NE (refused.err.find ("--"), std::string::npos) << refused.err;
    }
}

// One stop signal ends a run that waits for a FIFO nobody writes to, whichever signal it is.
TEST_F (DeessCommand, OneSignalEndsARunWaitingForAFifoWithNoWriter)
{
    ASSERT_EQ (::mkfifo (file ("live.wav").getFullPathName().toRawUTF8(), 0600), 0);
    const auto before = listing (folder);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
    {
        SCOPED_TRACE ("signal " + std::to_string (signal));
        CommandSetup setup;
        setup.timeLimitSeconds = 20;
        RunningCommand command ({"live.wav", "-o", "out.wav"}, folder, setup);
        juce::Thread::sleep (300);
        ::kill (command.processId(), signal);
        const auto result = command.finish();
        EXPECT_EQ (result.exitCode, 130) << result.err;
        EXPECT_NE (result.err.find ("interrupted"), std::string::npos) << result.err;
        EXPECT_EQ (listing (folder), before);
    }
}

// A run killed outright (SIGKILL: no handler runs) cannot remove its temporary file. The next run
// for the same target finds it by its name, sees that nobody holds it any more, and removes it.
TEST_F (DeessCommand, ATemporaryFileLeftByAKilledRunIsRemovedByTheNext)
{
    writeAudio (file ("long.wav"), longVoice (60, 2), rate48k, 16);
    writeAudio (file ("short.wav"), voiceWithEsses (0.5, 1), rate48k, 16);

    // Killed mid-render, once its temporary file holds some audio. (One killed in the moment
    // between making its file and locking it leaves an empty file, which a later run removes once
    // it is ten seconds old: until then it may be a live run's.)
    RunningCommand command ({"long.wav", "-o", "out.wav"}, folder);
    const auto temporary = file (".out.wav.za-deess-partial");
    const auto started = juce::Time::getMillisecondCounter();
    while (temporary.getSize() < 100000 && juce::Time::getMillisecondCounter() - started < 60000)
        juce::Thread::sleep (1);
    ::kill (command.processId(), SIGKILL);
    EXPECT_EQ (command.finish().exitCode, 128 + SIGKILL);
    std::vector<std::string> names;
    for (const auto& entry : listing (folder))
        names.push_back (entry.substr (0, entry.find (' ')));
    EXPECT_EQ (names, (std::vector<std::string>{".out.wav.za-deess-partial", "long.wav", "short.wav"}));

    render ({"short.wav", "-o", "out.wav"});
    names.clear();
    for (const auto& entry : listing (folder))
        names.push_back (entry.substr (0, entry.find (' ')));
    EXPECT_EQ (names, (std::vector<std::string>{"long.wav", "out.wav", "short.wav"}));
}

// A second stop signal while the first is being handled ends the program at once; what it was
// writing still goes.
TEST_F (DeessCommand, SecondSignalEndsAtOnceAndLeavesNothingBehind)
{
    const auto minute = longVoice (60, 2);
    writeAudio (file ("long.wav"), minute, rate48k, 16);
    writeAudio (file ("long2.wav"), minute, rate48k, 16);
    file ("out").createDirectory();
    const auto before = listing (folder);
    const auto outBefore = listing (file ("out"));

    RunningCommand command ({"--jobs", "2", "long.wav", "long2.wav", "-o", "out", "--plot", "out"}, folder);
    const auto started = juce::Time::getMillisecondCounter();
    while (listing (file ("out")).size() < outBefore.size() + 2 &&
           juce::Time::getMillisecondCounter() - started < 60000)
        juce::Thread::sleep (1);
    ::kill (command.processId(), SIGTERM);
    juce::Thread::sleep (1);
    ::kill (command.processId(), SIGTERM);
    const auto result = command.finish();

    EXPECT_EQ (result.exitCode, 130) << result.err;
    EXPECT_EQ (listing (file ("out")), outBefore) << result.err;
    EXPECT_EQ (listing (folder).size(), before.size());
}

// `za-deess ... | head -1`: the reader goes away after the first line. The files being written
// are removed, the batch stops, and the run says it was interrupted.
TEST_F (DeessCommand, ClosedOutputStopsTheBatchAndLeavesNoPartialFiles)
{
    const auto minute = longVoice (60, 2);
    writeAudio (file ("short.wav"), voiceWithEsses (3.0, 2), rate48k, 16);
    writeAudio (file ("long.wav"), minute, rate48k, 16);
    writeAudio (file ("long2.wav"), minute, rate48k, 16);
    file ("out").createDirectory();

    CommandSetup setup;
    setup.outputToPipe = true;
    RunningCommand command ({"--jobs", "2", "short.wav", "long.wav", "long2.wav", "-o", "out"}, folder, setup);
    EXPECT_EQ (command.readLine().rfind ("settings:", 0), 0u);
    command.closeOutput();
    const auto result = command.finish();

    EXPECT_EQ (result.exitCode, 130) << result.err;
    EXPECT_NE (result.err.find ("output"), std::string::npos) << result.err;
    // The first file was complete before its report could not be printed; nothing else is there.
    std::vector<std::string> names;
    for (const auto& entry : listing (file ("out")))
        names.push_back (entry.substr (0, entry.find (' ')));
    EXPECT_EQ (names, std::vector<std::string> ({"short.wav"}));
}

// A disk that fills up while a file is written, here a limit on the size of any file the command
// writes: every write, the last buffered one and the header or stream info written when the
// file is closed included, is checked. The run fails and every earlier result stays as it was.
struct CutShortCase
{
    const char* name;
    double seconds;
    int channels, bits;
    std::vector<std::string> outputs; // -o first, then --ess-map and --plot if given
};

void PrintTo (const CutShortCase& c, std::ostream* os) { *os << c.name; }

class DeessCutShort : public DeessCommand, public ::testing::WithParamInterface<CutShortCase>
{
};

TEST_P (DeessCutShort, FailsAndKeepsTheOldFiles)
{
    const auto& c = GetParam();
    writeAudio (file ("voice.wav"), voiceWithEsses (c.seconds, c.channels), rate48k, c.bits);
    const auto arguments = [&c] (const std::string& prefix)
    {
        std::vector<std::string> args{"voice.wav", "-o", prefix + c.outputs[0]};
        for (size_t i = 1; i < c.outputs.size(); ++i)
        {
            const bool isPlot = juce::String (c.outputs[i]).endsWith (".png");
            args.insert (args.end(), {isPlot ? "--plot" : "--ess-map", prefix + c.outputs[i]});
        }
        return args;
    };

    // A complete run tells how large the largest file becomes.
    file ("complete").createDirectory();
    render (arguments ("complete/"));
    juce::int64 largest = 0;
    for (const auto& name : c.outputs)
        largest = std::max (largest, file ("complete/" + name).getSize());
    ASSERT_GT (largest, 1000);

    // Earlier results under the same names.
    for (const auto& name : c.outputs)
        file (name).replaceWithText ("an earlier result");
    const auto before = listing (folder);

    CommandSetup setup;
    setup.fileSizeLimit = (rlim_t) largest - 100; // only the end of the largest file is refused
    const auto result = run (arguments (""), setup);
    EXPECT_EQ (result.exitCode, 1) << result.err;
    EXPECT_NE (result.err.find ("write error"), std::string::npos) << result.err;
    EXPECT_EQ (result.out.find ("->"), std::string::npos) << "reported as rendered:\n" << result.out;
    EXPECT_EQ (listing (folder), before);
    for (const auto& name : c.outputs)
        EXPECT_EQ (file (name).loadFileAsString(), "an earlier result") << name;
}

INSTANTIATE_TEST_SUITE_P (Cases, DeessCutShort,
                          ::testing::Values (CutShortCase{"wav", 2.0, 2, 24, {"out.wav", "out.csv"}},
                                             CutShortCase{"flac", 2.0, 2, 24, {"out.flac", "out.csv"}},
                                             CutShortCase{"aiff", 2.0, 1, 16, {"out.aiff"}},
                                             // A short file: the picture is the largest of the three.
                                             CutShortCase{"plot", 0.1, 1, 16, {"out.wav", "out.csv", "out.png"}}),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

// ---------------------------------------------------------------------------------------------
// Report, ess map, picture

TEST_F (DeessCommand, JsonReportParsesAndMeasuresWhatWentInAndOut)
{
    // A 1 kHz sine at -20 dBFS in both channels reads -20.0 LUFS (BS.1770 calibrates a 0 dBFS
    // 1 kHz sine in one channel to -3.01 LUFS; two channels add 3.01 dB) and -20.0 dBTP.
    // Nothing in it is an ess, so the de-esser must leave its loudness alone.
    const int n = (int) (3.0 * rate48k);
    const auto tone = sine (n, rate48k, 1000.0, 0.1f);
    writeAudio (file ("sine.wav"), toBuffer ({tone, tone}), rate48k, 24);
    writeAudio (file ("voice.wav"), voiceWithEsses (3.0, 2), rate48k, 24);
    file ("out").createDirectory();

    const auto result = render ({"--json", "--jobs", "2", "sine.wav", "voice.wav", "-o", "out"});
    const auto report = nlohmann::json::parse (result.out); // throws (and fails) if it is not JSON
    ASSERT_EQ (report["files"].size(), 2u);
    const auto& sineReport = report["files"][0];
    const auto& voiceReport = report["files"][1];
    EXPECT_EQ (sineReport["input"], file ("sine.wav").getFullPathName().toStdString());
    EXPECT_EQ (voiceReport["input"], file ("voice.wav").getFullPathName().toStdString());
    EXPECT_EQ (sineReport["output"], file ("out/sine.wav").getFullPathName().toStdString());
    EXPECT_TRUE (sineReport["ok"].get<bool>());
    EXPECT_EQ (sineReport["samples"], n);
    EXPECT_DOUBLE_EQ (sineReport["seconds"].get<double>(), 3.0);

    EXPECT_NEAR (sineReport["loudness"]["input"]["integratedLufs"].get<double>(), -20.0, 0.1);
    EXPECT_NEAR (sineReport["loudness"]["input"]["truePeakDbtp"].get<double>(), -20.0, 0.1);
    EXPECT_NEAR (sineReport["loudness"]["output"]["integratedLufs"].get<double>(), -20.0, 0.1);
    EXPECT_EQ (sineReport["sibilantFrames"], 0);
    EXPECT_LT (sineReport["reduction"]["largestDb"].get<double>(), 1.0);

    EXPECT_GT (voiceReport["sibilantFrames"].get<int>(), 0);
    EXPECT_GT (voiceReport["reduction"]["largestDb"].get<double>(), 3.0);
    EXPECT_GT (voiceReport["reduction"]["secondsReducing"].get<double>(), 0.0);
    EXPECT_LT (voiceReport["reduction"]["secondsReducing"].get<double>(), 3.0);
    EXPECT_TRUE (voiceReport["band"]["auto"].get<bool>());
    EXPECT_LT (voiceReport["loudness"]["output"]["integratedLufs"].get<double>(),
               voiceReport["loudness"]["input"]["integratedLufs"].get<double>());

    // The settings in force, every parameter by id.
    SoolAudioProcessor processor;
    for (auto* p : processor.getParameters())
        EXPECT_TRUE (report["settings"].contains (
            dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID().toStdString()));
    EXPECT_EQ (report["settings"]["mode"], "Highs");
    EXPECT_EQ (report["settings"]["threshold"], -4.0);
}

// The ess map speaks of the input: a row's time is where its stretch lies in the file (the
// look-ahead taken out, as it is from the audio), and the rows cover the whole file, frame by
// frame, however long the look-ahead. 15 ms is the longest: 662 samples at 44.1 kHz, and at
// 96 kHz 1440, more than one frame.
struct EssMapCase
{
    const char* name;
    double rate;
    const char* lookaheadMs;
    int latency; // worked out: the look-ahead in samples, rounded half to even
};

void PrintTo (const EssMapCase& c, std::ostream* os) { *os << c.name; }

class DeessEssMap : public DeessCommand, public ::testing::WithParamInterface<EssMapCase>
{
};

TEST_P (DeessEssMap, HasARowPerFrameOverTheWholeFileAtInputTimesAndMarksTheEsses)
{
    const auto& c = GetParam();
    const double seconds = 4.0;
    const int n = (int) (seconds * c.rate);
    writeAudio (file ("voice.wav"), voiceWithEsses (seconds, 2, c.rate), c.rate, 24);
    render ({"--lookahead", c.lookaheadMs, "voice.wav", "-o", "out.wav", "--ess-map", "voice.csv"});

    juce::StringArray lines;
    lines.addLines (file ("voice.csv").loadFileAsString());
    lines.removeEmptyStrings();
    ASSERT_GT (lines.size(), 1);
    EXPECT_EQ (lines[0], "time_s,band_low_hz,band_high_hz,centre_hz,reduction_db,sibilant,start_sample,gain_db");

    // The analysis sees the processed stream in frames of 1024 samples; that stream runs `latency`
    // samples behind the file. Frame k holds file samples k * 1024 - latency up to 1024 further,
    // and each frame holding any of the file's samples has its row, named by where the frame
    // starts in the file (before the file's start for the first), to the sample.
    constexpr int hop = 1024;
    const int firstFrame = c.latency / hop;
    const int lastFrame = (n - 1 + c.latency) / hop;
    ASSERT_EQ (lines.size() - 1, lastFrame - firstFrame + 1);

    std::vector<double> burstRows, quietRows;
    int sibilantRows = 0;
    std::vector<bool> burstHeard ((size_t) (seconds / burstPeriod) + 1, false);
    for (int frame = firstFrame; frame <= lastFrame; ++frame)
    {
        const auto& line = lines[frame - firstFrame + 1];
        juce::StringArray cells;
        cells.addTokens (line, ",", "");
        ASSERT_EQ (cells.size(), 8) << line;
        EXPECT_EQ (cells[7], "0.00") << "a gain without a delivery: " << line;
        const int start = frame * hop - c.latency;
        EXPECT_EQ (cells[6].getIntValue(), start) << line;
        EXPECT_NEAR (cells[0].getDoubleValue(), start / c.rate, 0.5e-6) << line;
        // Microseconds name the sample: the time rounds back to the index.
        EXPECT_EQ (std::lround (cells[0].getDoubleValue() * c.rate), start) << line;
        const int first = std::max (0, start), last = std::min (n - 1, (frame + 1) * hop - c.latency - 1);
        EXPECT_LT (cells[1].getFloatValue(), cells[2].getFloatValue());
        const double reduction = cells[4].getDoubleValue();
        const bool sibilant = cells[5] == "1";

        // Where the frame lies against the bursts: the analysis window spans a frame either side.
        bool touches = false, inside = true;
        for (int i = std::max (0, first - hop); i <= std::min (n - 1, last + hop); ++i)
            touches = touches || inBurst (i, c.rate, burstFirst, burstPeriod, burstLength);
        for (int i = first; i <= last; ++i)
            inside = inside && inBurst (i, c.rate, burstFirst, burstPeriod, burstLength);
        if (sibilant)
        {
            ++sibilantRows;
            EXPECT_TRUE (touches) << "frame at " << first / c.rate << " s is marked sibilant away from any ess";
            const double t = std::max (0.0, (first / c.rate - burstFirst) / burstPeriod);
            burstHeard[(size_t) std::lround (t)] = true;
        }
        if (inside)
            burstRows.push_back (reduction);
        else if (!touches)
            quietRows.push_back (reduction);
    }
    EXPECT_GT (sibilantRows, 0);

    // The look-ahead's point: the reduction starts that much before the ess in the file (the
    // detector hears the ess as it enters, the audio comes out `latency` samples later). So the
    // first row that reduces is the one holding burst start - latency, give or take the
    // detector's few milliseconds of rise; a map in the processed stream's time would show it
    // `latency` samples later.
    for (double burst = burstFirst; burst + burstLength < seconds; burst += burstPeriod)
    {
        const double expected = burst - c.latency / c.rate;
        double firstReducing = -1.0;
        for (int r = 1; r < lines.size() && firstReducing < 0.0; ++r)
        {
            juce::StringArray cells;
            cells.addTokens (lines[r], ",", "");
            if (cells[0].getDoubleValue() > expected - 0.05 && cells[4].getDoubleValue() >= 1.0)
                firstReducing = cells[0].getDoubleValue();
        }
        EXPECT_GT (firstReducing, expected - hop / c.rate - 0.001) << "ess at " << burst << " s";
        EXPECT_LE (firstReducing, expected + 0.003) << "ess at " << burst << " s";
    }

    for (size_t b = 0; b + 1 < burstHeard.size(); ++b)
        EXPECT_TRUE (burstHeard[b]) << "ess " << b << " has no sibilant frame";

    const auto mean = [] (const std::vector<double>& v)
    { return std::accumulate (v.begin(), v.end(), 0.0) / (double) v.size(); };
    ASSERT_FALSE (burstRows.empty());
    ASSERT_FALSE (quietRows.empty());
    EXPECT_GT (mean (burstRows), mean (quietRows) + 3.0);
}

INSTANTIATE_TEST_SUITE_P (Cases, DeessEssMap,
                          ::testing::Values (EssMapCase{"rate48kLookahead8ms", rate48k, "8", 384},
                                             EssMapCase{"rate44kLongestLookahead", 44100.0, "15", 662},
                                             EssMapCase{"rate96kLongestLookahead", 96000.0, "15", 1440}),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST_F (DeessCommand, PlotIsAPictureOfTheFile)
{
    writeAudio (file ("voice.wav"), voiceWithEsses (3.0, 2), rate48k, 24);
    render ({"voice.wav", "-o", "out.wav", "--plot", "voice.png"});

    const auto image = juce::ImageFileFormat::loadFrom (file ("voice.png"));
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1200);
    EXPECT_EQ (image.getHeight(), 760);

    // The reduction bars are drawn in one colour; the esses give some.
    int reductionPixels = 0;
    for (int y = image.getHeight() / 2; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            reductionPixels += image.getPixelAt (x, y).getARGB() == 0xffd2691e ? 1 : 0;
    EXPECT_GT (reductionPixels, 500);

    const juce::File snapshots (ZA_SNAPSHOT_DIR);
    snapshots.createDirectory();
    file ("voice.png").copyFileTo (snapshots.getChildFile ("za-deess-plot.png"));
}

// ---------------------------------------------------------------------------------------------
// Formats, files and jobs

TEST_F (DeessCommand, WritesEveryOutputFormatWithTheInputsShape)
{
    writeAudio (file ("voice.wav"), voiceWithEsses (2.0, 2), rate48k, 24);
    render ({"voice.wav", "-o", "out.wav"});
    const auto wav = readAudio (file ("out.wav"));
    ASSERT_EQ (wav.bitDepth, 24);

    for (const char* name : {"out.flac", "out.aiff"})
    {
        render ({"voice.wav", "-o", name});
        const auto lossless = readAudio (file (name));
        EXPECT_EQ (lossless.bitDepth, 24) << name;
        EXPECT_TRUE (sameSamples (lossless.samples, wav.samples)) << name;
    }

    render ({"voice.wav", "-o", "out.ogg"});
    const auto ogg = readAudio (file ("out.ogg"));
    EXPECT_EQ (ogg.sampleRate, rate48k);
    ASSERT_EQ (ogg.samples.getNumChannels(), 2);
    ASSERT_EQ (ogg.samples.getNumSamples(), wav.samples.getNumSamples());
    // Lossy, but the same signal in the same place: the two line up best with no shift at all.
    EXPECT_EQ (bestLag (channel (ogg, 0), channel (wav, 0), 64), 0);

    // Bit depth: kept, or as asked.
    writeAudio (file ("voice16.wav"), voiceWithEsses (1.0, 1), 44100.0, 16);
    render ({"voice16.wav", "-o", "kept.wav"});
    render ({"--bits", "24", "voice16.wav", "-o", "deeper.flac"});
    EXPECT_EQ (readAudio (file ("kept.wav")).bitDepth, 16);
    EXPECT_EQ (readAudio (file ("kept.wav")).sampleRate, 44100.0);
    EXPECT_EQ (readAudio (file ("deeper.flac")).bitDepth, 24);
}

TEST_F (DeessCommand, ReadsMp3)
{
    // One second of 1 kHz at -12 dBFS, 44.1 kHz mono, made by LAME (tests/fixtures/tools/make-mp3-fixture.sh).
    const auto mp3 = juce::File (ZA_FIXTURES_DIR).getChildFile ("tools/tone-1k.mp3");
    ASSERT_TRUE (mp3.existsAsFile());
    mp3.copyFileTo (file ("tone.mp3"));
    render ({"tone.mp3", "-o", "tone.wav"});
    const auto out = readAudio (file ("tone.wav"));
    EXPECT_EQ (out.sampleRate, 44100.0);
    ASSERT_EQ (out.samples.getNumChannels(), 1);
    // The second that was encoded: LAME's header gives its delay and padding, which are removed.
    EXPECT_EQ (out.samples.getNumSamples(), 44100);
    // The tone itself passes: -12 dBFS peak is -15 dB mean square.
    const auto x = channel (out, 0);
    EXPECT_NEAR (bandLevelDb (x, 11025, 22050, 44100.0, 900.0, 1100.0), -15.0f, 0.5f);
}

TEST_F (DeessCommand, ParallelJobsRenderEachFileAsAloneAndReportInInputOrder)
{
    const std::vector<std::string> names{"a.wav", "b.wav", "c.wav"};
    writeAudio (file ("a.wav"), voiceWithEsses (2.0, 2, rate48k, 1), rate48k, 24);
    writeAudio (file ("b.wav"), voiceWithEsses (1.0, 1, 44100.0, 2), 44100.0, 16);
    writeAudio (file ("c.wav"), voiceWithEsses (3.0, 2, rate48k, 3), rate48k, 24);
    for (const char* dir : {"together", "oneAtATime", "alone"})
        file (dir).createDirectory();

    const auto together = render (concat ({"--json", "--jobs", "3"}, concat (names, {"-o", "together"})));
    render (concat ({"--jobs", "1"}, concat (names, {"-o", "oneAtATime"})));
    for (const auto& name : names)
        render ({name, "-o", "alone/" + name});

    const auto report = nlohmann::json::parse (together.out);
    ASSERT_EQ (report["files"].size(), names.size());
    for (size_t i = 0; i < names.size(); ++i)
    {
        EXPECT_EQ (report["files"][i]["input"], file (names[i]).getFullPathName().toStdString());
        const auto alone = readAudio (file ("alone/" + names[i])).samples;
        EXPECT_TRUE (sameSamples (readAudio (file ("together/" + names[i])).samples, alone)) << names[i];
        EXPECT_TRUE (sameSamples (readAudio (file ("oneAtATime/" + names[i])).samples, alone)) << names[i];
    }
}

TEST_F (DeessCommand, TextReportNamesTheFilesAndTheirFigures)
{
    writeAudio (file ("voice.wav"), voiceWithEsses (2.0, 2), rate48k, 24);
    const auto result = render ({"--threshold", "-6", "voice.wav", "-o", "out.wav", "--ess-map", "map.csv"});
    for (const char* words :
         {"threshold -6 dB", "voice.wav", "out.wav", "map.csv", "largest", "sibilant frames", "LUFS", "dBTP"})
        EXPECT_NE (result.out.find (words), std::string::npos) << words << " not in:\n" << result.out;
}

// --help lists every parameter with the range, default and unit the plug-in itself has.
TEST_F (DeessCommand, HelpListsEveryParameterWithItsRangeAndDefault)
{
    const auto result = render ({"--help"});
    juce::StringArray lines;
    lines.addLines (result.out);

    // It fits a terminal of 80 columns and ends its last line.
    ASSERT_FALSE (result.out.empty());
    EXPECT_EQ (result.out.back(), '\n');
    for (const auto& line : lines)
        EXPECT_LE (line.length(), 80) << line;
    // A description carried on to further lines, indented past the options' names, is read as
    // one line with the option's own.
    for (int i = lines.size() - 1; i > 0; --i)
        if (lines[i].startsWith ("                    ") && lines[i].trim().isNotEmpty())
        {
            lines.set (i - 1, lines[i - 1] + " " + lines[i].trim());
            lines.remove (i);
        }

    SoolAudioProcessor processor;
    for (auto* p : processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
        const auto id = "--" + parameter->getParameterID();
        const auto line = std::find_if (lines.begin(), lines.end(),
                                        [&] (const juce::String& l) { return l.trim().startsWith (id + " "); });
        ASSERT_NE (line, lines.end()) << id << " is not in --help";
        const auto& range = parameter->getNormalisableRange();
        const float defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());
        const auto text = line->toStdString();
        if (parameter->isBoolean() || dynamic_cast<juce::AudioParameterChoice*> (parameter) != nullptr)
        {
            EXPECT_NE (text.find ("default " + parameter->getText (parameter->getDefaultValue(), 100).toStdString()),
                       std::string::npos)
                << text;
            for (int i = (int) range.start; i <= (int) range.end; ++i)
                EXPECT_NE (text.find (parameter->getText (parameter->convertTo0to1 ((float) i), 100).toStdString()),
                           std::string::npos)
                    << text;
            continue;
        }
        std::smatch m;
        ASSERT_TRUE (std::regex_search (
            text, m,
            std::regex (R"((-?[0-9.]+) to (-?[0-9.]+) (\S+) in steps of ([0-9.]+), default (-?[0-9.]+) (\S+))")))
            << text;
        EXPECT_FLOAT_EQ (std::stof (m[1]), range.start) << text;
        EXPECT_FLOAT_EQ (std::stof (m[2]), range.end) << text;
        EXPECT_EQ (m[3], parameter->getLabel().toStdString()) << text;
        EXPECT_FLOAT_EQ (std::stof (m[4]), range.interval) << text;
        EXPECT_FLOAT_EQ (std::stof (m[5]), defaultValue) << text;
    }
}
} // namespace
