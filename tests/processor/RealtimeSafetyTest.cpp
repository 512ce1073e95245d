#include "ProcessorFixture.h"
#include "SignalHelpers.h"
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <limits>
#include <mutex>
#include <new>
#include <pthread.h>
#include <thread>

//==============================================================================
// Real-time watch: every allocation and release of the program, and every mutex it locks, goes
// through the functions below. They only count on a thread that has armed them, and only while
// armed, so the rest of the test program (and JUCE's other threads) allocate and lock as usual.
// Sanitizer builds bring their own allocator and intercept locking themselves, so there the
// watch is left out and the tests that need it are skipped.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZA_REALTIME_WATCH 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZA_REALTIME_WATCH 0
#endif
#endif
#if !defined(ZA_REALTIME_WATCH) && defined(__GLIBC__)
#define ZA_REALTIME_WATCH 1
#endif
#ifndef ZA_REALTIME_WATCH
#define ZA_REALTIME_WATCH 0
#endif

namespace
{
thread_local bool watchArmed = false;
thread_local long heapOperations = 0;
thread_local long locksTaken = 0;

[[maybe_unused]] inline void noteHeapOperation() noexcept
{
    if (watchArmed)
        ++heapOperations;
}

[[maybe_unused]] inline void noteLock() noexcept
{
    if (watchArmed)
        ++locksTaken;
}

// Counts the heap operations and mutex locks made on this thread while it lives.
struct RealtimeWatch
{
    RealtimeWatch() noexcept
    {
        heapOperations = 0;
        locksTaken = 0;
        watchArmed = true;
    }
    ~RealtimeWatch() noexcept { watchArmed = false; }
    long heap() const noexcept { return heapOperations; }
    long locks() const noexcept { return locksTaken; }
};
} // namespace

#if ZA_REALTIME_WATCH
// Mutexes: JUCE's CriticalSection and std::mutex both come down to these.
namespace
{
using MutexFunction = int (*) (pthread_mutex_t*);
MutexFunction realMutexLock = nullptr, realMutexTryLock = nullptr;

MutexFunction next (const char* name) noexcept { return reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, name)); }
} // namespace

extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
    {
        noteLock();
        if (realMutexLock == nullptr)
            realMutexLock = next ("pthread_mutex_lock");
        return realMutexLock (mutex);
    }
    int pthread_mutex_trylock (pthread_mutex_t* mutex) noexcept
    {
        noteLock();
        if (realMutexTryLock == nullptr)
            realMutexTryLock = next ("pthread_mutex_trylock");
        return realMutexTryLock (mutex);
    }
}
#endif

#if ZA_REALTIME_WATCH
// C allocation (JUCE's HeapBlock and AudioBuffer use it directly) goes to glibc's own entry points.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size) noexcept
    {
        noteHeapOperation();
        return __libc_malloc (size);
    }
    void* calloc (std::size_t count, std::size_t size) noexcept
    {
        noteHeapOperation();
        return __libc_calloc (count, size);
    }
    void* realloc (void* p, std::size_t size) noexcept
    {
        noteHeapOperation();
        return __libc_realloc (p, size);
    }
    void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
    {
        noteHeapOperation();
        return __libc_memalign (alignment, size);
    }
    void* memalign (std::size_t alignment, std::size_t size) noexcept
    {
        noteHeapOperation();
        return __libc_memalign (alignment, size);
    }
    int posix_memalign (void** out, std::size_t alignment, std::size_t size) noexcept
    {
        noteHeapOperation();
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return 22; // EINVAL
        void* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return 12; // ENOMEM
        *out = p;
        return 0;
    }
    void free (void* p) noexcept
    {
        if (p != nullptr)
            noteHeapOperation();
        __libc_free (p);
    }
}

// C++ allocation on top of the C functions above, so each operation is counted once.
namespace
{
void* allocate (std::size_t size)
{
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    const auto a = std::max ((std::size_t) alignment, sizeof (void*));
    void* p = nullptr;
    if (posix_memalign (&p, a, size == 0 ? 1 : size) == 0)
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    void* p = nullptr;
    return posix_memalign (&p, std::max ((std::size_t) a, sizeof (void*)), size == 0 ? 1 : size) == 0 ? p : nullptr;
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t& tag) noexcept
{
    return operator new (size, a, tag);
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
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
#endif

namespace
{
using za::test::setParam;

constexpr double rate = 48000.0;

// A voice: a vowel-like tone with bursts of sibilant noise in the 5-10 kHz region, one second.
const za::test::Samples& voice()
{
    static const auto signal = []
    {
        const int n = (int) rate;
        auto esses = za::test::bandNoise (n, rate, 5000.0, 10000.0, 0.12f, 5);
        za::test::gateIntoBursts (esses, rate, 0.1, 0.3, 0.08);
        return za::test::mix (za::test::voicedTone (n, rate, 180.0, 0.3f), esses);
    }();
    return signal;
}

std::unique_ptr<SoolAudioProcessor> makeProcessor (int channels, int blockSize)
{
    auto p = std::make_unique<SoolAudioProcessor>();
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    EXPECT_TRUE (p->setBusesLayout (layout));
    p->setRateAndBufferSizeDetails (rate, blockSize);
    p->prepareToPlay (rate, blockSize);
    return p;
}

// Fills a block from the voice, the right channel a little quieter, continuing at `position`.
void fillFromVoice (juce::AudioBuffer<float>& block, long long& position)
{
    const auto& v = voice();
    for (int j = 0; j < block.getNumSamples(); ++j, ++position)
    {
        const float x = v[(size_t) (position % (long long) v.size())];
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            block.setSample (ch, j, ch == 0 ? x : 0.8f * x);
    }
}

//==============================================================================
// The audio thread neither allocates nor locks: not in processBlock, at any block size, mono or
// stereo, while every switch and knob moves between blocks the way a user moves them, and not
// when the host automates "live" and "lookahead" on the audio thread just before a block.
class Realtime : public ::testing::TestWithParam<std::tuple<int, int>>
{
};

TEST_P (Realtime, ProcessBlockAndAutomationNeitherAllocateNorLock)
{
#if !ZA_REALTIME_WATCH
    GTEST_SKIP() << "the real-time watch is left out of sanitizer builds";
#endif
    const auto [channels, blockSize] = GetParam();
    auto processor = makeProcessor (channels, blockSize);
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    auto* lookahead = processor->parameters.getParameter (ParamId::lookahead);
    auto* live = processor->parameters.getParameter (ParamId::live);
    auto* range = processor->parameters.getParameter (ParamId::range);

    // JUCE itself locks to tell a parameter's listeners of a change (its own listener lists), on
    // whatever thread the change is made. That many locks per change, taken on a parameter no
    // one of ours watches, is the most an automated change may cost; the plug-in adds none.
    long locksPerChange = -1, heapPerChange = -1;
    std::thread (
        [&]
        {
            RealtimeWatch watch;
            range->setValueNotifyingHost (range->getValue() > 0.5f ? 0.25f : 0.75f);
            locksPerChange = watch.locks();
            heapPerChange = watch.heap();
        })
        .join();
    EXPECT_EQ (heapPerChange, 0);

    // Each step flips one switch, so every switch goes on and later off again, and moves the
    // knobs at random, from the message thread. A step lasts 2048 samples: two analysis frames,
    // and longer than a bypass fade, so full bypass is reached too.
    const char* switches[] = {ParamId::bypass,   ParamId::gainMatch, ParamId::listen, ParamId::mode,
                              ParamId::autoBand, ParamId::live,      nullptr /* true peak */};
    constexpr int numSwitches = (int) std::size (switches);
    bool state[numSwitches] = {false, false, false, true, true, false, false};
    juce::Random random (1234);
    const int blocksPerStep = (2048 + blockSize - 1) / blockSize;
    long long position = 0;
    long worstHeap = 0, worstExtraLocks = 0;
    int worstHeapStep = -1, worstLockStep = -1;

    for (int step = 0; step < 3 * numSwitches; ++step)
    {
        const int k = step % numSwitches;
        state[k] = !state[k];
        if (switches[k] != nullptr)
            setParam (*processor, switches[k], state[k] ? 1.0f : 0.0f);
        else
            processor->io.truePeak = state[k];
        setParam (*processor, ParamId::lookahead, random.nextFloat() * 15.0f);
        setParam (*processor, ParamId::threshold, -14.0f * random.nextFloat());
        setParam (*processor, ParamId::range, 20.0f * random.nextFloat());
        setParam (*processor, ParamId::width, 0.3f + 1.7f * random.nextFloat());
        setParam (*processor, ParamId::lowFreq, 2000.0f + 6000.0f * random.nextFloat());
        setParam (*processor, ParamId::highFreq, 8000.0f + 8000.0f * random.nextFloat());
        setParam (*processor, ParamId::inGain, -24.0f + 48.0f * random.nextFloat());
        setParam (*processor, ParamId::outGain, -24.0f + 48.0f * random.nextFloat());
        za::test::pumpMessages (1); // lets the latency follow "live" and "lookahead", as in a host

        // The blocks run on an audio thread of their own; on some of them the host first
        // automates the look-ahead, and now and then "live", as a host's automation lane would.
        std::thread audio (
            [&]
            {
                for (int b = 0; b < blocksPerStep; ++b)
                {
                    fillFromVoice (block, position);
                    RealtimeWatch watch;
                    int changes = 0;
                    if (b % 2 == 0)
                    {
                        lookahead->setValueNotifyingHost (lookahead->getValue() > 0.5f ? 0.2f : 0.8f);
                        ++changes;
                    }
                    if (b % 8 == 3)
                    {
                        live->setValueNotifyingHost (live->getValue() > 0.5f ? 0.0f : 1.0f);
                        ++changes;
                    }
                    processor->processBlock (block, midi);
                    const long heap = watch.heap(), extraLocks = watch.locks() - changes * locksPerChange;
                    if (heap > worstHeap)
                    {
                        worstHeap = heap;
                        worstHeapStep = step;
                    }
                    if (extraLocks > worstExtraLocks)
                    {
                        worstExtraLocks = extraLocks;
                        worstLockStep = step;
                    }
                }
            });
        audio.join();
    }
    EXPECT_EQ (worstHeap, 0) << "heap operations in one block, first seen in step " << worstHeapStep;
    EXPECT_EQ (worstExtraLocks, 0) << "locks beyond JUCE's own " << locksPerChange
                                   << " per change in one block, first seen in step " << worstLockStep;
}

// The watch itself must see what it is there to see.
TEST (RealtimeWatch, CountsAnAudioBufferMadeAndAMutexLockedWhileArmed)
{
#if !ZA_REALTIME_WATCH
    GTEST_SKIP() << "the real-time watch is left out of sanitizer builds";
#endif
    long heap = 0, locks = 0;
    juce::CriticalSection section;
    std::mutex mutex;
    {
        RealtimeWatch watch;
        juce::AudioBuffer<float> buffer (2, 64);
        auto text = std::make_unique<juce::String> ("x");
        {
            const juce::ScopedLock lock (section);
        }
        {
            const std::lock_guard<std::mutex> guard (mutex);
        }
        heap = watch.heap();
        locks = watch.locks();
    }
    EXPECT_GE (heap, 2);
    EXPECT_EQ (locks, 2);
}

INSTANTIATE_TEST_SUITE_P (BlockSizes, Realtime,
                          ::testing::Combine (::testing::Values (1, 2),
                                              ::testing::Values (1, 2, 3, 31, 64, 512, 1000, 4096)),
                          [] (const auto& testInfo)
                          {
                              return std::string (std::get<0> (testInfo.param) == 1 ? "Mono" : "Stereo") + "_" +
                                     std::to_string (std::get<1> (testInfo.param));
                          });

//==============================================================================
// NaN or infinity from the host must not take the plug-in down: the broken block comes out
// finite, and so does the very next finite block and everything after it.
struct Fault
{
    const char* name;
    float inGainDb;
    float (*sample) (int channel, int index); // the broken block's samples
};

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

const Fault faults[] = {
    {"NaNBlock", 0.0f, [] (int, int) { return nan; }},
    {"OneNaN", 0.0f, [] (int ch, int j) { return ch == 0 && j == 100 ? nan : 0.1f; }},
    {"PlusInfinity", 0.0f, [] (int, int) { return inf; }},
    {"MinusInfinityInOneSample", 0.0f, [] (int ch, int j) { return ch == 0 && j == 7 ? -inf : 0.1f; }},
    {"Plus1e30", 0.0f, [] (int, int) { return 1.0e30f; }},
    {"Minus1e30", 0.0f, [] (int, int) { return -1.0e30f; }},
    {"Alternating1e30", 0.0f, [] (int, int j) { return j % 2 == 0 ? 1.0e30f : -1.0e30f; }},
    // Finite input that the input gain pushes past the largest float.
    {"OverflowsWithInputGain", 12.0f, [] (int, int j) { return j % 3 == 0 ? 3.0e38f : -3.0e38f; }},
};

class NonFiniteRecovery : public ::testing::TestWithParam<std::tuple<Fault, int, bool>>
{
};

bool allFinite (const juce::AudioBuffer<float>& block)
{
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        for (int j = 0; j < block.getNumSamples(); ++j)
            if (!std::isfinite (block.getSample (ch, j)))
                return false;
    return true;
}

TEST_P (NonFiniteRecovery, NextFiniteBlockIsFinite)
{
    const auto [fault, channels, bypassed] = GetParam();
    constexpr int blockSize = 512;
    auto processor = makeProcessor (channels, blockSize);
    // Every state the signal can reach is in use: gain match, true-peak meters, the de-esser
    // cutting hard, and in one variant the dry rings of a full bypass.
    setParam (*processor, ParamId::gainMatch, 1.0f);
    setParam (*processor, ParamId::threshold, -14.0f);
    setParam (*processor, ParamId::inGain, fault.inGainDb);
    setParam (*processor, ParamId::bypass, bypassed ? 1.0f : 0.0f);
    processor->io.truePeak = true;

    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    long long position = 0;
    for (int b = 0; b < 20; ++b)
    {
        fillFromVoice (block, position);
        processor->processBlock (block, midi);
    }

    for (int ch = 0; ch < channels; ++ch)
        for (int j = 0; j < blockSize; ++j)
            block.setSample (ch, j, fault.sample (ch, j));
    processor->processBlock (block, midi);
    EXPECT_TRUE (allFinite (block)) << "the broken block itself";

    // The level meters take the taps after every block, as their timer does; what they show while
    // an absurd but finite level passes through the look-ahead is the host's business, but it
    // must be finite again once that has gone by.
    auto meterReadsFinite = [&processor, channels = channels]
    {
        bool finite = true;
        for (auto* tap : {&processor->io.inTap, &processor->io.outTap})
            for (int ch = 0; ch < channels; ++ch)
            {
                finite = std::isfinite (tap->peak[(size_t) ch].exchange (0.0f)) && finite;
                finite = std::isfinite (tap->sumSquares[(size_t) ch].exchange (0.0f)) && finite;
            }
        return finite;
    };
    meterReadsFinite();

    double inSquares = 0.0, outSquares = 0.0;
    for (int b = 0; b < 40; ++b)
    {
        fillFromVoice (block, position);
        if (b >= 20)
            inSquares += block.getRMSLevel (0, 0, blockSize) * block.getRMSLevel (0, 0, blockSize);
        processor->processBlock (block, midi);
        ASSERT_TRUE (allFinite (block)) << "finite block " << b << " after the broken one";
        const bool metersFinite = meterReadsFinite();
        if (b >= 2) // past the look-ahead
        {
            EXPECT_TRUE (metersFinite) << "meter read after finite block " << b;
        }
        if (b >= 20)
            outSquares += block.getRMSLevel (0, 0, blockSize) * block.getRMSLevel (0, 0, blockSize);
    }
    // The sound is back, not muted for good (the de-esser and the match may move it a little).
    EXPECT_GT (outSquares, inSquares * 0.01);

    // What the editor reads is finite again too.
    EXPECT_TRUE (std::isfinite (processor->io.publishedMatchDb.load()));
    EXPECT_TRUE (std::isfinite (processor->dsp.reductionDb.load()));
    EXPECT_TRUE (std::isfinite (processor->dsp.detectorDb.load()));
}

INSTANTIATE_TEST_SUITE_P (Faults, NonFiniteRecovery,
                          ::testing::Combine (::testing::ValuesIn (faults), ::testing::Values (1, 2),
                                              ::testing::Bool()),
                          [] (const auto& testInfo)
                          {
                              return std::string (std::get<0> (testInfo.param).name) +
                                     (std::get<1> (testInfo.param) == 1 ? "_Mono" : "_Stereo") +
                                     (std::get<2> (testInfo.param) ? "_Bypassed" : "");
                          });
} // namespace
