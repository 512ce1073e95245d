// The pieces of za-deess that can be checked without running it: reading option values,
// gathering the frame figures, choosing bit depths, and the pending output file.
#include "deess/EssMap.h"
#include "deess/Failure.h"
#include "deess/FileNames.h"
#include "deess/FrameStats.h"
#include "deess/OutputFile.h"
#include "deess/ParameterOptions.h"
#include "deess/PendingFile.h"
#include "deess/Plot.h"
#include "kit/ui/FamilyLookAndFeel.h"
#include "processor/PluginProcessor.h"
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace
{
using namespace deess;

const ParameterOption& option (const std::vector<ParameterOption>& all, const std::string& id)
{
    return *std::find_if (all.begin(), all.end(), [&] (const auto& o) { return o.id == id; });
}

struct ValueCase
{
    const char* id;
    const char* text;
    std::optional<float> expected; // empty: refused
};

TEST (DeessOptionValues, ParseWholeNumbersInsideTheRangeAndTheHostsWordsInAnyCase)
{
    SoolAudioProcessor processor;
    const auto all = parameterOptions (processor);
    ASSERT_EQ (all.size(), 14u);

    const ValueCase cases[] = {
        {"threshold", "-6", -6.0f},
        {"threshold", "-14", -14.0f}, // the ends of the range are inside it
        {"threshold", "0", 0.0f},
        {"threshold", "-14.01", {}}, // just outside: refused, not clamped
        {"threshold", "0.5", {}},
        {"threshold", "-6dB", {}}, // the whole text must be the number
        {"threshold", " -6", {}},
        {"threshold", "", {}},
        {"threshold", "nan", {}},
        {"threshold", "-inf", {}},
        {"threshold", "0x1", {}},
        {"inGain", "+3", 3.0f},
        {"range", "1e1", 10.0f},
        {"width", "0.3", 0.3f}, // the float end of a range that starts at 0.3f
        {"lowFreq", "12000", 12000.0f},
        {"lowFreq", "12000.5", {}},
        {"mode", "Band", 0.0f},
        {"mode", "highs", 1.0f},
        {"mode", "HIGHS", 1.0f},
        {"mode", "1", {}},
        {"live", "On", 1.0f},
        {"live", "off", 0.0f},
        {"live", "yes", {}},
        {"live", "true", {}},
        // On a step, within a rounding error of one; between steps, refused rather than moved.
        {"lookahead", "12.8", 12.8f},
        {"lookahead", "0.1", 0.1f},
        {"lookahead", "0.04", {}},
        {"lookahead", "7.95", {}},
        {"width", "0.31", 0.31f},
        {"width", "1.99", 1.99f},
        {"width", "0.305", {}},
        {"lowFreq", "5000.5", {}},
        {"threshold", "-6.05", {}},
        {"threshold", "-6.1", -6.1f},
        {"range", "19.99", {}},
    };
    for (const auto& c : cases)
    {
        const auto parsed = parseValue (option (all, c.id), c.text);
        EXPECT_EQ (parsed.value.has_value(), c.expected.has_value()) << c.id << " '" << c.text << "': " << parsed.error;
        if (parsed.value && c.expected)
        {
            EXPECT_FLOAT_EQ (*parsed.value, *c.expected) << c.id << " '" << c.text << "'";
        }
        if (!parsed.value)
        {
            EXPECT_NE (parsed.error.find (c.text), std::string::npos) << parsed.error;
        }
    }
}

TEST (DeessOptionValues, ABetweenStepsValueNamesTheStepAndItsNeighbours)
{
    SoolAudioProcessor processor;
    const auto all = parameterOptions (processor);
    const struct
    {
        const char *id, *text, *step, *neighbours;
    } cases[] = {{"lookahead", "0.04", "steps of 0.1 ms", "0 and 0.1"},
                 {"width", "0.305", "steps of 0.01 oct", "0.3 and 0.31"},
                 {"lowFreq", "5000.5", "steps of 1 Hz", "5000 and 5001"},
                 {"threshold", "-6.05", "steps of 0.1 dB", "-6.1 and -6"}};
    for (const auto& c : cases)
    {
        const auto parsed = parseValue (option (all, c.id), c.text);
        EXPECT_FALSE (parsed.value.has_value()) << c.id << " " << c.text;
        for (const char* words : {c.text, c.step, c.neighbours})
            EXPECT_NE (parsed.error.find (words), std::string::npos) << parsed.error;
    }
}

TEST (DeessFileNames, NamesThatAreNotUtf8AreFoundAndShownByteForByte)
{
    const struct
    {
        std::string bytes;
        bool utf8;
        std::string shown;
    } cases[] = {
        {"voice.wav", true, "voice.wav"},
        {"st\xc3\xa9r\xc3\xa9o \xe2\x80\x93 \xf0\x9f\x8e\xa4.wav", true,
         "st\xc3\xa9r\xc3\xa9o \xe2\x80\x93 \xf0\x9f\x8e\xa4.wav"},
        {"bad\xff\xfename.wav", false, "bad\\xFF\\xFEname.wav"}, // Latin-1 or garbage
        {"caf\xe9.wav", false, "caf\\xE9.wav"},                  // a Latin-1 e-acute
        {"cut\xc3", false, "cut\\xC3"},                          // a sequence cut short
        {"\xc0\xaf", false, "\\xC0\\xAF"},                       // an overlong '/'
        {"\xed\xa0\x80", false, "\\xED\\xA0\\x80"},              // a surrogate
        {"\xf4\x90\x80\x80", false, "\\xF4\\x90\\x80\\x80"},     // past U+10FFFF
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (isUtf8 (c.bytes), c.utf8) << c.shown;
        EXPECT_EQ (printableName (c.bytes), c.shown);
    }
}

// The picture's text is set in the product's own typeface, built into the program, so that it
// looks the same on every machine: the title, drawn again here in that face, matches pixel for
// pixel.
TEST (DeessPlot, TextIsSetInTheFamilysTypeface)
{
    FileReport report;
    report.input = "/somewhere/Sibilant Speech.wav";
    report.sampleRate = 48000.0;
    report.samples = 48000;
    FrameStats stats (48000.0, plotColumns);
    const auto picture = drawPlot ({report, stats, 2000.0f, 20000.0f, 12.0f});

    // The title's row: the picture's margins (24 and 16 pixels), 26 pixels high, in ink on paper.
    const juce::Rectangle<int> title (24, 16, 1152, 26);
    juce::Image expected (juce::Image::RGB, picture.getWidth(), picture.getHeight(), true);
    {
        juce::Graphics g (expected);
        g.fillAll (juce::Colour (0xfff7f6f2));
        g.setColour (juce::Colour (0xff2b2b2b));
        g.setFont (familyFont (18.0f, false));
        g.drawText ("Sibilant Speech.wav", title.toFloat(), juce::Justification::centredLeft);
    }
    int inked = 0, differing = 0;
    for (int y = title.getY(); y < title.getBottom(); ++y)
        for (int x = title.getX(); x < title.getRight(); ++x)
        {
            inked += expected.getPixelAt (x, y) != juce::Colour (0xfff7f6f2) ? 1 : 0;
            differing += picture.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
        }
    EXPECT_GT (inked, 200);
    EXPECT_EQ (differing, 0);
}

TEST (DeessOptionValues, NumbersPrintWithoutTrailingZeros)
{
    EXPECT_EQ (formatNumber (-14.0), "-14");
    EXPECT_EQ (formatNumber (0.3f), "0.3");
    EXPECT_EQ (formatNumber (0.01), "0.01");
    EXPECT_EQ (formatNumber (12000.0), "12000");
    EXPECT_EQ (formatNumber (-0.0), "0");
}

// Frames of 1024 samples at 48 kHz with reductions worked out by hand.
TEST (DeessFrameStats, ReductionFiguresCountOnlyWhatIsHeard)
{
    FrameStats stats (48000.0, 4);
    const float reductions[] = {0.0f, 2.0f, 4.0f, 0.5f};
    for (int f = 0; f < 4; ++f)
    {
        FrameRow row;
        row.reductionDb = reductions[f];
        row.sibilant = f == 2;
        stats.add (row, f * 1024, 1024, nullptr, nullptr);
    }
    EXPECT_EQ (stats.frames(), 4);
    EXPECT_EQ (stats.sibilantFrames(), 1);
    EXPECT_FLOAT_EQ (stats.largestReductionDb(), 4.0f);
    // 0.5 dB is below the 1 dB that counts as reducing: two frames, averaging 3 dB.
    EXPECT_DOUBLE_EQ (stats.secondsReducing(), 2048.0 / 48000.0);
    EXPECT_FLOAT_EQ (stats.averageReductionDb(), 3.0f);
    EXPECT_EQ (stats.reductionColumns(), (std::vector<float>{0.0f, 2.0f, 4.0f, 0.5f}));
    EXPECT_EQ (stats.sibilantColumns(), (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ (stats.spectrum (false).frames, 0);
}

TEST (DeessFrameStats, SpectraAverageInPower)
{
    FrameStats stats (48000.0, 10);
    FrameStats::Spectrum a{}, b{}, out{};
    a.fill (-10.0f); // 0.1
    b.fill (-20.0f); // 0.01
    out.fill (-30.0f);
    FrameRow row;
    stats.add (row, 0, 1024, &a, &out);
    row.sibilant = true;
    stats.add (row, 1024, 1024, &b, &out);
    const auto all = stats.spectrum (false);
    EXPECT_EQ (all.frames, 2);
    EXPECT_NEAR (all.in[0], 10.0 * std::log10 (0.055), 1e-4);
    EXPECT_NEAR (all.out[55], -30.0, 1e-4);
    EXPECT_NEAR (stats.spectrum (true).in[10], -20.0, 1e-4);
}

// A row names its frame's first sample exactly, also before the file's start (the first frame
// begins a look-ahead early), and its time to the microsecond.
TEST (DeessEssMap, WritesAHeaderAndOneLinePerFrame)
{
    juce::MemoryOutputStream out;
    EssMapWriter writer (out, 96000.0);
    writer.write ({-1440 + 1024, 5398.7f, 9401.25f, 7124.0f, 6.456f, true}, 3.456);
    writer.write ({1 + 96000, 5000.0f, 9000.0f, 7000.0f, 0.0f, false}, -0.5);
    EXPECT_TRUE (writer.ok());
    EXPECT_EQ (out.toString(),
               "time_s,band_low_hz,band_high_hz,centre_hz,reduction_db,sibilant,start_sample,gain_db\n"
               "-0.004333,5398.7,9401.2,7124.0,6.46,1,-416,3.46\n"
               "1.000010,5000.0,9000.0,7000.0,0.00,0,96001,-0.50\n");
}

// The output keeps the input's sample format where its kind stores it, else the nearest one that
// loses nothing the input had (or as little as the kind allows).
TEST (DeessAudioFiles, SampleFormatIsKeptWhereTheKindStoresItElseTheNearest)
{
    using Kind = SampleFormat::Kind;
    const SampleFormat int8{Kind::integer, 8, {}}, int16{Kind::integer, 16, {}}, int24{Kind::integer, 24, {}},
        int32{Kind::integer, 32, {}}, float32{Kind::floating, 32, {}}, float64{Kind::floating, 64, {}},
        mp3{Kind::coded, 0, "MP3"};
    const auto& wav = *outputKindNamed ("wav");
    const auto& aiff = *outputKindNamed ("aiff");
    const auto& flac = *outputKindNamed ("flac");
    const auto& ogg = *outputKindNamed ("ogg");
    const struct
    {
        const OutputKind& kind;
        SampleFormat input;
        std::optional<SampleFormat> requested;
        SampleFormat expected;
    } cases[] = {
        {wav, int16, {}, int16},
        {wav, int32, {}, int32}, // integers stay integers
        {wav, float64, {}, float64},
        {wav, int8, {}, int8},
        {wav, mp3, {}, float32}, // decoded lossy audio is floating point, and may pass full scale
        {aiff, int32, {}, int32},
        {aiff, float32, {}, float32},
        {flac, int32, {}, int24},
        {flac, float32, {}, int24},
        {flac, mp3, {}, int24},
        {flac, int8, {}, int8},
        {flac, int24, int16, int16},
        {wav, float32, int32, int32},
        {ogg, int24, {}, SampleFormat{Kind::coded, 0, "Vorbis"}},
    };
    for (const auto& c : cases)
    {
        const auto chosen = chooseSampleFormat (c.kind, c.input, c.requested);
        EXPECT_TRUE (chosen == c.expected) << c.kind.name << " from " << c.input.text() << ": " << chosen.text();
    }
    EXPECT_EQ (outputKindFor (juce::File ("/tmp/x.MP3"))->name, "MP3");
    EXPECT_EQ (outputKindFor (juce::File ("/tmp/x.opus"))->name, "Opus");
    EXPECT_EQ (outputKindFor (juce::File ("/tmp/x.m4a")), nullptr);
    EXPECT_EQ (outputKindFor (juce::File ("/tmp/wav")), nullptr);
}

TEST (DeessAudioFiles, PendingFileAppearsOnlyWhenCommitted)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("pending");
    folder.createDirectory();
    const auto target = folder.getChildFile ("out.wav");
    target.replaceWithText ("old");
    {
        PendingFile pending (target);
        pending.openStream()->writeText ("half", false, false, nullptr);
        EXPECT_EQ (target.loadFileAsString(), "old");
    } // abandoned
    EXPECT_EQ (target.loadFileAsString(), "old");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);
    {
        PendingFile pending (target);
        pending.openStream()->writeText ("new", false, false, nullptr);
        pending.commit();
    }
    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);
    EXPECT_THROW (PendingFile (folder.getChildFile ("missing/out.wav")), Failure);
    folder.deleteRecursively();
}

// A temporary file a killed run left behind (its lock went with the process) is removed by the
// next run for the same target; one a live run holds, or one only just made, is not.
TEST (DeessAudioFiles, AbandonedTemporaryFilesAreRemovedAndHeldOnesKept)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("abandoned");
    folder.createDirectory();
    const auto target = folder.getChildFile ("out.wav");
    const auto abandoned = PendingFile::temporaryName (target, 3);
    const auto justMade = PendingFile::temporaryName (target, 4);
    const auto otherName = folder.getChildFile (PendingFile::temporaryName (target, 1).getFileName() + "x");
    const auto otherTarget = PendingFile::temporaryName (folder.getChildFile ("out.wav2"), 1);
    for (const auto& f : {abandoned, otherName, otherTarget})
        f.replaceWithText ("half a file");
    justMade.create();

    {
        PendingFile live (target);
        EXPECT_FALSE (abandoned.exists());
        EXPECT_EQ (live.temporary(), PendingFile::temporaryName (target, 1)); // the name is free again
        EXPECT_TRUE (justMade.exists());
        EXPECT_TRUE (otherName.exists());
        EXPECT_TRUE (otherTarget.exists());

        live.openStream()->writeText ("being written", false, false, nullptr);
        EXPECT_EQ (PendingFile::removeAbandoned (target), 0);
        EXPECT_TRUE (live.temporary().exists());
        PendingFile second (target);
        EXPECT_TRUE (live.temporary().exists());
        EXPECT_NE (second.temporary(), live.temporary());
    }
    EXPECT_FALSE (PendingFile::temporaryName (target, 1).exists());
    folder.deleteRecursively();
}

// Runs started at the same moment for the same target each get a temporary file of their own.
TEST (DeessAudioFiles, PendingFilesForOneTargetNeverShareATemporaryFile)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("pending-race");
    folder.createDirectory();
    const auto target = folder.getChildFile ("out.wav");
    constexpr int threads = 8, perThread = 40;
    std::vector<std::vector<std::unique_ptr<PendingFile>>> made (threads);
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back (
            [&, t]
            {
                while (!go.load())
                    std::this_thread::yield();
                for (int i = 0; i < perThread; ++i)
                    made[(size_t) t].push_back (std::make_unique<PendingFile> (target));
            });
    go = true;
    for (auto& thread : pool)
        thread.join();

    std::set<std::string> names;
    for (const auto& list : made)
        for (const auto& pending : list)
            names.insert (pending->temporary().getFullPathName().toStdString());
    EXPECT_EQ (names.size(), (size_t) (threads * perThread));
    made.clear();
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles), 0);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 0);
    folder.deleteRecursively();
}
} // namespace
