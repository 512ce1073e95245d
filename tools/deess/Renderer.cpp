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
#include <array>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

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
// The de-essed audio kept as float between de-essing and delivering, frames interleaved, in a
// temporary file beside the output (which a stop signal removes like the output's own).
class ScratchAudio
{
public:
    ScratchAudio (const juce::File& output, int channels)
        : file (output.getSiblingFile (output.getFileName() + ".deessed"), true)
        , numChannels (channels)
    {
    }

    bool write (const juce::AudioBuffer<float>& block, int frames)
    {
        frame.resize ((size_t) (frames * numChannels));
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float* x = block.getReadPointer (ch);
            for (int i = 0; i < frames; ++i)
                frame[(size_t) (i * numChannels + ch)] = x[i];
        }
        return file.write (frame.data(), frame.size() * sizeof (float));
    }

    // Reads the frames back from the start, a block at a time, into `block` (planar): the number
    // of frames read, 0 at the end.
    void rewind() { file.seek (0, SEEK_SET); }
    int read (juce::AudioBuffer<float>& block)
    {
        frame.resize ((size_t) (block.getNumSamples() * numChannels));
        std::size_t got = 0;
        const std::size_t wanted = frame.size() * sizeof (float);
        auto* bytes = reinterpret_cast<char*> (frame.data());
        while (got < wanted)
        {
            const auto n = file.read (bytes + got, wanted - got);
            if (n <= 0)
                break;
            got += (std::size_t) n;
        }
        const int frames = (int) (got / (sizeof (float) * (std::size_t) numChannels));
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* x = block.getWritePointer (ch);
            for (int i = 0; i < frames; ++i)
                x[i] = frame[(size_t) (i * numChannels + ch)];
        }
        return frames;
    }

    std::string failure() const { return file.failure(); }

private:
    PendingFile file; // never committed: removed with this
    int numChannels;
    std::vector<float> frame;
};
// Reads the float copy back through the gain on a thread of its own, a few blocks ahead of the
// encoder, so that reading and encoding share the machine's cores as de-essing and encoding do.
class GainedBlocks
{
public:
    GainedBlocks (ScratchAudio& source, int channels, float gain)
        : scratch (source)
        , factor (gain)
    {
        for (auto& slot : slots)
            slot.block.setSize (channels, AudioFileWriter::maxBlock);
        scratch.rewind();
        reader = std::thread ([this] { run(); });
    }

    ~GainedBlocks()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            stopping = true;
        }
        changed.notify_all();
        reader.join();
    }

    // The next block through the gain, and its frames (0 at the end). The block stays as it is
    // until the next call.
    std::pair<juce::AudioBuffer<float>*, int> next()
    {
        std::unique_lock<std::mutex> guard (lock);
        if (taken > 0)
        {
            ++consumed; // the block handed out last time is free again
            changed.notify_all();
        }
        changed.wait (guard, [this] { return filled > consumed; });
        auto& slot = slots[(size_t) (consumed % slotCount)];
        taken = 1;
        return {&slot.block, slot.frames};
    }

private:
    void run()
    {
        for (std::int64_t index = 0;; ++index)
        {
            {
                std::unique_lock<std::mutex> guard (lock);
                changed.wait (guard, [&] { return stopping || index - consumed < slotCount; });
                if (stopping)
                    return;
            }
            auto& slot = slots[(size_t) (index % slotCount)];
            slot.frames = scratch.read (slot.block);
            slot.block.applyGain (0, slot.frames, factor);
            {
                const std::lock_guard<std::mutex> guard (lock);
                filled = index + 1;
            }
            changed.notify_all();
            if (slot.frames == 0)
                return;
        }
    }

    struct Slot
    {
        juce::AudioBuffer<float> block;
        int frames = 0;
    };
    static constexpr int slotCount = 4;
    ScratchAudio& scratch;
    float factor;
    std::array<Slot, slotCount> slots;
    std::mutex lock;
    std::condition_variable changed;
    std::int64_t filled = 0, consumed = 0;
    int taken = 0;
    bool stopping = false;
    std::thread reader;
};
} // namespace

// What a render holds between de-essing and delivering.
class DeessedFile
{
public:
    RenderJob job;
    FileReport report;
    const OutputKind* kind = nullptr;
    SampleFormat format;
    Metadata metadata;
    std::optional<FrameStats> stats;
    float viewLowHz = 0.0f, viewHighHz = 0.0f, rangeDb = 0.0f;
    std::optional<PendingFile> audio; // written as de-essed (no delivery), else in delivering
    std::optional<AudioFileWriter> writer;
    std::optional<ScratchAudio> scratch; // with a delivery: the de-essed audio before its gain
    std::optional<PendingFile> essMap, plot;
    std::vector<FrameRow> rows; // the ess map's, written once the gain is known
    std::optional<InputOutputLevels> levels;

    // The output's pending file and writer, with what goes into its header before the audio.
    void openAudio (double sampleRate, int channels)
    {
        audio.emplace (job.output, job.force);
        writer.emplace (*audio, *kind, format, sampleRate, channels);
        metadata.writeBeforeAudio (writer->sndfile(), *kind);
    }
};

Deessing::Deessing() = default;
Deessing::Deessing (Deessing&&) noexcept = default;
Deessing& Deessing::operator= (Deessing&&) noexcept = default;
Deessing::~Deessing() = default;

LevelMeter& deessedMeter (DeessedFile& file) { return file.levels->outputMeter(); }

Deessing deess (const RenderJob& job, const Settings& settings, const std::atomic<bool>& cancel,
                const std::function<void (std::int64_t)>& progress)
{
    Deessing result;
    auto& report = result.report;
    report.input = job.input.getFullPathName().toStdString();
    if (job.writesAudio())
        report.output = job.output.getFullPathName().toStdString();
    const auto started = juce::Time::getMillisecondCounterHiRes();

    try
    {
        auto held = std::make_unique<DeessedFile>();
        auto& d = *held;
        d.job = job;
        d.kind = job.writesAudio() ? outputKindFor (job.output) : nullptr;
        if (job.writesAudio() && d.kind == nullptr)
            throw Failure (report.output + ": cannot write this kind of file (use " + writableExtensions() + ")");
        auto input = InputFile::open (job.input, cancel);
        d.metadata = Metadata::read (input->descriptor(), input->kind());

        const int channels = input->channels();
        const double rate = input->sampleRate();
        // Measuring only, the report gives the input's sample format.
        d.format = d.kind != nullptr ? chooseSampleFormat (*d.kind, input->sampleFormat(), job.sampleFormat)
                                     : input->sampleFormat();
        report.sampleRate = rate;
        report.channels = channels;
        report.sampleFormat = d.format.text();
        report.bitDepth = d.format.kind == SampleFormat::Kind::coded ? 0 : d.format.bits;

        auto processor = makeProcessor (channels);
        settings.applyTo (*processor);
        processor->prepareToPlay (rate, renderBlockSize);
        // Nobody reads the meters here; their true-peak filters would only cost time.
        processor->io.truePeak.store (false);
        const std::int64_t latency = processor->lookaheadSamples();
        auto& dsp = processor->dsp;

        InputOutputLevels::Write write;
        if (d.kind != nullptr && job.delivery)
        {
            d.scratch.emplace (job.output, channels);
            write = [&d] (juce::AudioBuffer<float>& out, int count) { return d.scratch->write (out, count); };
        }
        else if (d.kind != nullptr)
        {
            d.openAudio (rate, channels);
            write = [&d] (juce::AudioBuffer<float>& out, int count) { return d.writer->write (out, 0, count); };
        }
        // The ess map and the picture are made last (they show the gain), but their places are
        // taken now: a folder that cannot be written fails the file before it is rendered.
        if (job.essMap)
            d.essMap.emplace (*job.essMap, job.force);
        if (job.plot)
            d.plot.emplace (*job.plot, job.force);

        try
        {
            d.levels.emplace (channels, rate, renderBlockSize, std::move (write));
        }
        catch (const Failure& failure)
        {
            throw Failure (report.input + ": " + failure.what());
        }
        const auto writeError = [&d, &report]
        {
            return Failure (report.output + ": write error (" +
                            (d.scratch ? d.scratch->failure() : d.audio->failure()) + ")");
        };
        d.stats.emplace (rate, plotColumns);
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
            if (d.levels->writeFailed())
                throw writeError();
            // (A delivery's gain would move them: its check of the peaks says what counts then.)
            if (d.kind == nullptr && !job.delivery)
                countOvers (block, skip, keep, report);
            d.levels->add (inputBlock, got, block, skip, keep);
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
                d.stats->add (row, firstFilePosition + skip, keep, heard ? &in : nullptr, heard ? &out : nullptr);
                if (d.essMap)
                    d.rows.push_back (row);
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
        std::tie (report.in, report.out) = d.levels->finish();
        if (d.levels->writeFailed())
            throw writeError();

        report.largestReductionDb = d.stats->largestReductionDb();
        report.averageReductionDb = d.stats->averageReductionDb();
        report.secondsReducing = d.stats->secondsReducing();
        report.frames = d.stats->frames();
        report.sibilantFrames = d.stats->sibilantFrames();
        report.autoBand = processor->parameters.getRawParameterValue (ParamId::autoBand)->load() > 0.5f;
        report.bandLowHz = dsp.bandLowHz.load();
        report.bandHighHz = dsp.bandHighHz.load();
        report.centreHz = dsp.autoCentreHz.load();
        d.viewLowHz = dsp.viewLowHz.load();
        d.viewHighHz = dsp.viewHighHz.load();
        d.rangeDb = processor->parameters.getRawParameterValue (ParamId::range)->load();
        report.renderSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        d.report = report;
        result.file = std::move (held);
    }
    catch (const Failure& failure)
    {
        report.error = failure.what();
    }
    catch (const std::exception& e)
    {
        report.error = report.input + ": " + e.what();
    }
    if (!report.ok())
        report.renderSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    return result;
}

FileReport deliver (Deessing&& deessed, const GainPlan& gain, const std::atomic<bool>& cancel,
                    const std::optional<Level>& album)
{
    if (deessed.file == nullptr)
        return deessed.report;
    auto held = std::move (deessed.file);
    auto& d = *held;
    auto report = d.report;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    try
    {
        if (cancel.load())
            throw Failure (report.input + ": interrupted");
        if (d.job.delivery)
        {
            report.delivery = DeliveryReport{*d.job.delivery, gain, report.out, {}, album,
                                             d.kind != nullptr && d.kind->isCoded()};
            report.out = report.out.withGain (gain.gainDb);
            report.delivery->checks = checkRules (*d.job.delivery, report.out);
        }
        if (d.scratch)
        {
            // The de-essed audio once more, through the gain, into the output's own format.
            d.openAudio (report.sampleRate, report.channels);
            const auto factor = (float) juce::Decibels::decibelsToGain (gain.gainDb, -1000.0);
            std::int64_t delivered = 0;
            {
                GainedBlocks blocks (*d.scratch, report.channels, factor);
                for (;;)
                {
                    const auto [block, frames] = blocks.next();
                    if (frames == 0)
                        break;
                    if (cancel.load())
                        throw Failure (report.input + ": interrupted");
                    if (!d.writer->write (*block, 0, frames))
                        throw Failure (report.output + ": write error (" + d.audio->failure() + ")");
                    delivered += frames;
                }
            }
            if (delivered != report.samples)
                throw Failure (report.output + ": the de-essed audio kept beside it could not be read back (" +
                               std::to_string (delivered) + " of " + std::to_string (report.samples) +
                               " samples; " + d.scratch->failure() + ")");
            d.scratch.reset();
        }
        if (d.writer)
        {
            report.overSamples = d.writer->overs().samples;
            report.overPeak = d.writer->overs().peak;
            report.clipped = d.writer->clips();
            // The files' last writes happen as they close; checkComplete below says whether they went in.
            d.writer->close();
            d.metadata.writeAfterAudio (*d.audio, *d.kind);
            report.metadataKept = d.metadata.kept();
            report.metadataNotKept = d.metadata.notKept();
        }
        if (d.essMap)
        {
            auto stream = d.essMap->openStream();
            EssMapWriter map (*stream, report.sampleRate);
            for (const auto& row : d.rows)
                map.write (row, gain.gainDb);
        }
        if (d.plot)
        {
            const PlotInput picture{report, *d.stats, d.viewLowHz, d.viewHighHz, d.rangeDb};
            writePlot (picture, *d.plot);
        }

        // No old file is replaced before every new one is complete. The audio, the result that
        // matters most, goes last: should a rename fail, the run fails with the old audio in place.
        for (const auto* pending : {&d.audio, &d.essMap, &d.plot})
            if (pending->has_value())
                (*pending)->checkComplete();
        if (d.essMap)
        {
            d.essMap->commit();
            report.essMap = d.job.essMap->getFullPathName().toStdString();
        }
        if (d.plot)
        {
            d.plot->commit();
            report.plot = d.job.plot->getFullPathName().toStdString();
        }
        if (d.audio)
            d.audio->commit();
    }
    catch (const Failure& failure)
    {
        report.error = failure.what();
    }
    catch (const std::exception& e)
    {
        report.error = report.input + ": " + e.what();
    }
    report.renderSeconds += (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    return report;
}

FileReport render (const RenderJob& job, const Settings& settings, const std::atomic<bool>& cancel,
                   const std::function<void (std::int64_t)>& progress)
{
    auto deessed = deess (job, settings, cancel, progress);
    GainPlan gain;
    if (job.delivery && deessed.file != nullptr)
        gain = planGain (*job.delivery, deessed.report.out);
    return deliver (std::move (deessed), gain, cancel);
}
} // namespace deess
