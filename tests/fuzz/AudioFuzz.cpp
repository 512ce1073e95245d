// Fuzzes the audio path the way hosts drive it. The input is a script of operations: prepare
// at a rate from 8 kHz to 384 kHz with a mono or stereo layout, blocks of 0 to 8192 samples
// (silence, tones, noise, or NaN, infinities, denormals and +-1e30 mixed in), parameter changes,
// state restores, bypass flips, resets and runs of the message loop. After each step:
//   - nothing crashes, and processBlock allocates nothing;
//   - a block whose input is finite comes out finite, whatever came before it;
//   - the reported latency equals lookaheadSamples() after prepare and after the message loop
//     has run the latency watchers.
#include "FuzzSupport.h"
#include <array>
#include <limits>
#include <new>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #include <sanitizer/allocator_interface.h>
  #define ZA_FUZZ_MALLOC_HOOKS 1
 #endif
#endif

//==============================================================================
// Allocation counting. Armed only on the thread running processBlock and only around the
// call, so allocations of the harness, JUCE's start-up and libFuzzer itself do not count.
namespace
{
thread_local bool countingAllocations = false;
std::atomic<int> allocationsWhileArmed { 0 };

void noteAllocation() noexcept
{
    if (countingAllocations)
        allocationsWhileArmed.fetch_add (1, std::memory_order_relaxed);
}

void* allocate (std::size_t size)
{
    noteAllocation();
    return std::malloc (size == 0 ? 1 : size);
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    const auto a = std::max ((std::size_t) alignment, sizeof (void*));
    return std::aligned_alloc (a, (size + a - 1) / a * a);
}

#if ZA_FUZZ_MALLOC_HOOKS
// Catches malloc, calloc and realloc as well (JUCE's HeapBlock uses them).
void mallocHook (const volatile void*, std::size_t)
{
    noteAllocation();
}
void freeHook (const volatile void*) {}
#endif
} // namespace

// The replacements hand out malloc's memory, so free is the right release for every form.
#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new (std::size_t size)
{
    if (auto* p = allocate (size))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t size)
{
    return operator new (size);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate (size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate (size);
}
void* operator new (std::size_t size, std::align_val_t alignment)
{
    if (auto* p = allocateAligned (size, alignment))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return operator new (size, alignment);
}
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

//==============================================================================
namespace
{
using za::fuzz::ByteScript;
using za::fuzz::fail;

constexpr int maxBlock = 8192;

constexpr double commonRates[] = { 8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000 };

// Values a broken upstream plug-in or a careless host can deliver. The last ones are finite.
constexpr float specials[] = {
    std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
    std::numeric_limits<float>::infinity(),  -std::numeric_limits<float>::infinity(),
    1.0e30f, -1.0e30f, 1.0e-40f, -1.0e-40f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
    1.0f, -1.0f, 0.9996f, 1.0001f, 0.0f, -0.0f,
};

// Finite input stays finite through +-24 dB gains only if it is not near the top of float's range.
constexpr float largestInput = 1.0e30f;

struct Audio
{
    Audio()
    {
        for (size_t ch = 0; ch < channels.size(); ++ch)
        {
            channels[ch].assign (maxBlock, 0.0f);
            pointers[ch] = channels[ch].data();
        }
    }
    std::array<std::vector<float>, 2> channels;
    std::array<float*, 2> pointers {};
};

Audio& audio()
{
    static Audio a;
    return a;
}

struct Noise
{
    std::uint32_t state;
    float next() noexcept
    {
        state = state * 1664525u + 1013904223u;
        return (float) (std::int32_t) state * (1.0f / 2147483648.0f);
    }
};

// Fills one channel from the script; returns whether every sample is finite.
bool fillChannel (ByteScript& s, float* x, int n, double rate)
{
    const auto pattern = s.u8() % 7;
    const float level = std::pow (10.0f, -(float) (s.u8() % 100) / 20.0f); // 0 to -99 dB
    Noise noise { s.u32() };
    switch (pattern)
    {
        case 0:
            std::fill (x, x + n, 0.0f);
            break;
        case 1: // a tone anywhere up to Nyquist: sibilant frequencies get reduced
        {
            const double hz = 20.0 + (double) s.u16() / 65535.0 * (rate * 0.5);
            for (int j = 0; j < n; ++j)
                x[j] = level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * j / rate);
            break;
        }
        case 2: // white noise: plenty of energy in the ess band
            for (int j = 0; j < n; ++j)
                x[j] = level * noise.next();
            break;
        case 3: // one special value throughout
            std::fill (x, x + n, specials[s.u8() % std::size (specials)]);
            break;
        case 4: // noise with specials dropped in at chosen places
        {
            for (int j = 0; j < n; ++j)
                x[j] = level * noise.next();
            const int count = s.u8() % 8;
            for (int k = 0; k < count && n > 0; ++k)
                x[s.u16() % n] = specials[s.u8() % std::size (specials)];
            break;
        }
        case 5: // raw float bit patterns from the script, repeated
        {
            std::array<float, 16> pool {};
            for (auto& v : pool)
                v = s.rawFloat();
            for (int j = 0; j < n; ++j)
                x[j] = pool[(size_t) j % pool.size()];
            break;
        }
        default: // bursts of loud noise between silences, like esses between words
            for (int j = 0; j < n; ++j)
                x[j] = ((j / 512) % 3 == 0) ? noise.next() : 0.0f;
            break;
    }
    for (int j = 0; j < n; ++j)
        if (! std::isfinite (x[j]) || std::abs (x[j]) > largestInput)
            return false;
    return true;
}

class Session
{
public:
    explicit Session (ByteScript& script) : s (script) {}

    void run()
    {
        for (int step = 0; step < 64 && ! s.done(); ++step)
        {
            switch (s.u8() % 8)
            {
                case 0: prepare(); break;
                case 1: case 2: processOneBlock(); break;
                case 3: changeParameter(); break;
                case 4: restoreState(); break;
                case 5: flipBypass(); break;
                case 6: runMessageLoop(); break;
                default: resetOrSave(); break;
            }
        }
        runMessageLoop();
        za::fuzz::checkParametersLegal (p);
    }

private:
    void checkLatency (const char* when)
    {
        if (p.getLatencySamples() != p.lookaheadSamples())
            fail ("latency differs from the look-ahead", juce::String (when) + ": " + juce::String (p.getLatencySamples())
                                                             + " vs " + juce::String (p.lookaheadSamples()));
    }

    void prepare()
    {
        const auto pick = s.u8();
        const double rate = pick < 200 ? commonRates[pick % std::size (commonRates)]
                                       : 8000.0 + (double) (s.u32() % 376001u);
        const bool stereo = (s.u8() & 1) != 0;
        const int block = s.u16() % (maxBlock + 1);
        const auto how = s.u8() % 3;
        const auto set = stereo ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();

        p.releaseResources();
        if (how == 0)
        {
            // Hosts ask first; a layout the plug-in refuses must leave it as it was.
            juce::AudioProcessor::BusesLayout odd;
            odd.inputBuses.add (juce::AudioChannelSet::mono());
            odd.outputBuses.add (juce::AudioChannelSet::stereo());
            const auto before = p.getBusesLayout();
            if (p.setBusesLayout (odd) || p.getBusesLayout() != before)
                fail ("accepted mono in, stereo out");

            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (set);
            layout.outputBuses.add (set);
            if (! p.setBusesLayout (layout))
                fail ("refused a symmetric layout");
            p.setRateAndBufferSizeDetails (rate, block);
        }
        else
        {
            p.setPlayConfigDetails (set.size(), set.size(), rate, block);
        }
        p.prepareToPlay (rate, block);
        prepared = true;

        const int ins = p.getTotalNumInputChannels(), outs = p.getTotalNumOutputChannels();
        if (ins != outs || (ins != 1 && ins != 2))
            fail ("unexpected layout after prepare", juce::String (ins) + " in, " + juce::String (outs) + " out");
        checkLatency ("after prepare");
    }

    void processOneBlock()
    {
        const auto sizeByte = s.u8();
        // Mostly host-like sizes, sometimes anything up to the largest.
        const int n = sizeByte < 128 ? (int) (sizeByte % 5 == 0 ? 0 : (1 << (sizeByte % 14)))
                                     : s.u16() % (maxBlock + 1);
        const int channels = std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
        const double rate = prepared ? p.getSampleRate() : 44100.0;

        auto& a = audio();
        bool finiteInput = true;
        for (int ch = 0; ch < channels; ++ch)
            finiteInput &= fillChannel (s, a.channels[(size_t) ch].data(), n, rate);

        juce::AudioBuffer<float> buffer (a.pointers.data(), channels, n);
        juce::MidiBuffer midi;

#if ZA_FUZZ_MALLOC_HOOKS
        static const bool hooked = __sanitizer_install_malloc_and_free_hooks (mallocHook, freeHook) != 0;
        juce::ignoreUnused (hooked);
#endif
        allocationsWhileArmed = 0;
        countingAllocations = true;
        p.processBlock (buffer, midi);
        countingAllocations = false;
        if (allocationsWhileArmed.load() != 0)
            fail ("processBlock allocated", juce::String (allocationsWhileArmed.load()) + " times for a block of "
                                                + juce::String (n) + " samples");

        if (finiteInput)
            for (int ch = 0; ch < channels; ++ch)
                for (int j = 0; j < n; ++j)
                    if (! std::isfinite (a.channels[(size_t) ch][(size_t) j]))
                        fail ("non-finite output for finite input",
                              "channel " + juce::String (ch) + ", sample " + juce::String (j) + " of " + juce::String (n));
    }

    void changeParameter()
    {
        auto& param = za::fuzz::parameter (p, ParamId::all[s.u8() % ParamId::count]);
        const auto pick = s.u8() % 4;
        const float value = pick == 0 ? 0.0f : pick == 1 ? 1.0f : s.unit();
        // As a host's automation arrives: normalised, with the listeners told.
        param.setValueNotifyingHost (value);
    }

    void restoreState()
    {
        switch (s.u8() % 3)
        {
            case 0: // a state this session saved earlier
                if (saved.getSize() > 0)
                    p.setStateInformation (saved.getData(), (int) saved.getSize());
                break;
            case 1: // raw bytes
            {
                const auto bytes = s.take (s.u8());
                p.setStateInformation (bytes.data(), (int) bytes.size());
                break;
            }
            default: // a well-formed state with a few values from the script, in their own units
            {
                juce::XmlElement xml ("STATE");
                const int count = s.u8() % 6;
                for (int k = 0; k < count; ++k)
                {
                    auto* param = xml.createNewChildElement ("PARAM");
                    param->setAttribute ("id", ParamId::all[s.u8() % ParamId::count]);
                    param->setAttribute ("value", (double) ((float) (std::int16_t) s.u16() * 0.5f));
                }
                juce::MemoryBlock block;
                juce::AudioProcessor::copyXmlToBinary (xml, block);
                p.setStateInformation (block.getData(), (int) block.getSize());
                break;
            }
        }
        za::fuzz::checkParametersLegal (p);
    }

    void flipBypass()
    {
        auto& bypass = za::fuzz::parameter (p, ParamId::bypass);
        bypass.setValueNotifyingHost (bypass.getValue() > 0.5f ? 0.0f : 1.0f);
    }

    void runMessageLoop()
    {
        za::fuzz::dispatchMessages();
        // Before the first prepare the framework's initial latency of 0 stands (the constructor
        // reports none); from then on the watchers keep it in step.
        if (prepared)
            checkLatency ("after the message loop");
    }

    void resetOrSave()
    {
        if ((s.u8() & 1) != 0)
            p.reset();
        else
            p.getStateInformation (saved);
    }

    ByteScript& s;
    SoolAudioProcessor p;
    juce::MemoryBlock saved;
    bool prepared = false;
};
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    za::fuzz::initialise();
    audio();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    ByteScript script (data, size);
    Session session (script);
    session.run();
    return 0;
}
