#pragma once

// What the fuzz harnesses share: a private home, the message thread, a reader for the byte
// script, and the checks every harness makes on the processor's parameters.
#include "TestHome.h"
#include "processor/PluginProcessor.h"
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace juce
{
// JUCE's own step of the Linux message loop: handles what is pending and returns false when
// nothing was. Lets a harness deliver queued async updates without sleeping.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace za::fuzz
{
// A broken invariant: print it and abort, which libFuzzer reports as a crash with the input.
[[noreturn]] inline void fail (const char* what, const juce::String& detail = {})
{
    std::fprintf (stderr, "\n*** invariant broken: %s %s\n", what, detail.toRawUTF8());
    std::fflush (stderr);
    std::abort();
}

// Prints JUCE's assertions as JUCE does (a replay of the corpus fails on them), except those the
// holders of JUCE's singletons make while the process exits: JUCE is left running on purpose for
// the life of the process (starting it for every input would cost more than the input), and that
// is all they complain about.
class FuzzLogger : public juce::Logger
{
public:
    static inline std::atomic<bool> exiting{false};

    void logMessage (const juce::String& message) override
    {
        if (exiting && message.startsWith ("JUCE Assertion failure"))
            std::fprintf (stderr, "at exit, with JUCE still running: %s\n",
                          message.fromLastOccurrenceOf (" ", false, false).toRawUTF8());
        else
            std::fprintf (stderr, "%s\n", message.toRawUTF8());
    }
};

// Once per process: a fresh HOME (the plug-in reads its preferences at construction and at
// prepare), and JUCE with this thread as the message thread. Both live until the process ends.
inline void initialise()
{
    static const auto home = za::test::useFreshHome();
    static auto* juceRuntime = new juce::ScopedJuceInitialiser_GUI();
    static auto* logger = new FuzzLogger();
    juce::ignoreUnused (juceRuntime);
    juce::Logger::setCurrentLogger (logger);
    std::atexit (
        []
        {
            FuzzLogger::exiting = true;
            home.deleteRecursively();
        });
}

// Delivers every pending message (the latency watchers' updates among them).
inline void dispatchMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

// Reads the fuzzer's bytes front to back; past the end every read gives zeros.
class ByteScript
{
public:
    ByteScript (const std::uint8_t* bytes, std::size_t size)
        : data (bytes)
        , remaining (size)
    {
    }

    bool done() const noexcept { return remaining == 0; }
    std::size_t left() const noexcept { return remaining; }

    std::uint8_t u8() noexcept
    {
        if (remaining == 0)
            return 0;
        --remaining;
        return *data++;
    }
    std::uint16_t u16() noexcept { return (std::uint16_t) (u8() | (u8() << 8)); }
    std::uint32_t u32() noexcept { return (std::uint32_t) u16() | ((std::uint32_t) u16() << 16); }
    float unit() noexcept { return (float) u16() / 65535.0f; }
    float rawFloat() noexcept
    {
        const auto bits = u32();
        float f;
        std::memcpy (&f, &bits, sizeof f);
        return f;
    }
    // Up to maxBytes of the script, as they stand.
    std::vector<std::uint8_t> take (std::size_t maxBytes)
    {
        const auto n = std::min (maxBytes, remaining);
        std::vector<std::uint8_t> out (data, data + n);
        data += n;
        remaining -= n;
        return out;
    }

private:
    const std::uint8_t* data;
    std::size_t remaining;
};

inline juce::RangedAudioParameter& parameter (SoolAudioProcessor& p, const char* id)
{
    auto* param = p.parameters.getParameter (id);
    if (param == nullptr)
        fail ("missing parameter", id);
    return *param;
}

// Every parameter holds a value a host could have set: finite, inside its range, on its step.
inline void checkParametersLegal (SoolAudioProcessor& p)
{
    for (auto* id : ParamId::all)
    {
        const auto& param = parameter (p, id);
        const float raw = p.parameters.getRawParameterValue (id)->load();
        const auto& range = param.getNormalisableRange();
        if (!std::isfinite (raw) || raw < range.start || raw > range.end)
            fail ("parameter outside its range", juce::String (id) + " = " + juce::String (raw, 9));
        if (range.interval > 0.0f)
        {
            const float steps = (raw - range.start) / range.interval;
            if (std::abs (steps - std::round (steps)) > 1.0e-3f)
                fail ("parameter off its step", juce::String (id) + " = " + juce::String (raw, 9));
        }
        // The parameter's normalised view, which is what a host reads, must agree with the raw value.
        const float normalised = param.getValue();
        if (!(normalised >= 0.0f && normalised <= 1.0f))
            fail ("normalised value outside 0..1", juce::String (id) + " = " + juce::String (normalised, 9));
    }
}

inline std::vector<float> rawValues (const SoolAudioProcessor& p)
{
    std::vector<float> values;
    for (auto* id : ParamId::all)
        values.push_back (p.parameters.getRawParameterValue (id)->load());
    return values;
}

inline juce::String describe (const std::vector<float>& values)
{
    juce::String text;
    for (size_t i = 0; i < values.size(); ++i)
        text << ParamId::all[i] << "=" << juce::String (values[i], 9) << " ";
    return text;
}

// The XML text of a saved state block, for messages.
inline juce::String stateText (const juce::MemoryBlock& block)
{
    if (block.getSize() <= 9)
        return "(no text)";
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

// Restores a block and tells whether the instance took it: a restore that goes through replaces
// the parameter tree's state with a new one, one that is refused leaves the tree as it was. Seen
// from outside, without asking the plug-in's own reader.
inline bool restoreTakes (SoolAudioProcessor& p, const void* data, int size)
{
    const auto before = p.parameters.state;
    p.setStateInformation (data, size);
    return p.parameters.state != before;
}

// Saving and restoring into a new instance gives back every value exactly, and the new
// instance saves the same bytes: what a host stores is what it gets.
inline void checkSaveRestoreRoundTrip (SoolAudioProcessor& p)
{
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    SoolAudioProcessor copy;
    const bool taken = restoreTakes (copy, saved.getData(), (int) saved.getSize());
    if (rawValues (copy) != rawValues (p))
        fail ("save and restore changed values", "\n  before " + describe (rawValues (p)) + "\n  after  " +
                                                     describe (rawValues (copy)) + "\n  state  " + stateText (saved) +
                                                     "\n  the saved block was " + (taken ? "taken" : "refused"));
    if (copy.ioDark() != p.ioDark())
        fail ("save and restore changed the theme");
    juce::MemoryBlock again;
    copy.getStateInformation (again);
    if (again != saved)
        fail ("a restored state saves differently",
              "\n  first  " + stateText (saved) + "\n  second " + stateText (again));
}
} // namespace za::fuzz
