// The render of RenderScript.h against the one stored in tests/fixtures/render, which the
// processor made before its audio path was reworked for speed. Where the band is set by hand the
// output must be the same to the last bit; once the band follows the spectrum analysis (whose
// transform may round differently on another machine, or after a faster transform), the output
// may differ within 1e-6 of the block's peak, and no analysis frame may change its verdict on
// whether it holds an ess.
//
// The fixture is made (only when the audio is meant to change) with
//   ZA_WRITE_RENDER_FIXTURES=1 build/test/tests/za_tests --gtest_filter='RenderFixture*'
// which writes the inputs (24-bit WAV), the outputs (32-bit float WAV) and the published values
// (JSON) into tests/fixtures/render.
#include "RenderScript.h"
#include <cstdlib>
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <nlohmann/json.hpp>

using namespace za::test;
using za::test::render::BlockRecord;
using za::test::render::Render;

namespace
{
const juce::File fixtureFolder() { return juce::File (ZA_FIXTURES_DIR).getChildFile ("render"); }

juce::String caseName (double rate, int channels)
{
    return juce::String ((int) rate) + (channels == 1 ? "-mono" : "-stereo");
}

bool writing() { return std::getenv ("ZA_WRITE_RENDER_FIXTURES") != nullptr; }

//==============================================================================
void writeWav (const juce::File& file, const std::array<Samples, 2>& audio, int channels, double rate, int bits)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr) << file.getFullPathName();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), rate, (unsigned) channels, bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release(); // the writer owns it now
    const float* pointers[2] = {audio[0].data(), audio[1].data()};
    ASSERT_TRUE (writer->writeFromFloatArrays (pointers, channels, (int) audio[0].size()));
}

std::array<Samples, 2> readWav (const juce::File& file, int& channels)
{
    std::array<Samples, 2> audio;
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return audio;
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (stream.release(), true));
    if (reader == nullptr)
        return audio;
    channels = (int) reader->numChannels;
    const auto length = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> buffer (channels, length);
    reader->read (&buffer, 0, length, 0, true, true);
    for (int ch = 0; ch < std::min (channels, 2); ++ch)
        audio[(size_t) ch].assign (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + length);
    return audio;
}

juce::File inputFile (double rate)
{
    return fixtureFolder().getChildFile ("input-" + juce::String ((int) rate) + ".wav");
}

// The stored input: made once from RenderScript's voice and kept, so that the comparison never
// depends on how this machine's maths library builds a signal. 24-bit samples read back exactly.
std::array<Samples, 2> storedInput (double rate)
{
    const auto file = inputFile (rate);
    if (writing() && !file.existsAsFile())
        writeWav (file, render::makeInput (rate), 2, rate, 24);
    int channels = 0;
    return readWav (file, channels);
}

//==============================================================================
nlohmann::json pair (const std::array<float, 2>& v) { return {(double) v[0], (double) v[1]}; }

template <size_t N>
nlohmann::json list (const std::array<float, N>& v)
{
    auto out = nlohmann::json::array();
    for (const float x : v)
        out.push_back ((double) x);
    return out;
}

nlohmann::json toJson (const Render& r)
{
    nlohmann::json blocks = nlohmann::json::array();
    for (const auto& b : r.blocks)
        blocks.push_back ({{"start", b.start},
                           {"length", b.length},
                           {"inPeak", pair (b.inPeak)},
                           {"inSumSquares", pair (b.inSumSquares)},
                           {"inSamples", b.inSamples},
                           {"inClipped", b.inClipped},
                           {"outPeak", pair (b.outPeak)},
                           {"outSumSquares", pair (b.outSumSquares)},
                           {"outSamples", b.outSamples},
                           {"outClipped", b.outClipped},
                           {"matchDb", (double) b.matchDb},
                           {"reductionDb", (double) b.reductionDb},
                           {"detectorDb", (double) b.detectorDb},
                           {"centreHz", (double) b.centreHz},
                           {"bandLowHz", (double) b.bandLowHz},
                           {"bandHighHz", (double) b.bandHighHz},
                           {"sibilantFrames", b.sibilantFrames}});
    return {{"rate", r.rate},
            {"channels", r.channels},
            {"blocks", blocks},
            {"spectrumIn", list (r.spectrumIn)},
            {"spectrumOut", list (r.spectrumOut)},
            {"esseWeight", list (r.esseWeight)},
            {"esseHeat", list (r.esseHeat)}};
}

std::array<float, 2> pairFrom (const nlohmann::json& j) { return {j[0].get<float>(), j[1].get<float>()}; }

template <size_t N>
void listFrom (const nlohmann::json& j, std::array<float, N>& to)
{
    for (size_t k = 0; k < N; ++k)
        to[k] = j[k].get<float>();
}

Render fromJson (const nlohmann::json& j)
{
    Render r;
    r.rate = j["rate"].get<double>();
    r.channels = j["channels"].get<int>();
    for (const auto& b : j["blocks"])
    {
        BlockRecord x;
        x.start = b["start"].get<int>();
        x.length = b["length"].get<int>();
        x.inPeak = pairFrom (b["inPeak"]);
        x.inSumSquares = pairFrom (b["inSumSquares"]);
        x.inSamples = b["inSamples"].get<int>();
        x.inClipped = b["inClipped"].get<bool>();
        x.outPeak = pairFrom (b["outPeak"]);
        x.outSumSquares = pairFrom (b["outSumSquares"]);
        x.outSamples = b["outSamples"].get<int>();
        x.outClipped = b["outClipped"].get<bool>();
        x.matchDb = b["matchDb"].get<float>();
        x.reductionDb = b["reductionDb"].get<float>();
        x.detectorDb = b["detectorDb"].get<float>();
        x.centreHz = b["centreHz"].get<float>();
        x.bandLowHz = b["bandLowHz"].get<float>();
        x.bandHighHz = b["bandHighHz"].get<float>();
        x.sibilantFrames = b["sibilantFrames"].get<int>();
        r.blocks.push_back (x);
    }
    listFrom (j["spectrumIn"], r.spectrumIn);
    listFrom (j["spectrumOut"], r.spectrumOut);
    listFrom (j["esseWeight"], r.esseWeight);
    listFrom (j["esseHeat"], r.esseHeat);
    return r;
}

void store (const Render& r)
{
    const auto name = caseName (r.rate, r.channels);
    writeWav (fixtureFolder().getChildFile ("output-" + name + ".wav"), r.output, r.channels, r.rate, 32);
    ASSERT_TRUE (
        fixtureFolder().getChildFile ("values-" + name + ".json").replaceWithText (toJson (r).dump (1) + "\n"));
}

bool load (double rate, int channels, Render& r)
{
    const auto name = caseName (rate, channels);
    const auto text = fixtureFolder().getChildFile ("values-" + name + ".json").loadFileAsString();
    if (text.isEmpty())
        return false;
    r = fromJson (nlohmann::json::parse (text.toStdString()));
    int stored = 0;
    r.output = readWav (fixtureFolder().getChildFile ("output-" + name + ".wav"), stored);
    return stored == channels;
}

//==============================================================================
// a and b agree within `relative` of `scale` (bit for bit when relative is 0).
bool near (float a, float b, float relative, float scale)
{
    return a == b || std::abs (a - b) <= relative * std::abs (scale);
}

bool bitEqual (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }

// True-peak values are sums of 32 products, which the estimator forms with or without fused
// multiply-adds depending on the processor; they can differ in the last few bits between machines.
constexpr float meterTolerance = 1.0e-5f;
constexpr float outputBound = 1.0e-6f;

struct RenderCase
{
    double rate;
    int channels;
};

std::string caseLabel (const ::testing::TestParamInfo<RenderCase>& c)
{
    return std::to_string ((int) c.param.rate) + (c.param.channels == 1 ? "Mono" : "Stereo");
}

void compareWithStored (const Render& now, const Render& before, double rate, int channels)
{
    ASSERT_EQ (before.blocks.size(), now.blocks.size());

    const int autoFrom = (int) (render::autoFrom * rate);
    int differentSamples = 0, differentValues = 0;
    float worstRelative = 0.0f;
    for (size_t b = 0; b < now.blocks.size(); ++b)
    {
        const auto& x = now.blocks[b];
        const auto& y = before.blocks[b];
        SCOPED_TRACE ("block " + std::to_string (b) + " at sample " + std::to_string (x.start));
        ASSERT_EQ (x.start, y.start);
        ASSERT_EQ (x.length, y.length);
        // Blocks that end before the automatic band takes over must be identical.
        const bool exact = x.start + x.length <= autoFrom;

        float peak = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
            for (int i = x.start; i < x.start + x.length; ++i)
                peak = std::max (peak, std::abs (before.output[(size_t) ch][(size_t) i]));
        for (int ch = 0; ch < channels; ++ch)
            for (int i = x.start; i < x.start + x.length; ++i)
            {
                const float a = now.output[(size_t) ch][(size_t) i];
                const float e = before.output[(size_t) ch][(size_t) i];
                if (bitEqual (a, e))
                    continue;
                ++differentSamples;
                worstRelative = std::max (worstRelative, std::abs (a - e) / std::max (peak, 1.0e-30f));
                if (exact)
                    ASSERT_TRUE (bitEqual (a, e)) << "channel " << ch << " sample " << i << ": " << a << " vs " << e;
                else
                    ASSERT_LE (std::abs (a - e), outputBound * peak) << "channel " << ch << " sample " << i;
            }

        // The meters: sample peaks and sums exactly where the output is, true peaks within a few bits.
        const float valueBound = exact ? 0.0f : outputBound;
        for (size_t ch = 0; ch < 2; ++ch)
        {
            const bool truePeak = render::truePeakAt (x.start / rate);
            const float peakBound = truePeak ? meterTolerance : valueBound;
            EXPECT_TRUE (near (x.inPeak[ch], y.inPeak[ch], peakBound, y.inPeak[ch]))
                << x.inPeak[ch] << " vs " << y.inPeak[ch];
            EXPECT_TRUE (near (x.outPeak[ch], y.outPeak[ch], peakBound, y.outPeak[ch]))
                << x.outPeak[ch] << " vs " << y.outPeak[ch];
            EXPECT_TRUE (near (x.inSumSquares[ch], y.inSumSquares[ch], valueBound, y.inSumSquares[ch]));
            EXPECT_TRUE (near (x.outSumSquares[ch], y.outSumSquares[ch], 2.0f * valueBound, y.outSumSquares[ch]));
            differentValues += !bitEqual (x.inPeak[ch], y.inPeak[ch]) + !bitEqual (x.outPeak[ch], y.outPeak[ch]);
        }
        EXPECT_EQ (x.inSamples, y.inSamples);
        EXPECT_EQ (x.outSamples, y.outSamples);
        EXPECT_EQ (x.inClipped, y.inClipped);
        EXPECT_EQ (x.outClipped, y.outClipped);

        // Published values: dB values against 1 dB, frequencies against themselves.
        EXPECT_TRUE (near (x.matchDb, y.matchDb, valueBound, std::max (1.0f, std::abs (y.matchDb))));
        EXPECT_TRUE (near (x.reductionDb, y.reductionDb, valueBound, std::max (1.0f, y.reductionDb)));
        EXPECT_TRUE (near (x.detectorDb, y.detectorDb, valueBound, std::max (1.0f, std::abs (y.detectorDb))));
        EXPECT_TRUE (near (x.centreHz, y.centreHz, outputBound, y.centreHz)) << x.centreHz << " vs " << y.centreHz;
        EXPECT_TRUE (near (x.bandLowHz, y.bandLowHz, valueBound, y.bandLowHz));
        EXPECT_TRUE (near (x.bandHighHz, y.bandHighHz, valueBound, y.bandHighHz));
        differentValues += !bitEqual (x.matchDb, y.matchDb) + !bitEqual (x.reductionDb, y.reductionDb) +
                           !bitEqual (x.detectorDb, y.detectorDb) + !bitEqual (x.centreHz, y.centreHz);

        // No analysis frame changes its verdict, and no block starts or stops cutting.
        ASSERT_EQ (x.sibilantFrames, y.sibilantFrames);
        ASSERT_EQ (x.reductionDb > 0.0f, y.reductionDb > 0.0f);
    }

    // The analysis at the end: band powers within 1e-5 of the loudest band's, weights and heat
    // (shares of 18 and 10 dB spans) within 1e-4.
    const auto powerOf = [] (float db) { return std::pow (10.0f, 0.1f * db); };
    const auto spectraAgree = [&] (const std::array<float, 56>& a, const std::array<float, 56>& e)
    {
        float loudest = 0.0f;
        for (const float v : e)
            loudest = std::max (loudest, powerOf (v));
        for (size_t k = 0; k < 56; ++k)
            EXPECT_LE (std::abs (powerOf (a[k]) - powerOf (e[k])), 1.0e-5f * loudest) << "band " << k;
    };
    spectraAgree (now.spectrumIn, before.spectrumIn);
    spectraAgree (now.spectrumOut, before.spectrumOut);
    for (size_t k = 0; k < 56; ++k)
    {
        EXPECT_NEAR (now.esseWeight[k], before.esseWeight[k], 1.0e-4f) << "band " << k;
        EXPECT_NEAR (now.esseHeat[k], before.esseHeat[k], 1.0e-4f) << "band " << k;
    }

    // The render must have exercised what it is for: esses found and cut, the band moving.
    EXPECT_GT (now.blocks.back().sibilantFrames, 3);
    EXPECT_NE (now.blocks.back().centreHz, 8000.0f);
    ::testing::Test::RecordProperty ("differentSamples", differentSamples);
    ::testing::Test::RecordProperty ("differentValues", differentValues);
    std::cout << caseName (rate, channels) << ": " << differentSamples << " samples and " << differentValues
              << " values differ from the stored render (worst " << worstRelative << " of the block's peak)\n";
}

class RenderFixture : public ::testing::TestWithParam<RenderCase>
{
};

TEST_P (RenderFixture, MatchesTheStoredRender)
{
    const auto [rate, channels] = GetParam();
    const auto input = storedInput (rate);
    ASSERT_EQ (input[0].size(), (size_t) (rate * render::seconds)) << "missing " << inputFile (rate).getFullPathName();

    Render before;
    if (!writing())
    {
        ASSERT_TRUE (load (rate, channels, before)) << "no stored render for " << caseName (rate, channels);
    }

    // The de-esser's loops compiled for AVX-512 where the processor has it, and the plain ones.
    for (const bool wide : {true, false})
    {
        if (wide && !SibilanceEngine::wideVectorsAvailable())
            continue;
        SCOPED_TRACE (wide ? "AVX-512 loops" : "plain loops");
        SibilanceEngine::allowWideVectors (wide);
        const Render now = render::run (input, rate, channels);
        SibilanceEngine::allowWideVectors (true);
        if (writing())
        {
            store (now);
            GTEST_SKIP() << "fixture written";
        }
        compareWithStored (now, before, rate, channels);
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, RenderFixture,
                          ::testing::Values (RenderCase{44100.0, 1}, RenderCase{44100.0, 2}, RenderCase{48000.0, 1},
                                             RenderCase{48000.0, 2}, RenderCase{96000.0, 1}, RenderCase{96000.0, 2}),
                          caseLabel);
} // namespace
