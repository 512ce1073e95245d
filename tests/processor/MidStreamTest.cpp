// What a user hears when a switch moves while the host plays, and after input no voice makes:
// each case goes through processBlock as a host drives it.
#include "ProcessorFixture.h"
#include "SignalHelpers.h"

using namespace za::test;

namespace
{
constexpr double rate = 48000.0;

struct Stereo
{
    Samples left, right;
};

// A voice with esses: a vowel and bursts of 5-9 kHz noise, 100 ms every 500 ms.
Stereo voiceWithEsses (int total, int seed = 1)
{
    auto esses = bandNoise (total, rate, 5000.0, 9000.0, 0.1f, seed);
    gateIntoBursts (esses, rate, 0.1, 0.5, 0.1);
    return {mix (voicedTone (total, rate, 180.0, 0.3f), esses), mix (voicedTone (total, rate, 210.0, 0.25f), esses)};
}

std::unique_ptr<SoolAudioProcessor> prepared (int blockSize)
{
    auto p = std::make_unique<SoolAudioProcessor>();
    p->setRateAndBufferSizeDetails (rate, blockSize);
    p->prepareToPlay (rate, blockSize);
    return p;
}

// Runs the signal through the processor in blocks, in place; `beforeBlock (start)` may move
// parameters between blocks, as automation does.
template <typename BeforeBlock>
void play (SoolAudioProcessor& p, Stereo& signal, int blockSize, BeforeBlock&& beforeBlock)
{
    juce::MidiBuffer midi;
    const int total = (int) signal.left.size();
    juce::ScopedNoDenormals noDenormals;
    for (int start = 0; start < total; start += blockSize)
    {
        beforeBlock (start);
        const int n = std::min (blockSize, total - start);
        float* channels[] = {signal.left.data() + start, signal.right.data() + start};
        juce::AudioBuffer<float> block (channels, 2, n);
        p.processBlock (block, midi);
    }
}

float largestStep (const Samples& x, int from, int to)
{
    float step = 0.0f;
    for (int i = std::max (from, 1); i < to; ++i)
        step = std::max (step, std::abs (x[(size_t) i] - x[(size_t) i - 1]));
    return step;
}
} // namespace

// Listening plays only what is taken out, far quieter than the programme. Gain match must not
// learn from it: the match would climb towards +24 dB and blast the user when listen goes off.
TEST (MidStream, LeavingListenWithGainMatchOnComesBackAtTheLevelBeforeListening)
{
    constexpr int blockSize = 480;
    // Listening from 3 s, when the match has settled, for 5 s.
    const int listenOn = 3 * (int) rate, listenOff = 8 * (int) rate, total = 9 * (int) rate;
    const auto input = voiceWithEsses (total);

    // The same voice through an instance that never listens is the level the user had before.
    auto reference = prepared (blockSize);
    auto p = prepared (blockSize);
    for (auto* instance : {reference.get(), p.get()})
        setParam (*instance, ParamId::gainMatch, 1.0f);

    auto heard = input, expected = input;
    play (*reference, expected, blockSize, [] (int) {});
    float matchWhileListening = 1.0f;
    play (*p, heard, blockSize,
          [&] (int start)
          {
              if (start == listenOn)
                  setParam (*p, ParamId::listen, 1.0f);
              if (start == listenOff)
              {
                  matchWhileListening = p->io.publishedMatchDb.load();
                  setParam (*p, ParamId::listen, 0.0f);
              }
          });
    EXPECT_EQ (matchWhileListening, 0.0f);

    // The first 100 ms after listen goes off, and each quarter of them.
    const int quarter = (int) (0.025 * rate);
    for (int from = listenOff; from < listenOff + 4 * quarter; from += quarter)
        EXPECT_NEAR (rmsDb (heard.left, from, quarter), rmsDb (expected.left, from, quarter), 1.0f)
            << "25 ms from " << (from - listenOff) / rate * 1000.0 << " ms after listen went off";
    EXPECT_NEAR (rmsDb (heard.left, listenOff, 4 * quarter), rmsDb (expected.left, listenOff, 4 * quarter), 1.0f);
}

// While bypassed the de-esser stands still, so its look-ahead lines and filters hold audio from
// when bypass went on. Coming back, none of that may be heard, and the way back stays seamless:
// with nothing to take out, the output is the input delayed by the latency throughout.
TEST (MidStream, LeavingBypassPlaysNoStaleAudio)
{
    for (const bool highs : {true, false})
    {
        SCOPED_TRACE (highs ? "Highs" : "Band");
        constexpr int blockSize = 512;
        const int bypassOn = (int) rate, bypassOff = 3 * (int) rate, total = (int) (3.5 * rate);
        auto first = sine (bypassOn, rate, 1000.0, 0.5f);
        auto second = sine (total - bypassOn, rate, 3000.0, 0.5f);
        Samples input (first);
        input.insert (input.end(), second.begin(), second.end());
        Stereo signal{input, input};

        auto p = prepared (blockSize);
        setParam (*p, ParamId::lookahead, 15.0f);
        setParam (*p, ParamId::mode, highs ? 1.0f : 0.0f);
        p->prepareToPlay (rate, blockSize);
        const int latency = p->getLatencySamples();
        ASSERT_EQ (latency, 720);

        play (*p, signal, blockSize,
              [&] (int start)
              {
                  // On and off at block boundaries, so the fades start exactly there.
                  if (start == bypassOn / blockSize * blockSize)
                      setParam (*p, ParamId::bypass, 1.0f);
                  if (start == bypassOff / blockSize * blockSize)
                      setParam (*p, ParamId::bypass, 0.0f);
              });

        const int backFrom = bypassOff / blockSize * blockSize;
        const int length = total - backFrom;
        EXPECT_LT (bandLevelDb (signal.left, backFrom, length, rate, 900.0, 1100.0), -90.0f)
            << "the first tone came back";
        const auto expected = delayed (input, latency);
        float worst = 0.0f;
        int worstAt = -1;
        for (int i = backFrom; i < total; ++i)
        {
            const float difference = std::abs (signal.left[(size_t) i] - expected[(size_t) i]);
            if (difference > worst)
            {
                worst = difference;
                worstAt = i - backFrom;
            }
        }
        // The de-esser starts again from rest, as after a prepare: its filters' onset moves the
        // reduction by a few thousandths of a dB for some milliseconds, far below hearing.
        EXPECT_LT (worst, 1.0e-3f) << "at sample " << worstAt << " after bypass went off";
    }
}

// Input so loud that its square overflows a float (above about 1.8e19) is finite, so the
// output stays finite and the non-finite recovery never runs; the detector must not die of it,
// nor may gain match take it for programme.
TEST (MidStream, HugeFiniteInputLeavesDetectionTrackingAndMatchWorking)
{
    constexpr int blockSize = 512;
    const int total = (int) (3.0 * rate);
    const auto voice = voiceWithEsses (total);
    auto signal = voice;
    const int hugeFrom = total / 3 / blockSize * blockSize;
    juce::Random random (9);
    for (int j = 0; j < blockSize; ++j)
        for (auto* channel : {&signal.left, &signal.right})
            (*channel)[(size_t) (hugeFrom + j)] = random.nextBool() ? 1.0e30f : -1.0e30f;

    auto reference = prepared (blockSize);
    auto p = prepared (blockSize);
    for (auto* instance : {reference.get(), p.get()})
        setParam (*instance, ParamId::gainMatch, 1.0f);
    auto expected = voice;
    play (*reference, expected, blockSize, [] (int) {});

    int framesBefore = 0;
    float reductionAfter = 0.0f;
    const int oneSecondAfter = hugeFrom + (int) rate;
    play (*p, signal, blockSize,
          [&] (int start)
          {
              if (start == hugeFrom)
                  framesBefore = p->dsp.sibilantFrameCount();
              if (start > hugeFrom + (int) (0.5 * rate) && start <= oneSecondAfter)
                  reductionAfter = std::max (reductionAfter, p->dsp.reductionDb.load());
          });

    EXPECT_TRUE (allFinite (signal.left) && allFinite (signal.right));
    // Within the second after it: esses are cut again, and frames count as sibilant again.
    EXPECT_GT (reductionAfter, 3.0f);
    EXPECT_GT (p->dsp.sibilantFrameCount(), framesBefore + 2);
    EXPECT_GT (p->dsp.detectorDb.load(), -60.0f);
    // And the level is the one gain match keeps without it.
    const int length = total - oneSecondAfter;
    EXPECT_NEAR (rmsDb (signal.left, oneSecondAfter, length), rmsDb (expected.left, oneSecondAfter, length), 0.5f);
}

// A square wave high in the band at 1.5e19: its square still fits a float, but the band filter's
// ringing does not, so for one block the band power is infinite while the full-band power is not.
// The values published for the window must stay finite, or its meters freeze at NaN.
TEST (MidStream, AnOverflowInTheBandPublishesNoInfiniteLevel)
{
    constexpr int blockSize = 512;
    auto p = prepared (blockSize);
    Stereo block{std::vector<float> (blockSize), std::vector<float> (blockSize)};
    for (int i = 0; i < blockSize; ++i)
        block.left[(size_t) i] = block.right[(size_t) i] = (i / 3) % 2 == 0 ? 1.5e19f : -1.5e19f;
    play (*p, block, blockSize, [] (int) {});
    EXPECT_TRUE (std::isfinite (p->dsp.detectorDb.load())) << p->dsp.detectorDb.load();
    EXPECT_TRUE (std::isfinite (p->dsp.reductionDb.load())) << p->dsp.reductionDb.load();
}

// "Band" leaves the shelf unused. Coming back to "Highs" it must not resume from the state it was
// left in mid-ess: a click, larger than any step the signal itself makes.
TEST (MidStream, ReturningFromBandToHighsDoesNotClick)
{
    constexpr int blockSize = 256;
    const int total = (int) (1.2 * rate);
    // A low vowel, with one loud ess from 0.2 to 0.5 s. "Band" from 0.4 s, in the middle of the
    // reduction; "Highs" again at 1 s, when only the vowel is left.
    auto ess = bandNoise (total, rate, 6000.0, 9000.0, 0.3f, 4);
    gateIntoBursts (ess, rate, 0.2, 10.0, 0.3);
    const auto input = mix (sine (total, rate, 300.0, 0.3f), ess);
    Stereo signal{input, input};
    const int toBand = (int) (0.4 * rate) / blockSize * blockSize;
    const int toHighs = (int) (1.0 * rate) / blockSize * blockSize;

    auto p = prepared (blockSize);
    setParam (*p, ParamId::live, 1.0f); // no delay: the switch lands on the sample it is made at
    setParam (*p, ParamId::threshold, -14.0f);
    float reductionAtBand = 0.0f;
    play (*p, signal, blockSize,
          [&] (int start)
          {
              if (start == toBand)
              {
                  reductionAtBand = p->dsp.reductionDb.load();
                  setParam (*p, ParamId::mode, 0.0f);
              }
              if (start == toHighs)
                  setParam (*p, ParamId::mode, 1.0f);
          });
    ASSERT_GT (reductionAtBand, 6.0f) << "the switch to Band came mid-ess";

    const float ownStep = largestStep (input, toHighs - (int) (0.1 * rate), toHighs + (int) (0.1 * rate));
    EXPECT_LE (largestStep (signal.left, toHighs, toHighs + 16), ownStep * 1.01f);
}

// The true-peak filters are fed only while true peak is shown. Switched on again, the first
// read must not show a peak from what was played while it was off.
TEST (MidStream, SwitchingTruePeakOnShowsNoPeakFromOldSamples)
{
    constexpr int blockSize = 256;
    auto p = prepared (blockSize);
    setParam (*p, ParamId::live, 1.0f);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (2, blockSize);
    // A quarter-rate sine at 45 degrees: its samples read 0.707 of its true peak.
    auto playSine = [&] (float amplitude)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int j = 0; j < blockSize; ++j)
                block.setSample (ch, j,
                                 amplitude * (float) std::sin (0.5 * juce::MathConstants<double>::pi * j +
                                                               0.25 * juce::MathConstants<double>::pi));
        p->processBlock (block, midi);
    };
    auto takePeak = [] (family::IoStage::MeterTap& tap)
    { return std::max (tap.peak[0].exchange (0.0f), tap.peak[1].exchange (0.0f)); };

    p->io.truePeak = true;
    playSine (1.0f);
    p->io.truePeak = false;
    for (int b = 0; b < 8; ++b)
        playSine (0.01f);
    takePeak (p->io.inTap);
    takePeak (p->io.outTap);

    p->io.truePeak = true;
    playSine (0.01f);
    // Only the new quiet block may show; its own onset from the filters' fresh start rings a
    // little above its true peak of 0.01.
    EXPECT_LT (takePeak (p->io.inTap), 0.012f);
    EXPECT_LT (takePeak (p->io.outTap), 0.012f);
}
