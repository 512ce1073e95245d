// za-deess bringing its outputs to a loudness target and checking them against a platform's rules.
// The expected levels are worked out by hand from the test signals (ITU-R BS.1770 calibrates a
// 997 Hz sine at 0 dBFS in one channel to -3.01 LUFS; in two channels it reads 0 LUFS), or come
// from another meter: ffmpeg's for the demo voice, libebur128 read directly for the files written.
#include "DeessRunner.h"
#include "deess/Delivery.h"
#include "processor/SignalHelpers.h"
#include <ebur128.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{
using namespace za::test;
using deess::DeliveryTarget;
using deess::Level;

constexpr double rate = 48000.0;

double dbOf (double amplitude) { return 20.0 * std::log10 (amplitude); }
float amplitudeOf (double db) { return (float) std::pow (10.0, db / 20.0); }

// A 997 Hz sine in both channels at `db` dBFS peak: its loudness is `db` LUFS.
juce::AudioBuffer<float> stereoSine (double seconds, double db)
{
    const auto tone = sine ((int) (seconds * rate), rate, 997.0, amplitudeOf (db));
    return toBuffer ({tone, tone});
}

// A file's integrated loudness and true peak as libebur128 measures them on its own (its own
// 4x oversampling true-peak meter, not the one za-deess uses).
struct Measured
{
    double lufs = 0.0, truePeakDb = -1000.0;
};
Measured measure (const juce::File& file)
{
    const auto audio = readAudio (file);
    const int channels = audio.samples.getNumChannels();
    Measured m;
    auto* state = ebur128_init ((unsigned) channels, (unsigned long) audio.sampleRate,
                                EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    std::vector<float> frames ((size_t) (audio.samples.getNumSamples() * channels));
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < audio.samples.getNumSamples(); ++i)
            frames[(size_t) (i * channels + ch)] = audio.samples.getSample (ch, i);
    ebur128_add_frames_float (state, frames.data(), (size_t) audio.samples.getNumSamples());
    ebur128_loudness_global (state, &m.lufs);
    for (int ch = 0; ch < channels; ++ch)
    {
        double peak = 0.0;
        ebur128_true_peak (state, (unsigned) ch, &peak);
        m.truePeakDb = std::max (m.truePeakDb, dbOf (peak));
    }
    ebur128_destroy (&state);
    return m;
}

double rmsDbOf (const juce::AudioBuffer<float>& b)
{
    double sum = 0.0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            sum += (double) b.getSample (ch, i) * b.getSample (ch, i);
    return 10.0 * std::log10 (sum / ((double) b.getNumChannels() * b.getNumSamples()));
}

class DeessDelivery : public DeessFolderTest
{
protected:
    nlohmann::json runJson (std::vector<std::string> args, int expectedExit = 0)
    {
        args.insert (args.begin(), "--json");
        const auto result = run (args);
        EXPECT_EQ (result.exitCode, expectedExit) << result.err;
        return nlohmann::json::parse (result.out);
    }
};

// ---------------------------------------------------------------------------------------------
// The gain and the rules, on their own

TEST (DeliveryGain, ReachesTheLevelUnlessTheCeilingHoldsItBack)
{
    struct Case
    {
        const char* name;
        DeliveryTarget target;
        Level deessed;
        double gain;
        bool reached;
        double shortDb;
    };
    const auto loudness = [] (std::optional<double> level, std::optional<double> ceiling)
    { return DeliveryTarget{"", DeliveryTarget::Aim::loudness, level, ceiling, false}; };
    // The ceiling is held with a margin for the difference between true-peak meters.
    const double m = deess::truePeakMargin;
    const Case cases[] = {
        {"plenty of room", loudness (-16.0, -1.0), {-26.0, -12.0}, 10.0, true, 0.0},
        {"turned down", loudness (-23.0, -1.0), {-14.0, -0.5}, -9.0, true, 0.0},
        {"ceiling holds it", loudness (-16.0, -1.0), {-26.0, -5.0}, 4.0 - m, false, 6.0 + m},
        {"no ceiling", loudness (-16.0, std::nullopt), {-26.0, -5.0}, 10.0, true, 0.0},
        {"ceiling only, above it", loudness (std::nullopt, -1.0), {-14.0, 0.5}, -1.5 - m, true, 0.0},
        {"ceiling only, below it", loudness (std::nullopt, -1.0), {-14.0, -3.0}, 0.0, true, 0.0},
        {"by RMS", {"", DeliveryTarget::Aim::rms, -20.0, -3.0, false}, {-30.0, -20.0, -26.0}, 6.0, true, 0.0},
    };
    for (const auto& c : cases)
    {
        const auto plan = deess::planGain (c.target, c.deessed);
        EXPECT_NEAR (plan.gainDb, c.gain, 1.0e-9) << c.name;
        EXPECT_EQ (plan.reached, c.reached) << c.name;
        EXPECT_NEAR (plan.shortDb, c.shortDb, 1.0e-9) << c.name;
    }
    // Silence has no loudness to bring anywhere.
    const auto silent = deess::planGain (*deess::namedTarget ("podcast"), Level{});
    EXPECT_TRUE (silent.silent);
    EXPECT_FALSE (silent.reached);
    EXPECT_EQ (silent.gainDb, 0.0);
}

// The platforms' published limits, at their edges; a level or ceiling given beside a name moves
// the podcast and broadcast checks with it, never the audiobook platform's own rules.
TEST (DeliveryRules, AreThePlatformsPublishedLimits)
{
    struct Case
    {
        DeliveryTarget target;
        Level delivered;
        std::vector<bool> passes; // rule by rule
    };
    const auto named = [] (const char* name) { return *deess::namedTarget (name); };
    auto podcastAt14 = named ("podcast");
    podcastAt14.level = -14.0;
    podcastAt14.ceilingDbtp = -2.0;
    auto audiobookByLoudness = named ("audiobook");
    audiobookByLoudness.aim = DeliveryTarget::Aim::loudness;
    audiobookByLoudness.level = -18.0;
    const Case cases[] = {
        {named ("podcast"), {-15.0, -1.0}, {true, true}},
        {named ("podcast"), {-14.9, -0.9}, {false, false}},
        {named ("podcast"), {-17.0, -20.0}, {true, true}},
        {named ("podcast"), {std::nullopt, std::nullopt}, {false, true}},
        {podcastAt14, {-14.9, -1.9}, {true, false}},
        {podcastAt14, {-16.0, -2.0}, {false, true}},
        {named ("broadcast"), {-22.5, -1.0}, {true, true}},
        {named ("broadcast"), {-23.6, -1.0}, {false, true}},
        {named ("audiobook"), {-20.0, -4.0, -18.0, -3.0, -60.0}, {true, true, true}},
        {named ("audiobook"), {-20.0, -2.0, -23.1, -2.9, -59.9}, {false, false, false}},
        {named ("audiobook"), {-20.0, -4.0, -20.0, -6.0, std::nullopt}, {true, true, true}},
        {audiobookByLoudness, {-18.0, -4.0, -17.0, -6.0, -70.0}, {false, true, true}},
    };
    for (const auto& c : cases)
    {
        const auto checks = deess::checkRules (c.target, c.delivered);
        ASSERT_EQ (checks.size(), c.passes.size()) << c.target.name;
        for (size_t i = 0; i < checks.size(); ++i)
            EXPECT_EQ (checks[i].pass, c.passes[i]) << c.target.name << " " << checks[i].rule << " at "
                                                    << checks[i].value.value_or (0.0);
    }
    EXPECT_TRUE (deess::checkRules (DeliveryTarget{}, {}).empty());
}

// ---------------------------------------------------------------------------------------------
// The command

// With the de-esser bypassed the output is the input through the gain alone: a sine at -30 dBFS
// (-30 LUFS) is brought to -16 LUFS by +14 dB, sample for sample.
TEST_F (DeessDelivery, ASineIsBroughtToTheLoudnessWorkedOutByHand)
{
    const auto in = stereoSine (4.0, -30.0);
    writeAudio (file ("sine.wav"), in, rate, 24);
    const auto report = runJson ({"--bypass", "on", "--loudness", "-16", "--true-peak", "-1", "--bits", "32f",
                                  "sine.wav", "-o", "out.wav", "--ess-map", "map.csv"});
    const auto& delivery = report["files"][0]["delivery"];
    EXPECT_NEAR (delivery["gainDb"].get<double>(), 14.0, 0.05);
    EXPECT_TRUE (delivery["reached"].get<bool>());
    EXPECT_TRUE (delivery["applied"].get<bool>());
    EXPECT_NEAR (report["files"][0]["loudness"]["output"]["integratedLufs"].get<double>(), -16.0, 0.05);

    const auto out = readAudio (file ("out.wav"));
    ASSERT_EQ (out.samples.getNumSamples(), in.getNumSamples());
    const auto factor = std::pow (10.0, delivery["gainDb"].get<double>() / 20.0);
    const auto inFile = readAudio (file ("sine.wav"));
    for (int i = 0; i < in.getNumSamples(); i += 97)
        ASSERT_NEAR (out.samples.getSample (1, i), inFile.samples.getSample (1, i) * factor, 2.0e-4) << i;
    const auto m = measure (file ("out.wav"));
    EXPECT_NEAR (m.lufs, -16.0, 0.1);

    // The ess map carries the gain on every row.
    juce::StringArray lines;
    lines.addLines (file ("map.csv").loadFileAsString());
    lines.removeEmptyStrings();
    ASSERT_GT (lines.size(), 2);
    EXPECT_TRUE (lines[0].endsWith (",gain_db"));
    EXPECT_NEAR (lines[1].fromLastOccurrenceOf (",", false, false).getDoubleValue(), 14.0, 0.05);
}

// The ceiling wins over the level: +25 dB would be needed, the true peak allows +18 (less the margin
// kept for other meters), and the report says the target was missed by the rest. libebur128's own
// true-peak meter finds the output under the ceiling.
TEST_F (DeessDelivery, ACeilingThatHoldsTheGainBackIsReportedAndNeverCrossed)
{
    writeAudio (file ("sine.wav"), stereoSine (4.0, -30.0), rate, 24);
    const auto report =
        runJson ({"--bypass", "on", "--loudness", "-5", "--true-peak", "-12", "sine.wav", "-o", "out.wav"});
    const auto& delivery = report["files"][0]["delivery"];
    EXPECT_FALSE (delivery["reached"].get<bool>());
    EXPECT_NEAR (delivery["gainDb"].get<double>(), 18.0 - deess::truePeakMargin, 0.01);
    EXPECT_NEAR (delivery["shortDb"].get<double>(), 7.0 + deess::truePeakMargin, 0.01);
    const auto m = measure (file ("out.wav"));
    EXPECT_LE (m.truePeakDb, -12.0);
    EXPECT_NEAR (m.lufs, -12.0 - deess::truePeakMargin, 0.1);

    const auto text = run ({"--bypass", "on", "--loudness", "-5", "--true-peak", "-12", "sine.wav", "-o", "out2.wav"});
    EXPECT_NE (text.out.find ("held by the ceiling"), std::string::npos) << text.out;
    EXPECT_NE (text.out.find ("dB short of -5.0 LUFS"), std::string::npos) << text.out;
}

// Two files 6 dB apart, as one album: one gain for both, so that they stay 6 dB apart, chosen so
// that the two measured together are at the target. Two equally long sines, each above the gates,
// measure together as the mean of their powers.
TEST_F (DeessDelivery, AnAlbumGetsOneGainAndKeepsTheFilesLevelsApart)
{
    ASSERT_TRUE (file ("in").createDirectory() && file ("out").createDirectory());
    writeAudio (file ("in/quiet.wav"), stereoSine (4.0, -30.0), rate, 24);
    writeAudio (file ("in/loud.wav"), stereoSine (4.0, -24.0), rate, 24);
    const double together = 10.0 * std::log10 ((std::pow (10.0, -3.0) + std::pow (10.0, -2.4)) / 2.0);
    const double gain = -16.0 - together;

    const auto report = runJson ({"--bypass", "on", "--loudness", "-16", "--true-peak", "-1", "--loudness-mode",
                                  "album", "--bits", "32f", "in/quiet.wav", "in/loud.wav", "-o", "out"});
    EXPECT_NEAR (report["delivery"]["album"]["integratedLufs"].get<double>(), together, 0.05);
    EXPECT_NEAR (report["delivery"]["album"]["gainDb"].get<double>(), gain, 0.05);
    for (const auto& f : report["files"])
        EXPECT_NEAR (f["delivery"]["gainDb"].get<double>(), gain, 0.05);

    const auto quiet = readAudio (file ("out/quiet.wav"));
    const auto loud = readAudio (file ("out/loud.wav"));
    EXPECT_NEAR (rmsDbOf (loud.samples) - rmsDbOf (quiet.samples), 6.0, 0.01);
    EXPECT_NEAR (measure (file ("out/quiet.wav")).lufs, -30.0 + gain, 0.1);
    EXPECT_NEAR (measure (file ("out/loud.wav")).lufs, -24.0 + gain, 0.1);

    // The same files one by one: each reaches the level by itself.
    runJson ({"--bypass", "on", "--loudness", "-16", "in/quiet.wav", "in/loud.wav", "-o", "out"});
    EXPECT_NEAR (measure (file ("out/quiet.wav")).lufs, -16.0, 0.1);
    EXPECT_NEAR (measure (file ("out/loud.wav")).lufs, -16.0, 0.1);
}

// The demo voice, whose loudness ffmpeg's ebur128 filter measures at -15.64 LUFS with a true peak
// of -0.98 dBTP, delivered for broadcast: EBU R128's -23 LUFS, as libebur128 reads the file.
TEST_F (DeessDelivery, TheDemoVoiceMeetsEbuR128)
{
    const juce::File demo (ZA_DEMO_VOICE);
    ASSERT_TRUE (demo.existsAsFile());
    const auto report = runJson ({"--deliver", "broadcast", demo.getFullPathName().toStdString(), "-o", "out.wav"});
    const auto& f = report["files"][0];
    EXPECT_NEAR (f["loudness"]["input"]["integratedLufs"].get<double>(), -15.64, 0.1);
    EXPECT_NEAR (f["loudness"]["input"]["truePeakDbtp"].get<double>(), -0.98, 0.1);
    EXPECT_TRUE (f["delivery"]["reached"].get<bool>());
    EXPECT_TRUE (f["delivery"]["passes"].get<bool>());
    const auto m = measure (file ("out.wav"));
    EXPECT_NEAR (m.lufs, -23.0, 0.1);
    EXPECT_LE (m.truePeakDb, -1.0);
    EXPECT_EQ (report["delivery"]["passed"], 1);
    EXPECT_EQ (report["delivery"]["failed"], 0);
}

// An audiobook chapter: three seconds of a tone, 1.05 s of room noise, then 0.73 s of digital
// silence (padding, which is not the room: half a second with some of it must not read as a quieter
// floor). The gain brings the whole file's RMS to -20 dBFS; the noise comes up with it. Noise at
// -50 dBFS ends above ACX's -60 dBFS floor (a failed check, exit 3 with --strict-delivery); at
// -90 dBFS it passes.
TEST_F (DeessDelivery, AnAudiobookIsCheckedForItsNoiseFloor)
{
    for (const double noiseDb : {-50.0, -90.0})
    {
        SCOPED_TRACE (noiseDb);
        const int toneLength = (int) (3.0 * rate), noiseLength = (int) (1.05 * rate), padLength = (int) (0.73 * rate);
        auto chapter = sine (toneLength, rate, 997.0, amplitudeOf (-20.0));
        const auto noise = bandNoise (noiseLength, rate, 100.0, 20000.0, amplitudeOf (noiseDb), 7);
        chapter.insert (chapter.end(), noise.begin(), noise.end());
        chapter.resize (chapter.size() + (size_t) padLength, 0.0f);
        writeAudio (file ("chapter.wav"), toBuffer ({chapter, chapter}), rate, 24);
        // Worked out by hand: the mean power of the whole file, the gain that takes it to -20 dBFS.
        const double power = (3.0 * std::pow (10.0, -20.0 / 10.0) / 2.0 + 1.05 * std::pow (10.0, noiseDb / 10.0)) /
                             (3.0 + 1.05 + 0.73);
        const double gain = -20.0 - 10.0 * std::log10 (power);

        const bool fails = noiseDb > -60.0 - gain;
        const auto report = runJson ({"--bypass", "on", "--deliver", "audiobook", "--strict-delivery", "--bits",
                                      "32f", "chapter.wav", "-o", "chapter-out.wav"},
                                     fails ? 3 : 0);
        const auto& delivery = report["files"][0]["delivery"];
        EXPECT_NEAR (delivery["gainDb"].get<double>(), gain, 0.05);
        EXPECT_NEAR (delivery["delivered"]["rmsDbfs"].get<double>(), -20.0, 0.05);
        EXPECT_NEAR (delivery["delivered"]["noiseFloorDbfs"].get<double>(), noiseDb + gain, 0.3);
        EXPECT_NEAR (delivery["delivered"]["peakDbfs"].get<double>(), -20.0 + gain, 0.05);
        EXPECT_EQ (delivery["passes"].get<bool>(), !fails);
        EXPECT_EQ (report["delivery"]["failed"], fails ? 1 : 0);
        EXPECT_NEAR (rmsDbOf (readAudio (file ("chapter-out.wav")).samples), -20.0, 0.05);
        if (fails)
        {
            // Without --strict-delivery a failed check leaves the exit status alone; the report says it.
            const auto text = run ({"--deliver", "audiobook", "chapter.wav", "-o", "again.wav"});
            EXPECT_EQ (text.exitCode, 0) << text.err;
            EXPECT_NE (text.out.find ("noise floor"), std::string::npos) << text.out;
            EXPECT_NE (text.out.find ("FAILS"), std::string::npos) << text.out;
        }
    }
}

// Measuring only: what gain would be applied and whether the file would pass; nothing written.
TEST_F (DeessDelivery, AnalyzeSaysWhatTheDeliveryWouldDo)
{
    writeAudio (file ("sine.wav"), stereoSine (4.0, -30.0), rate, 24);
    const auto before = listing (folder);
    const auto report = runJson ({"--analyze", "--bypass", "on", "--deliver", "podcast", "sine.wav"});
    const auto& delivery = report["files"][0]["delivery"];
    EXPECT_FALSE (delivery["applied"].get<bool>());
    EXPECT_NEAR (delivery["gainDb"].get<double>(), 14.0, 0.05);
    EXPECT_TRUE (delivery["passes"].get<bool>());
    EXPECT_EQ (listing (folder), before);

    const auto text = run ({"--analyze", "--bypass", "on", "--deliver", "podcast", "sine.wav"});
    EXPECT_NE (text.out.find ("gain would be +14.0 dB"), std::string::npos) << text.out;
    EXPECT_NE (text.out.find ("would pass"), std::string::npos) << text.out;
}
} // namespace
