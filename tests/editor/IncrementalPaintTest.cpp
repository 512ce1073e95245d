// The window repaints only what changed. Here it lives in a window whose peer collects the parts
// asked to be repainted, as a window system does, and paints just those into its picture after
// every tick, as JUCE's peer does; after each tick that picture must equal a repaint of the whole
// window pixel for pixel. With nothing playing and nothing moving, nothing is asked for at all.
#include "EditorTestSupport.h"
#include "TestHome.h"
#include "UiTestSupport.h"
#include "kit/HeadlessWindow.h"
#include "kit/prefs/SharedPreferences.h"

using namespace za::test;

namespace
{
// The host's window: the family's window at a scale inside a window of the desktop that records
// what its components ask to have repainted.
struct RecordedWindow
{
    explicit RecordedWindow (float scale)
        : window (p)
        , frame (juce::roundToInt ((float) window.editor->getBaseWidth() * scale),
                 juce::roundToInt ((float) window.editor->getBaseHeight() * scale))
    {
        prepare (p, tickSamples);
        frame.addAndMakeVisible (*window.editor);
        window.editor->setSize (frame.getWidth(), frame.getHeight());
        screen = wholePicture();
        frame.takeDirty();
    }
    ~RecordedWindow() { frame.removeChildComponent (window.editor.get()); }

    // Everything painted anew, as on the window's first appearance.
    juce::Image wholePicture()
    {
        juce::Image image (juce::Image::RGB, frame.getWidth(), frame.getHeight(), true);
        juce::LowLevelGraphicsSoftwareRenderer context (image);
        frame.getPeer()->handlePaint (context);
        return image;
    }

    // One tick's worth of sound through the processor, every timer of the window, and the repaint.
    int tick (const Samples& sound, size_t& position, bool stripToo = true)
    {
        juce::AudioBuffer<float> buffer (2, tickSamples);
        juce::MidiBuffer midi;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < tickSamples; ++i)
                buffer.setSample (ch, i, sound.empty() ? 0.0f : sound[(position + (size_t) i) % sound.size()]);
        position += (size_t) tickSamples;
        p.processBlock (buffer, midi);
        window.tick (stripToo);
        return frame.paintAskedFor (screen);
    }

    // The mouse moved, no button held, over a point of a component of the window.
    void moveTo (const juce::Component& c, juce::Point<float> point)
    {
        frame.release (frame.getLocalPoint (&c, point));
    }

    // Pixel for pixel; `tolerance` levels per channel at most (see the test for when).
    ::testing::AssertionResult showsWhatAWholeRepaintShows (const juce::String& when, int tolerance = 0)
    {
        const auto whole = wholePicture();
        const auto difference = pixelsThatDiffer (whole, screen, tolerance);
        if (difference.count == 0)
            return ::testing::AssertionSuccess();
        writeSnapshot (screen, "incremental-" + when.retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789"));
        writeSnapshot (whole, "whole-" + when.retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789"));
        return ::testing::AssertionFailure()
               << when << ": " << difference.count << " pixels differ, the first at "
               << difference.first.toString().toStdString() << " ("
               << screen.getPixelAt (difference.first.x, difference.first.y).toDisplayString (true) << " instead of "
               << whole.getPixelAt (difference.first.x, difference.first.y).toDisplayString (true) << ")";
    }

    ScopedHome home;
    SoolAudioProcessor p;
    Window window;
    HeadlessWindow frame;
    juce::Image screen;
};
} // namespace

TEST (IncrementalPaint, EveryTickShowsWhatAWholeRepaintShows)
{
    // At whole scales every shape's edges fall on the same pixels however the window is cut into
    // parts, and the picture must be the same to the bit. At fractional scales JUCE's renderer
    // blends a partly covered pixel at the edge of a shape one way when the part being painted is
    // a single row high and another way when it is taller (SolidColour::handleEdgeTablePixel
    // against handleEdgeTableRectangle), which a window system's list of parts to repaint can make
    // happen anywhere: there one level in a channel is allowed, and nothing more.
    const auto voice = voiceWithEsses (2.0);
    const Samples silence;
    for (const float scale : {1.0f, 2.0f, 0.7f, 1.25f, 2.5f, 3.0f})
    {
        SCOPED_TRACE ("scale " + std::to_string (scale));
        const int tolerance = scale == std::round (scale) ? 0 : 1;
        RecordedWindow w (scale);
        auto& p = w.p;
        auto& content = w.window.content();
        size_t position = 0;

        // Each step changes something and runs a few ticks of sound; after every tick the window
        // must look as if painted whole.
        const std::vector<std::pair<const char*, std::function<void()>>> steps = {
            {"voice", [] {}},
            {"band mode", [&] { automate (p, ParamId::mode, 0.0f); }},
            {"threshold", [&] { automate (p, ParamId::threshold, -9.5f); }},
            {"band by hand",
             [&]
             {
                 automate (p, ParamId::autoBand, 0.0f);
                 automate (p, ParamId::lowFreq, 4200.0f);
             }},
            {"guide over the range knob",
             [&] {
                 w.moveTo (content.rangeKnob, {60.0f, 36.0f});
             }},
            {"guide over the meter",
             [&] {
                 w.moveTo (content.thresholdMeter, {300.0f, 12.0f});
             }},
            {"mouse away",
             [&] {
                 w.frame.release ({2.0f, 2.0f});
             }},
            {"help off",
             [&]
             {
                 content.helpButton.triggerClick();
                 pumpMessages();
             }},
            {"dark theme", [&] { p.theme.toggle(); }},
            {"gain match",
             [&]
             {
                 automate (p, ParamId::gainMatch, 1.0f);
                 automate (p, ParamId::outGain, -3.0f);
             }},
            {"highs mode", [&] { automate (p, ParamId::mode, 1.0f); }},
            {"true peak", [&] { w.window.editor->getOutputMeter()->switchTruePeak(); }},
        };
        for (const auto& [name, change] : steps)
        {
            change();
            for (int i = 0; i < 4; ++i)
            {
                w.tick (voice, position, i % 2 == 0);
                ASSERT_TRUE (w.showsWhatAWholeRepaintShows (name, tolerance)) << name << ", tick " << i;
            }
        }

        // Silence: the meters fall back, the readout and the spectra decay.
        for (int i = 0; i < 60; ++i)
        {
            w.tick (silence, position, i % 4 == 0);
            if (i % 6 == 0)
            {
                ASSERT_TRUE (w.showsWhatAWholeRepaintShows ("silence", tolerance)) << "tick " << i;
            }
        }

        // The window resized by the host: everything again.
        const auto bigger = juce::roundToInt ((float) w.window.editor->getBaseWidth() * (scale + 0.3f));
        w.frame.setSize (bigger, juce::roundToInt ((float) bigger * 598.0f / 828.0f));
        w.window.editor->setSize (w.frame.getWidth(), w.frame.getHeight());
        w.screen = juce::Image (juce::Image::RGB, w.frame.getWidth(), w.frame.getHeight(), true);
        w.tick (voice, position);
        ASSERT_TRUE (w.showsWhatAWholeRepaintShows ("resized", tolerance));
    }
}

TEST (IncrementalPaint, NothingIsRepaintedWhileNothingMoves)
{
    // A voice, then silence until the meters, the readout and the spectra have settled (the slowest,
    // the top of the spectrum picture, sinks 0.25 dB a tick from the voice's level to -90 dB): then
    // 100 ticks of silence ask for no repaint at all.
    RecordedWindow w (1.0f);
    const auto voice = voiceWithEsses (2.0);
    const Samples silence;
    size_t position = 0;
    for (int i = 0; i < 60; ++i)
        w.tick (voice, position, i % 4 == 0);

    int settledAfter = -1;
    for (int i = 0; i < 600 && settledAfter < 0; ++i)
        if (w.tick (silence, position, i % 4 == 0) == 0 && w.tick (silence, position, true) == 0)
            settledAfter = i;
    ASSERT_GE (settledAfter, 0) << "still repainting after 20 s of silence";

    int painted = 0;
    for (int i = 0; i < 100; ++i)
        painted += w.tick (silence, position, i % 4 == 0);
    EXPECT_EQ (painted, 0) << "pixels repainted over 100 ticks of silence";
    EXPECT_TRUE (w.showsWhatAWholeRepaintShows ("settled"));
}
