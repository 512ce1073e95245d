#include "Renderer.h"
#include "EssMap.h"
#include "Failure.h"
#include "FrameStats.h"
#include "InputFile.h"
#include "Loudness.h"
#include "Metadata.h"
#include "OutputFile.h"
#include "PendingFile.h"
#include "Plot.h"
#include "processor/PluginProcessor.h"
#include <cmath>
#include <mutex>

namespace deess
{
namespace
{
// FFTW's planner is not thread-safe, and the processor makes and destroys its FFT plans in its
// constructor and destructor: processors are made and destroyed one at a time.
std::mutex& processorLifetimeLock()
{
    static std::mutex lock;
    return lock;
}

struct ProcessorDeleter
{
    void operator() (SoolAudioProcessor* p) const
    {
        const std::lock_guard<std::mutex> guard (processorLifetimeLock());
        delete p;
    }
};
using ProcessorPtr = std::unique_ptr<SoolAudioProcessor, ProcessorDeleter>;

ProcessorPtr makeProcessor (int channels)
{
    ProcessorPtr processor;
    {
        const std::lock_guard<std::mutex> guard (processorLifetimeLock());
        processor.reset (new SoolAudioProcessor());
    }
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (!processor->setBusesLayout (layout))
        throw Failure ("the de-esser refused a " + std::to_string (channels) + "-channel layout");
    return processor;
}

FrameStats::Spectrum published (const SibilanceEngine::BandValues& values)
{
    FrameStats::Spectrum s{};
    for (size_t k = 0; k < s.size(); ++k)
        s[k] = values[k].load (std::memory_order_relaxed);
    return s;
}

bool isFloor (const FrameStats::Spectrum& s)
{
    return std::all_of (s.begin(), s.end(), [] (float v) { return v <= -100.0f; });
}

// Everything one render writes, held until all of it is complete.
struct Outputs
{
    std::optional<PendingFile> audio; // none when measuring only
    std::optional<PendingFile> essMap, plot;
};

// What a measure-only render counts in place of the writer: the samples beyond full scale that
// a file would have to clip or keep.
void countOvers (const juce::AudioBuffer<float>& block, int from, int count, FileReport& report)
{
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        for (int i = from; i < from + count; ++i)
            if (const float magnitude = std::abs (block.getSample (ch, i)); magnitude > 1.0f)
            {
                ++report.overSamples;
                report.overPeak = std::max (report.overPeak, magnitude);
            }
}
} // namespace

FileReport render (const RenderJob& job, const Settings& settings, const std::atomic<bool>& cancel,
                   const std::function<void (std::int64_t)>& progress)
{
    FileReport report;
    report.input = job.input.getFullPathName().toStdString();
    if (job.writesAudio())
        report.output = job.output.getFullPathName().toStdString();
    const auto started = juce::Time::getMillisecondCounterHiRes();

    try
    {
        const auto* kind = job.writesAudio() ? outputKindFor (job.output) : nullptr;
        if (job.writesAudio() && kind == nullptr)
            throw Failure (report.output + ": cannot write this kind of file (use " + writableExtensions() + ")");
        auto input = InputFile::open (job.input, cancel);
        // Outlives the writer: libsndfile reads the chunks it holds as the file closes.
        auto metadata = Metadata::read (input->descriptor(), input->kind());

        const int channels = input->channels();
        const double rate = input->sampleRate();
        // Measuring only, the report gives the input's sample format.
        const auto format =
            kind != nullptr ? chooseSampleFormat (*kind, input->sampleFormat(), job.sampleFormat) : input->sampleFormat();
        report.sampleRate = rate;
        report.channels = channels;
        report.sampleFormat = format.text();
        report.bitDepth = format.kind == SampleFormat::Kind::coded ? 0 : format.bits;

        auto processor = makeProcessor (channels);
        settings.applyTo (*processor);
        processor->prepareToPlay (rate, renderBlockSize);
        // Nobody reads the meters here; their true-peak filters would only cost time.
        processor->io.truePeak.store (false);
        const std::int64_t latency = processor->lookaheadSamples();
        auto& dsp = processor->dsp;

        Outputs outputs;
        std::optional<AudioFileWriter> writer;
        if (kind != nullptr)
        {
            outputs.audio.emplace (job.output, job.force);
            writer.emplace (*outputs.audio, *kind, format, rate, channels);
            metadata.writeBeforeAudio (writer->sndfile(), *kind);
        }
        std::unique_ptr<juce::OutputStream> mapStream;
        std::optional<EssMapWriter> essMap;
        if (job.essMap)
        {
            outputs.essMap.emplace (*job.essMap, job.force);
            mapStream = outputs.essMap->openStream();
            essMap.emplace (*mapStream, rate);
        }
        if (job.plot)
            outputs.plot.emplace (*job.plot, job.force);

        std::optional<InputOutputLevels> levels;
        InputOutputLevels::Write write;
        if (writer)
            write = [&writer] (juce::AudioBuffer<float>& out, int count) { return writer->write (out, 0, count); };
        try
        {
            levels.emplace (channels, rate, renderBlockSize, std::move (write));
        }
        catch (const Failure& failure)
        {
            throw Failure (report.input + ": " + failure.what());
        }
        FrameStats stats (rate, plotColumns);
        juce::AudioBuffer<float> inputBlock (channels, renderBlockSize), block (channels, renderBlockSize);
        juce::MidiBuffer midi;

        // Processed sample p is the input of file position p - latency: the first `latency`
        // samples out are the delay line filling, and `latency` more go in after the end. The
        // input's length is known once it has ended.
        std::int64_t length = 0, bytesReported = 0;
        bool inputEnded = false;
        for (std::int64_t processed = 0; !inputEnded || processed < length + latency; processed += renderBlockSize)
        {
            if (cancel.load())
                throw Failure (report.input + ": interrupted");

            // The input is kept for its measurement; the block is processed in place.
            inputBlock.clear();
            int got = 0;
            if (!inputEnded)
            {
                got = input->read (inputBlock, renderBlockSize);
                length += got;
                inputEnded = got < renderBlockSize;
                if (inputEnded)
                {
                    if (auto damage = input->damage(); !damage.empty())
                    {
                        if (!job.partial)
                            throw Failure (report.input + ": damaged: " + damage +
                                           "; nothing was written (--partial renders what is readable)");
                        report.damage = std::move (damage);
                    }
                }
            }
            // A sample that is not a number would spread through the filters and mute everything
            // near it: it alone is rendered as silence, and counted.
            for (int ch = 0; ch < channels; ++ch)
            {
                float* x = inputBlock.getWritePointer (ch);
                for (int i = 0; i < got; ++i)
                    if (!std::isfinite (x[i]))
                    {
                        x[i] = 0.0f;
                        ++report.nonFiniteSamples;
                    }
            }
            block.makeCopyOf (inputBlock, true);

            const int sibilantBefore = dsp.sibilantFrameCount();
            processor->processBlock (block, midi);

            const std::int64_t firstFilePosition = processed - latency;
            const int skip = (int) std::clamp<std::int64_t> (-firstFilePosition, 0, renderBlockSize);
            const int keep =
                (int) std::clamp<std::int64_t> (length - (firstFilePosition + skip), 0, renderBlockSize - skip);
            // Written, then measured as the file holds it, beside this thread.
            if (levels->writeFailed())
                throw Failure (report.output + ": write error (" + outputs.audio->failure() + ")");
            if (!writer)
                countOvers (block, skip, keep, report);
            levels->add (inputBlock, got, block, skip, keep);
            if (keep > 0)
            {
                FrameRow row;
                row.startSample = firstFilePosition;
                row.bandLowHz = dsp.bandLowHz.load();
                row.bandHighHz = dsp.bandHighHz.load();
                row.centreHz = dsp.autoCentreHz.load();
                row.reductionDb = dsp.reductionDb.load();
                row.sibilant = dsp.sibilantFrameCount() > sibilantBefore;
                const auto in = published (dsp.spectrumIn);
                const auto out = published (dsp.spectrumOut);
                const bool heard = !isFloor (in);
                stats.add (row, firstFilePosition + skip, keep, heard ? &in : nullptr, heard ? &out : nullptr);
                if (essMap)
                    essMap->write (row);
            }
            if (progress && input->bytesConsumed() > bytesReported)
            {
                progress (input->bytesConsumed() - bytesReported);
                bytesReported = input->bytesConsumed();
            }
        }
        report.samples = length;
        report.declaredSamples = input->declaredFrames();
        for (const auto& hole : input->holes())
            report.holes.push_back ({hole.at, hole.lost});
        report.ignored = input->ignored();
        std::tie (report.in, report.out) = levels->finish();
        if (levels->writeFailed())
            throw Failure (report.output + ": write error (" + outputs.audio->failure() + ")");
        if (writer)
        {
            report.overSamples = writer->overs().samples;
            report.overPeak = writer->overs().peak;
            report.clipped = writer->clips();
            // The files' last writes happen as they close; checkComplete below says whether they went in.
            writer->close();
            metadata.writeAfterAudio (*outputs.audio, *kind);
            report.metadataKept = metadata.kept();
            report.metadataNotKept = metadata.notKept();
        }
        essMap.reset();
        mapStream.reset();

        report.largestReductionDb = stats.largestReductionDb();
        report.averageReductionDb = stats.averageReductionDb();
        report.secondsReducing = stats.secondsReducing();
        report.frames = stats.frames();
        report.sibilantFrames = stats.sibilantFrames();
        report.autoBand = processor->parameters.getRawParameterValue (ParamId::autoBand)->load() > 0.5f;
        report.bandLowHz = dsp.bandLowHz.load();
        report.bandHighHz = dsp.bandHighHz.load();
        report.centreHz = dsp.autoCentreHz.load();

        if (outputs.plot)
        {
            const PlotInput picture{report, stats, dsp.viewLowHz.load(), dsp.viewHighHz.load(),
                                    processor->parameters.getRawParameterValue (ParamId::range)->load()};
            writePlot (picture, *outputs.plot);
        }

        // No old file is replaced before every new one is complete. The audio, the result that
        // matters most, goes last: should a rename fail, the run fails with the old audio in place.
        for (const auto* pending : {&outputs.audio, &outputs.essMap, &outputs.plot})
            if (pending->has_value())
                (*pending)->checkComplete();
        if (outputs.essMap)
        {
            outputs.essMap->commit();
            report.essMap = job.essMap->getFullPathName().toStdString();
        }
        if (outputs.plot)
        {
            outputs.plot->commit();
            report.plot = job.plot->getFullPathName().toStdString();
        }
        if (outputs.audio)
            outputs.audio->commit();
    }
    catch (const Failure& failure)
    {
        report.error = failure.what();
    }
    catch (const std::exception& e)
    {
        report.error = report.input + ": " + e.what();
    }
    report.renderSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    return report;
}
} // namespace deess
