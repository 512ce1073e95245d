// The processor's audio path against the plain scalar reference of ScalarReference.h, block by
// block through the render script's changes (every mode, listen, gain match with gains, the
// automatic band), at 44.1, 48 and 96 kHz, mono and stereo. The output, the detector and
// reduction levels and the match gain must agree to the last bit; the meters' sums (a float sum
// against a double one) and true peaks (with or without fused multiply-adds) within 1e-5.
#include "ScalarReference.h"
#include "RenderScript.h"
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

using namespace za::test;

namespace
{
reference::Settings settingsOf (const SoolAudioProcessor& p)
{
    reference::Settings s;
    s.threshold = rawValue (p, ParamId::threshold);
    s.range = rawValue (p, ParamId::range);
    s.width = rawValue (p, ParamId::width);
    s.lowFreq = rawValue (p, ParamId::lowFreq);
    s.highFreq = rawValue (p, ParamId::highFreq);
    s.lookaheadMs = rawValue (p, ParamId::lookahead);
    s.inGainDb = rawValue (p, ParamId::inGain);
    s.outGainDb = rawValue (p, ParamId::outGain);
    s.autoBand = rawValue (p, ParamId::autoBand) > 0.5f;
    s.highs = rawValue (p, ParamId::mode) > 0.5f;
    s.listen = rawValue (p, ParamId::listen) > 0.5f;
    s.live = rawValue (p, ParamId::live) > 0.5f;
    s.gainMatch = rawValue (p, ParamId::gainMatch) > 0.5f;
    return s;
}

bool bitEqual (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }

struct ReferenceCase
{
    double rate;
    int channels;
};

std::string caseLabel (const ::testing::TestParamInfo<ReferenceCase>& c)
{
    return std::to_string ((int) c.param.rate) + (c.param.channels == 1 ? "Mono" : "Stereo");
}

class ScalarReference : public ::testing::TestWithParam<ReferenceCase>
{
};

// Look-ahead moves on top of the script: shorter than the de-esser's chunks, none ("live"),
// a few samples, and the longest.
const std::vector<render::Change> lookaheadMoves = {
    {0.05, ParamId::lookahead, 1.0f}, {0.12, ParamId::live, 1.0f},      {0.2, ParamId::live, 0.0f},
    {0.2, ParamId::lookahead, 0.1f},  {0.3, ParamId::lookahead, 15.0f}, {0.4, ParamId::lookahead, 0.7f},
};

void agreesSampleForSample (double rate, int channels, const std::vector<render::Change>& extra = {})
{
    auto script = render::changes();
    script.insert (script.end(), extra.begin(), extra.end());
    std::stable_sort (script.begin(), script.end(),
                      [] (const render::Change& a, const render::Change& b) { return a.at < b.at; });

    auto input = render::makeInput (rate);
    auto expected = input;

    SoolAudioProcessor processor;
    render::prepare (processor, rate, channels);

    std::unique_ptr<reference::Processor> plain;
    juce::ScopedNoDenormals noDenormals;
    juce::MidiBuffer midi;
    const int total = (int) input[0].size();
    size_t nextChange = 0;
    int start = 0, cutting = 0;
    for (size_t b = 0; start < total; ++b)
    {
        const double t = start / rate;
        for (; nextChange < script.size() && script[nextChange].at <= t; ++nextChange)
        {
            const auto& change = script[nextChange];
            // Bypass stops the de-esser and restarts it from the input of the last moments; the
            // stored render covers that.
            if (std::strcmp (change.id, ParamId::bypass) != 0)
                setParam (processor, change.id, change.value);
        }
        const auto settings = settingsOf (processor);
        if (plain == nullptr)
            plain = std::make_unique<reference::Processor> (rate, settings);
        const float centre = processor.dsp.autoCentreHz.load();
        const bool truePeak = render::truePeakAt (t);
        processor.io.truePeak = truePeak;

        const int n = std::min (render::blockSizes[b % std::size (render::blockSizes)], total - start);
        float* ours[2] = {input[0].data() + start, input[1].data() + start};
        float* theirs[2] = {expected[0].data() + start, expected[1].data() + start};
        juce::AudioBuffer<float> block (ours, channels, n);
        processor.processBlock (block, midi);
        plain->process (theirs, channels, n, settings, centre, truePeak);

        SCOPED_TRACE ("block " + std::to_string (b) + " at sample " + std::to_string (start));
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE (bitEqual (ours[ch][i], theirs[ch][i]))
                    << "channel " << ch << " sample " << start + i << ": " << ours[ch][i] << " vs " << theirs[ch][i];

        EXPECT_TRUE (bitEqual (processor.dsp.reductionDb.load(), plain->deEsser.blockReduction));
        EXPECT_TRUE (bitEqual (processor.dsp.detectorDb.load(), plain->deEsser.blockDetector));
        EXPECT_TRUE (bitEqual (processor.dsp.bandLowHz.load(), plain->deEsser.lowHz));
        EXPECT_TRUE (bitEqual (processor.dsp.bandHighHz.load(), plain->deEsser.highHz));
        EXPECT_TRUE (bitEqual (processor.io.publishedMatchDb.load(), plain->publishedMatchDb));
        cutting += plain->deEsser.blockReduction > 1.0f;

        for (size_t ch = 0; ch < (size_t) channels; ++ch)
        {
            const auto check = [&] (family::IoStage::MeterTap& tap, const reference::Meter& meter, const char* which)
            {
                const float peak = tap.peak[ch].exchange (0.0f);
                const float sum = tap.sumSquares[ch].exchange (0.0f);
                if (truePeak)
                    EXPECT_NEAR (peak, meter.peak[ch], 1.0e-5f * meter.peak[ch]) << which;
                else
                    EXPECT_TRUE (bitEqual (peak, meter.peak[ch])) << which << ": " << peak << " vs " << meter.peak[ch];
                EXPECT_NEAR (sum, meter.sumSquares[ch], 1.0e-5 * meter.sumSquares[ch]) << which;
            };
            check (processor.io.inTap, plain->inMeter, "input meter");
            check (processor.io.outTap, plain->outMeter, "output meter");
        }
        start += n;
    }
    // The comparison is only worth something if the esses were cut.
    EXPECT_GT (cutting, 10);
}

TEST_P (ScalarReference, ProcessorAgreesSampleForSample)
{
    const auto [rate, channels] = GetParam();
    // The de-esser's loops compiled for AVX-512 where the processor has it, and the plain ones.
    for (const bool wide : {true, false})
    {
        if (wide && !SibilanceEngine::wideVectorsAvailable())
            continue;
        SCOPED_TRACE (wide ? "AVX-512 loops" : "plain loops");
        SibilanceEngine::allowWideVectors (wide);
        agreesSampleForSample (rate, channels);
        SibilanceEngine::allowWideVectors (true);
    }
}

// The look-ahead lines give the same delayed samples whatever the delay, down to none.
TEST (ScalarReferenceLookahead, ProcessorAgreesAsTheLookaheadMoves)
{
    for (const bool wide : {true, false})
    {
        if (wide && !SibilanceEngine::wideVectorsAvailable())
            continue;
        SCOPED_TRACE (wide ? "AVX-512 loops" : "plain loops");
        SibilanceEngine::allowWideVectors (wide);
        for (const int channels : {1, 2})
        {
            SCOPED_TRACE (channels);
            agreesSampleForSample (44100.0, channels, lookaheadMoves);
        }
        SibilanceEngine::allowWideVectors (true);
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, ScalarReference,
                          ::testing::Values (ReferenceCase{44100.0, 1}, ReferenceCase{44100.0, 2},
                                             ReferenceCase{48000.0, 1}, ReferenceCase{48000.0, 2},
                                             ReferenceCase{96000.0, 1}, ReferenceCase{96000.0, 2}),
                          caseLabel);
} // namespace
