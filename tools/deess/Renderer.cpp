#include "Renderer.h"
#include "AudioFiles.h"
#include "EssMap.h"
#include "Failure.h"
#include "FrameStats.h"
#include "Loudness.h"
#include "Plot.h"
#include "processor/PluginProcessor.h"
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
    PendingFile audio;
    std::optional<PendingFile> essMap, plot;
};
} // namespace

FileReport render (const RenderJob& job, const Settings& settings, const std::atomic<bool>& cancel,
                   const std::function<void (std::int64_t)>& progress)
{
    FileReport report;
    report.input = job.input.getFullPathName().toStdString();
    report.output = job.output.getFullPathName().toStdString();
    const auto started = juce::Time::getMillisecondCounterHiRes();

    try
    {
        auto reader = openInput (job.input);
        auto* format = formatForOutput (job.output);
        if (format == nullptr)
            throw Failure (report.output + ": cannot write this kind of file (use .wav, .aiff, .flac or .ogg)");

        const int channels = (int) reader->numChannels;
        const double rate = reader->sampleRate;
        const std::int64_t length = reader->lengthInSamples;
        report.sampleRate = rate;
        report.channels = channels;
        report.samples = length;
        report.bitDepth = outputBitDepth (*format, (int) reader->bitsPerSample, job.bitDepth, job.output);

        auto processor = makeProcessor (channels);
        settings.applyTo (*processor);
        processor->prepareToPlay (rate, renderBlockSize);
        // Nobody reads the meters here; their true-peak filters would only cost time.
        processor->io.truePeak.store (false);
        const std::int64_t latency = processor->lookaheadSamples();
        auto& dsp = processor->dsp;

        Outputs outputs{PendingFile (job.output), {}, {}};
        auto writer = createWriter (*format, outputs.audio, rate, channels, report.bitDepth, renderBlockSize);
        std::unique_ptr<juce::OutputStream> mapStream;
        std::optional<EssMapWriter> essMap;
        if (job.essMap)
        {
            outputs.essMap.emplace (*job.essMap);
            mapStream = outputs.essMap->openStream();
            essMap.emplace (*mapStream);
        }
        if (job.plot)
            outputs.plot.emplace (*job.plot);

        std::optional<InputOutputLevels> levels;
        try
        {
            levels.emplace (channels, rate, renderBlockSize);
        }
        catch (const Failure& failure)
        {
            throw Failure (report.input + ": " + failure.what());
        }
        FrameStats stats (rate, length, plotColumns);
        juce::AudioBuffer<float> input (channels, renderBlockSize), block (channels, renderBlockSize);
        juce::MidiBuffer midi;

        // Processed sample p is the input of file position p - latency: the first `latency`
        // samples out are the delay line filling, and `latency` more go in after the end.
        std::int64_t readPosition = 0;
        for (std::int64_t processed = 0; processed < length + latency; processed += renderBlockSize)
        {
            if (cancel.load())
                throw Failure (report.input + ": interrupted");

            // The input is kept for its measurement; the block is processed in place.
            input.clear();
            const int toRead = (int) std::clamp<std::int64_t> (length - readPosition, 0, renderBlockSize);
            if (toRead > 0)
            {
                if (!reader->read (&input, 0, toRead, readPosition, true, channels > 1))
                    throw Failure (report.input + ": read error at sample " + std::to_string (readPosition));
                readPosition += toRead;
            }
            block.makeCopyOf (input, true);

            const int sibilantBefore = dsp.sibilantFrameCount();
            processor->processBlock (block, midi);

            const std::int64_t firstFilePosition = processed - latency;
            const int skip = (int) std::clamp<std::int64_t> (-firstFilePosition, 0, renderBlockSize);
            const int keep =
                (int) std::clamp<std::int64_t> (length - (firstFilePosition + skip), 0, renderBlockSize - skip);
            levels->add (input, toRead, block, skip, keep);
            if (keep > 0)
            {
                if (!writer->write (block, skip, keep))
                    throw Failure (report.output + ": write error (disk full?)");

                FrameRow row;
                row.timeSeconds = (double) (firstFilePosition + skip) / rate;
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
            if (progress && toRead > 0)
                progress (toRead);
        }

        // The files' last writes happen as they close; checkComplete below says whether they went in.
        writer->close();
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
        std::tie (report.in, report.out) = levels->finish();

        if (outputs.plot)
        {
            const PlotInput picture{report, stats, dsp.viewLowHz.load(), dsp.viewHighHz.load(),
                                    processor->parameters.getRawParameterValue (ParamId::range)->load()};
            writePlot (picture, *outputs.plot);
        }

        // No old file is replaced before every new one is complete. The audio, the result that
        // matters most, goes last: should a rename fail, the run fails with the old audio in place.
        outputs.audio.checkComplete();
        for (const auto* pending : {&outputs.essMap, &outputs.plot})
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
        outputs.audio.commit();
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
