#pragma once

#include "FamilyLookAndFeel.h"
#include "kit/audio/IoHost.h"
#include <array>

namespace family
{
// What a meter takes from its tap in one tick.
struct MeterReading
{
    int channels = 2;
    int samples = 0; // 0: nothing arrived since the last tick (the host stopped)
    bool clipped = false;
    std::array<float, 2> peak{}; // linear
};

// A level meter's moving parts, tick by tick: bars that rise at once and fall 1.2 dB per tick,
// hold lines that stay 60 ticks then fall 0.6 dB per tick, a clip mark lit for 90 ticks, and the
// loudest peak since the last reset.
struct MeterBallistics
{
    // One 33 ms tick. In picture mode levels above -14 dB are squeezed below -4 dB and the clip
    // mark never lights, for screenshots that do not look overloaded.
    void tick (const MeterReading&, bool pictureMode);
    // The readout's reset: loudest peak, clip mark and hold lines start again.
    void reset();
    // The loudest peak in dB with one decimal, or "-inf".
    juce::String readout() const;

    int channelsShown = 2;
    float maxSoFar = 0.0f;
    int clipTicks = 0;
    std::array<float, 2> bar{-120.0f, -120.0f};
    std::array<float, 2> hold{-120.0f, -120.0f};
    std::array<int, 2> holdTicks{};
};

// The input or output level meter beside the editor: peak or true-peak bars with hold lines, a
// clip mark and a readout of the loudest peak. Clicking the mode word switches true peak for the
// family; clicking the readout starts it again.
class LevelMeter : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    LevelMeter (IoHost&, bool isOutput, int top, int bottomMargin);
    ~LevelMeter() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // Whether ZA_PICTURE was set when first asked; kept for the life of the process.
    static bool pictureMode();

    // What a click on the mode word does: true peak on or off for every meter and plug-in of the family.
    void switchTruePeak();
    // What a click on the readout does.
    void resetReadout();

    bool showsTruePeak() const;
    // What a screen reader says of the meter: the readout and the mode, "-6.0 dB, peak".
    juce::String spokenValue() const;
    bool metersOutput() const noexcept { return isOutput; }
    const MeterBallistics& ballistics() const noexcept { return state; }
    const FamilyLookAndFeel& getLook() const noexcept { return look; }

private:
    // What a paint draws, in the meter's pixels and words: the moving parts that a tick may change.
    struct Drawn
    {
        int channels = 2;
        std::array<float, 2> barTop{}, holdY{}; // holdY < 0: no hold line
        bool clipLit = false, truePeak = false;
        juce::String readout;
        bool operator== (const Drawn&) const = default;
    };
    Drawn drawnNow() const;
    // Repaints the parts of the meter whose picture differs from what was last drawn.
    void repaintWhatMoved();

    float yOf (float db) const;
    // Tells screen readers when what they would say of the meter has changed.
    void announceValue();

    IoHost& host;
    FamilyLookAndFeel look; // the source of the palette only, never set on the component
    const bool isOutput;
    const int top, bottomMargin;
    int tickCount = 0;
    MeterBallistics state;
    Drawn shown; // what the screen shows, or will once the repaints asked for are done
    juce::String lastSpokenValue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
} // namespace family
