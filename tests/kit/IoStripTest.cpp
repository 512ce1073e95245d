// The input/output strip: layout, drawing in both themes, the match readout, parameters both ways.
#include "kit/ui/IoStrip.h"
#include "FakeIoHost.h"
#include "HeadlessWindow.h"
#include "UiTestSupport.h"
#include <gtest/gtest.h>

using za::test::colourNear;
using za::test::FakeIoHost;
using za::test::paintToImage;

namespace
{
const juce::String minus = juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92"));

bool allPixelsAre (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y) != colour)
                return false;
    return true;
}
} // namespace

TEST (IoStrip, LayoutAtTheFamilySize)
{
    FakeIoHost host;
    family::IoStrip strip (host);
    strip.setSize (828, 78);

    EXPECT_EQ (strip.inputSlider().getBounds(), juce::Rectangle<int> (4, 6, 56, 60));
    EXPECT_EQ (strip.outputSlider().getBounds(), juce::Rectangle<int> (768, 6, 56, 60));
    EXPECT_EQ (strip.match().getBounds(), juce::Rectangle<int> (285, 25, 80, 28));
    EXPECT_EQ (strip.readoutArea(), juce::Rectangle<int> (373, 25, 66, 28));
    EXPECT_EQ (strip.bypass().getBounds(), juce::Rectangle<int> (459, 25, 84, 28));
    EXPECT_TRUE (strip.match().isVisible());

    // Odd sizes: the divisions truncate.
    strip.setSize (301, 41);
    EXPECT_EQ (strip.match().getBounds(), juce::Rectangle<int> (21, 6, 80, 28));
    EXPECT_EQ (strip.outputSlider().getBounds(), juce::Rectangle<int> (241, 6, 56, 23));
}

TEST (IoStrip, WithoutGainMatchOnlyBypassSitsInTheMiddle)
{
    FakeIoHost host (false);
    family::IoStrip strip (host);
    strip.setSize (828, 78);
    EXPECT_FALSE (strip.match().isVisible());
    EXPECT_EQ (strip.bypass().getBounds(), juce::Rectangle<int> (372, 25, 84, 28));

    // No readout even with the parameter on.
    host.setValue ("gainMatch", 1.0f);
    host.stage.publishedMatchDb = 3.0f;
    const auto image = paintToImage (strip);
    EXPECT_TRUE (allPixelsAre (image, {290, 25, 70, 28}, FamilyPalette::light().backgroundLow));
}

TEST (IoStrip, MatchReadoutText)
{
    const struct
    {
        float db;
        juce::String text;
    } rows[] = {{0.0f, "+0.0 dB"},         {-0.0f, "+0.0 dB"},  {1.5f, "+1.5 dB"},
                {-0.3f, minus + "0.3 dB"}, {24.0f, "+24.0 dB"}, {-12.3f, minus + "12.3 dB"},
                {-0.04f, "+0.0 dB"},       {-0.06f, minus + "0.1 dB"}}; // what reads as zero has no minus
    for (const auto& row : rows)
        EXPECT_EQ (family::IoStrip::matchText (row.db), row.text) << row.db;
}

TEST (IoStrip, DrawsBackgroundHairlineBypassAndReadoutInBothThemes)
{
    for (bool dark : {false, true})
    {
        FakeIoHost host;
        host.dark = dark;
        family::IoStrip strip (host);
        strip.setSize (828, 78);
        const auto p = dark ? FamilyPalette::dark() : FamilyPalette::light();
        EXPECT_EQ (strip.getLook().isDark(), dark);

        auto image = paintToImage (strip);
        za::test::writeSnapshot (image, dark ? "strip-idle-dark" : "strip-idle-light");
        EXPECT_EQ (image.getPixelAt (200, 40), p.backgroundLow);
        EXPECT_TRUE (colourNear (image.getPixelAt (200, 0),
                                 za::test::over (p.backgroundLow, p.textDim.withAlpha ((juce::uint8) 0x29)), 2));
        EXPECT_EQ (image.getPixelAt (200, 1), p.backgroundLow);
        // Bypass off: an outline only, nothing red inside.
        EXPECT_EQ (image.getPixelAt (465, 39), p.backgroundLow);
        EXPECT_TRUE (allPixelsAre (image, strip.readoutArea(), p.backgroundLow)); // match off: no readout

        host.setValue ("bypass", 1.0f);
        host.setValue ("gainMatch", 1.0f);
        host.setValue ("inGain", 6.0f);
        host.stage.publishedMatchDb = -5.9f;
        strip.timerCallback(); // the readout follows at the strip's next tick
        image = paintToImage (strip);
        za::test::writeSnapshot (image, dark ? "strip-active-dark" : "strip-active-light");
        EXPECT_EQ (image.getPixelAt (465, 39), p.alert); // the red pill
        // The readout's ink (text at 0xCC) stands out from the strip; no ink beyond its end.
        int strongest = 0;
        for (int y = strip.readoutArea().getY(); y < strip.readoutArea().getBottom(); ++y)
            for (int x = strip.readoutArea().getX(); x < strip.readoutArea().getRight(); ++x)
                strongest = juce::jmax (strongest, za::test::contrast (image.getPixelAt (x, y), p.backgroundLow));
        EXPECT_GT (strongest, 100);
        // Left-aligned: the right part of the area stays empty for a short text.
        EXPECT_TRUE (allPixelsAre (image, strip.readoutArea().removeFromRight (8), p.backgroundLow));
    }
}

TEST (IoStrip, KnobsAndSwitchesFollowTheParametersBothWays)
{
    FakeIoHost host;
    family::IoStrip strip (host);
    strip.setSize (828, 78);

    host.setValue ("inGain", 6.0f);
    EXPECT_NEAR (strip.inputSlider().getValue(), 6.0, 1e-4);
    EXPECT_EQ (strip.inputSlider().getTextFromValue (6.0), "6.0 dB");
    strip.outputSlider().setValue (-3.0);
    za::test::pumpMessages();
    EXPECT_NEAR (host.value ("outGain"), -3.0f, 1e-4f);

    // Double-click goes back to 0 dB on both.
    EXPECT_TRUE (strip.inputSlider().isDoubleClickReturnEnabled());
    EXPECT_EQ (strip.inputSlider().getDoubleClickReturnValue(), 0.0);
    EXPECT_EQ (strip.outputSlider().getDoubleClickReturnValue(), 0.0);

    strip.bypass().triggerClick();
    za::test::pumpMessages();
    EXPECT_EQ (host.value ("bypass"), 1.0f);
    strip.match().triggerClick();
    za::test::pumpMessages();
    EXPECT_EQ (host.value ("gainMatch"), 1.0f);
    host.setValue ("bypass", 0.0f);
    EXPECT_FALSE (strip.bypass().getToggleState());

    for (juce::Component* c : {(juce::Component*) &strip.inputSlider(), (juce::Component*) &strip.outputSlider(),
                               (juce::Component*) &strip.match(), (juce::Component*) &strip.bypass()})
        EXPECT_FALSE (c->getWantsKeyboardFocus()) << c->getTitle();
    EXPECT_FALSE (strip.bypass().getMouseClickGrabsKeyboardFocus());
}

TEST (IoStrip, TooltipsAsWritten)
{
    FakeIoHost host;
    family::IoStrip strip (host);
    EXPECT_EQ (strip.inputSlider().getTooltip(), "Input gain: turns the sound up or down before this plug-in hears it. "
                                                 "Double-click to go back to where it starts.");
    EXPECT_EQ (strip.outputSlider().getTooltip(),
               "Output gain: turns what comes out of this plug-in up or down. Double-click for 0 dB.");
    EXPECT_EQ (strip.match().getTooltip(),
               "Gain match: keeps the output as loud as the sound that came in, so that when you change settings you "
               "hear what they do to the sound and not just a change in loudness. It makes up for In and for whatever "
               "the plug-in does. Out is yours to trim on top.");
    EXPECT_EQ (strip.bypass().getTooltip(),
               "Bypass: plays the sound as it came in, without this plug-in (it stays in time with the other tracks). "
               "Your music software's own bypass button for this plug-in does the same.");
}

TEST (IoStrip, ThemeFollowsTheHostOnTheNextTick)
{
    FakeIoHost host;
    family::IoStrip strip (host);
    strip.setSize (828, 78);
    auto* textBox = dynamic_cast<juce::Label*> (strip.inputSlider().getChildComponent (0));
    ASSERT_NE (textBox, nullptr);
    EXPECT_EQ (textBox->findColour (juce::Label::textColourId), FamilyPalette::light().textDim);

    host.dark = true;
    EXPECT_EQ (paintToImage (strip).getPixelAt (200, 40), FamilyPalette::light().backgroundLow); // not before the tick
    strip.timerCallback();
    EXPECT_TRUE (strip.getLook().isDark());
    EXPECT_EQ (paintToImage (strip).getPixelAt (200, 40), FamilyPalette::dark().backgroundLow);
    textBox = dynamic_cast<juce::Label*> (strip.inputSlider().getChildComponent (0));
    EXPECT_EQ (textBox->findColour (juce::Label::textColourId), FamilyPalette::dark().textDim);
    EXPECT_EQ (strip.getTimerInterval(), 125);
}

// JUCE's own slider and button handlers speak a control's title, its tooltip as help, and for a
// slider the text of its value; the strip gives each of them what a listener needs to hear.
TEST (IoStrip, ScreenReadersGetTitlesValuesAndHelp)
{
    FakeIoHost host;
    family::IoStrip strip (host);
    host.setValue ("inGain", -2.5f);

    auto& knob = strip.inputSlider();
    // In a window, as a screen reader finds them.
    za::test::HeadlessWindow window (828, 78);
    window.addAndMakeVisible (strip);
    strip.setBounds (window.getLocalBounds());
    auto* knobHandler = knob.getAccessibilityHandler();
    ASSERT_NE (knobHandler, nullptr);
    EXPECT_EQ (knobHandler->getRole(), juce::AccessibilityRole::slider);
    EXPECT_EQ (knobHandler->getTitle(), "Input gain");
    EXPECT_TRUE (knobHandler->getHelp().startsWith ("Input gain: turns the sound up or down"));
    ASSERT_NE (knobHandler->getValueInterface(), nullptr);
    EXPECT_EQ (knobHandler->getValueInterface()->getCurrentValueAsString(), "-2.5 dB"); // the host's text with its unit

    auto* outHandler = strip.outputSlider().getAccessibilityHandler();
    ASSERT_NE (outHandler, nullptr);
    EXPECT_EQ (outHandler->getTitle(), "Output gain");
    EXPECT_TRUE (outHandler->getHelp().startsWith ("Output gain: turns what comes out"));

    // Switches: heard by their function (not their short button text), on or off, and pressing
    // one switches its parameter as a click does.
    const struct
    {
        juce::Button& button;
        const char* parameter;
        const char* title;
        const char* helpStart;
    } switches[] = {
        {strip.match(), "gainMatch", "Gain match", "Gain match: keeps the output as loud"},
        {strip.bypass(), "bypass", "Bypass", "Bypass: plays the sound as it came in"},
    };
    for (const auto& s : switches)
    {
        SCOPED_TRACE (s.title);
        auto* handler = s.button.getAccessibilityHandler();
        ASSERT_NE (handler, nullptr);
        EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::toggleButton);
        EXPECT_EQ (handler->getTitle(), s.title);
        EXPECT_TRUE (handler->getHelp().startsWith (s.helpStart));
        const bool before = host.value (s.parameter) > 0.5f;
        EXPECT_EQ (handler->getCurrentState().isChecked(), before);

        EXPECT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press));
        za::test::pumpMessages(); // a press clicks the button as a posted message, as JUCE does
        EXPECT_EQ (host.value (s.parameter) > 0.5f, !before);
        EXPECT_EQ (handler->getCurrentState().isChecked(), !before);
        EXPECT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press));
        za::test::pumpMessages();
        EXPECT_EQ (host.value (s.parameter) > 0.5f, before);
    }
}

TEST (IoStrip, GainArcsStartFromZeroDecibels)
{
    // Both gains run from a cut to a boost with 0 dB at the top of the knob: the arc in the accent
    // runs from the top to the value, right for a boost and left for a cut, nothing at 0 dB but
    // the thumb's dot.
    FakeIoHost host;
    family::IoStrip strip (host);
    strip.setSize (828, 78);
    const auto accent = strip.getLook().getPalette().accent;
    auto orangePixels = [&] (const juce::Image& image, const juce::Slider& knob, bool rightHalf)
    {
        const int centre = knob.getX() + knob.getWidth() / 2;
        int count = 0;
        for (int y = knob.getY(); y < knob.getY() + 44; ++y)
            for (int x = rightHalf ? centre + 2 : knob.getX(); x < (rightHalf ? knob.getRight() : centre - 2); ++x)
                count += colourNear (image.getPixelAt (x, y), accent, 60) ? 1 : 0;
        return count;
    };
    for (const auto& [id, knob] : {std::pair<const char*, const juce::Slider*>{"inGain", &strip.inputSlider()},
                                   std::pair<const char*, const juce::Slider*>{"outGain", &strip.outputSlider()}})
    {
        host.setValue (id, 12.0f);
        auto image = paintToImage (strip);
        EXPECT_GT (orangePixels (image, *knob, true), 20) << id << " +12 dB: the arc on the right";
        EXPECT_EQ (orangePixels (image, *knob, false), 0) << id << " +12 dB: nothing on the left";
        host.setValue (id, -12.0f);
        image = paintToImage (strip);
        EXPECT_GT (orangePixels (image, *knob, false), 20) << id << " -12 dB: the arc on the left";
        EXPECT_EQ (orangePixels (image, *knob, true), 0) << id << " -12 dB: nothing on the right";
        host.setValue (id, 0.0f);
    }
}

TEST (IoStrip, TheMatchReadoutFollowsTheCorrectionWithinATick)
{
    // The strip's own timer repaints the readout when its words change, and only then.
    FakeIoHost host;
    za::test::HeadlessWindow window (828, 78);
    family::IoStrip strip (host);
    window.addAndMakeVisible (strip);
    strip.setBounds (0, 0, 828, 78);
    host.setValue ("gainMatch", 1.0f);
    host.stage.publishedMatchDb = 1.5f;
    za::test::pumpMessages (300); // the 125 ms timer
    EXPECT_EQ (strip.readoutText(), "+1.5 dB");
    window.takeDirty();

    host.stage.publishedMatchDb = -2.31f;
    za::test::pumpMessages (300);
    EXPECT_TRUE (window.takeDirty().intersects (strip.readoutArea())) << "a new correction is drawn";
    const auto image = paintToImage (strip);
    EXPECT_FALSE (allPixelsAre (image, strip.readoutArea(), strip.getLook().getPalette().backgroundLow));

    host.stage.publishedMatchDb = -2.34f; // reads the same
    za::test::pumpMessages (300);
    EXPECT_TRUE (window.takeDirty().isEmpty()) << "the same words are not drawn again";
}
