// The live switch, the hold tracker, taking buttons out of keyboard focus and the repaint across
// a control that changes.
#include "AccessibilityEvents.h"
#include "FakeIoHost.h"
#include "HeadlessWindow.h"
#include "UiTestSupport.h"
#include "kit/ui/FamilyLookAndFeel.h"
#include "kit/ui/HoldTracker.h"
#include "kit/ui/LiveControl.h"
#include "kit/pixels/RepaintAcross.h"
#include <gtest/gtest.h>

using za::test::colourNear;
using za::test::FakeIoHost;
using za::test::paintToImage;

namespace
{
// Counts what the host hears of a parameter: gestures and values.
struct HostEars : juce::AudioProcessorParameter::Listener
{
    explicit HostEars (juce::AudioProcessorParameter& p)
        : parameter (p)
    {
        parameter.addListener (this);
    }
    ~HostEars() override { parameter.removeListener (this); }
    void parameterValueChanged (int, float v) override { values.push_back (v); }
    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }

    juce::AudioProcessorParameter& parameter;
    std::vector<float> values;
    int begins = 0, ends = 0;
};
} // namespace

TEST (LiveControl, ClickFlipsLiveAsOneGesture)
{
    FakeIoHost host;
    family::LiveControl live (host.parameters, "Extra words.");
    live.setSize (80, 28);
    auto& parameter = *host.parameters.getParameter ("live");
    HostEars ears (parameter);

    EXPECT_EQ (live.getTooltip(), "Live: no delay at all, for playing through the plug-in. Extra words.");
    EXPECT_EQ (live.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    live.mouseDown (za::test::mouseAt (live, {10.0f, 10.0f}));
    EXPECT_EQ (host.value ("live"), 1.0f);
    live.mouseDown (za::test::mouseAt (live, {70.0f, 20.0f})); // anywhere in it, even beyond the pill
    EXPECT_EQ (host.value ("live"), 0.0f);
    EXPECT_EQ (ears.begins, 2);
    EXPECT_EQ (ears.ends, 2);
    EXPECT_EQ (ears.values, (std::vector<float>{1.0f, 0.0f}));

    // Exactly half way counts as off, so a click turns it on.
    parameter.setValueNotifyingHost (0.5f);
    live.mouseDown (za::test::mouseAt (live, {10.0f, 10.0f}));
    EXPECT_EQ (parameter.getValue(), 1.0f);
}

TEST (LiveControl, PillIsFiftyFourWideAndThreeBelowTheTop)
{
    FakeIoHost host;
    FamilyLookAndFeel look;
    za::test::HeadlessWindow editor (100, 28);
    editor.setLookAndFeel (&look);
    family::LiveControl live (host.parameters, {});
    editor.addAndMakeVisible (live);
    live.setBounds (0, 0, 100, 28); // pill 22 high from y = 3, corner 11

    for (bool dark : {false, true})
    {
        look.setDark (dark);
        const auto& p = look.getPalette();

        // Automation from the host: the control shows it without being clicked (the window is
        // asked to paint the pill again, and it is drawn on).
        editor.takeDirty();
        host.setValue ("live", 1.0f);
        EXPECT_TRUE (editor.takeDirty().containsRectangle ({0, 3, 54, 22}));
        auto image = paintToImage (live);
        za::test::writeSnapshot (image, dark ? "live-on-dark" : "live-on-light");
        EXPECT_TRUE (colourNear (image.getPixelAt (4, 14), p.accent, 0));
        EXPECT_TRUE (colourNear (image.getPixelAt (11, 24), p.accent, 0));
        EXPECT_EQ (image.getPixelAt (11, 1).getAlpha(), 0);  // above the pill
        EXPECT_EQ (image.getPixelAt (11, 26).getAlpha(), 0); // below it
        EXPECT_EQ (image.getPixelAt (56, 14).getAlpha(), 0); // beyond its 54 pixels

        host.setValue ("live", 0.0f);
        image = paintToImage (live);
        EXPECT_EQ (image.getPixelAt (4, 14).getAlpha(), 0);    // an outline: empty inside
        EXPECT_GT (image.getPixelAt (27, 3).getAlpha(), 0x80); // its top edge at 3.75
    }
    editor.setLookAndFeel (nullptr);
}

TEST (LiveControl, TooLowForAPillStillPaints)
{
    FakeIoHost host;
    family::LiveControl live (host.parameters, {});
    host.setValue ("live", 1.0f);
    for (int h : {0, 3, 6})
    {
        live.setSize (54, h);
        const auto image = paintToImage (live);
        for (int y = 0; y < image.getHeight(); ++y)
            EXPECT_EQ (image.getPixelAt (27, y).getAlpha(), 0) << "height " << h;
    }
}

TEST (LiveControl, ScreenReadersHearASwitch)
{
    FakeIoHost host;
    family::LiveControl live (host.parameters, "More.");
    const auto handler = live.createAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::toggleButton);
    EXPECT_EQ (handler->getTitle(), "Live");
    EXPECT_EQ (handler->getHelp(), live.getTooltip());
    EXPECT_FALSE (handler->getCurrentState().isChecked());
    EXPECT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::toggle));
    EXPECT_EQ (host.value ("live"), 1.0f);
    EXPECT_TRUE (handler->getCurrentState().isChecked());
}

// A screen reader hears the switch change, whether it is clicked or moved by the host.
TEST (LiveControl, ScreenReadersHearEachChange)
{
    FakeIoHost host;
    za::test::HeadlessWindow window (80, 28);
    family::LiveControl live (host.parameters, {});
    window.addAndMakeVisible (live);
    live.setBounds (window.getLocalBounds());
    auto* handler = live.getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    za::test::ScopedAccessibilityEvents heard;
    const auto changes = [&] { return heard.count (live, juce::AccessibilityEvent::valueChanged); };

    window.press ({10.0f, 10.0f});
    window.release ({10.0f, 10.0f});
    EXPECT_TRUE (handler->getCurrentState().isChecked());
    EXPECT_EQ (changes(), 1);

    host.setValue ("live", 0.0f); // the host's automation
    EXPECT_FALSE (handler->getCurrentState().isChecked());
    EXPECT_EQ (changes(), 2);
}

TEST (HoldTracker, RemembersThePressedComponentUntilRelease)
{
    // The tracker sits on the editor and hears presses on its nested children only through
    // JUCE's own mouse handling, which is what the presses below go through.
    za::test::HeadlessWindow editor (400, 300);
    juce::Component panel, knob;
    editor.addAndMakeVisible (panel);
    panel.setBounds (100, 100, 200, 150);
    panel.addAndMakeVisible (knob);
    knob.setBounds (10, 10, 40, 40); // at (110, 110) in the editor
    family::HoldTracker tracker;
    editor.addMouseListener (&tracker, true);

    EXPECT_EQ (tracker.held.getComponent(), nullptr);
    editor.press ({120.0f, 120.0f});
    EXPECT_EQ (tracker.held.getComponent(), &knob);
    // Drags change nothing, even off the knob and out of the window; the release, wherever it
    // happens, empties it.
    editor.drag ({250.0f, 200.0f});
    editor.drag ({500.0f, -20.0f});
    EXPECT_EQ (tracker.held.getComponent(), &knob);
    editor.release ({500.0f, -20.0f});
    EXPECT_EQ (tracker.held.getComponent(), nullptr);

    // A press on the panel beside the knob holds the panel.
    editor.press ({250.0f, 200.0f});
    EXPECT_EQ (tracker.held.getComponent(), &panel);
    editor.release ({250.0f, 200.0f});

    // A pressed component that goes away is no longer held.
    auto transient = std::make_unique<juce::Component>();
    panel.addAndMakeVisible (*transient);
    transient->setBounds (100, 0, 50, 50); // at (200, 100) in the editor
    editor.press ({210.0f, 110.0f});
    EXPECT_EQ (tracker.held.getComponent(), transient.get());
    transient.reset();
    EXPECT_EQ (tracker.held.getComponent(), nullptr);
    editor.release ({210.0f, 110.0f});
    editor.removeMouseListener (&tracker);
}

TEST (NoKeysOnButtons, ReachesNestedButtonsAndLeavesTheRest)
{
    juce::Component root, level1, level2, level3;
    juce::TextButton shallow ("a"), deep ("b");
    juce::Slider knob;
    root.addAndMakeVisible (level1);
    root.addAndMakeVisible (shallow);
    level1.addAndMakeVisible (level2);
    level2.addAndMakeVisible (level3);
    level3.addAndMakeVisible (deep);
    level2.addAndMakeVisible (knob);
    level2.setWantsKeyboardFocus (true);
    knob.setWantsKeyboardFocus (true);
    for (auto* b : {&shallow, &deep})
    {
        b->setWantsKeyboardFocus (true);
        b->setMouseClickGrabsKeyboardFocus (true);
    }

    family::noKeysOnButtons (root);

    for (auto* b : {&shallow, &deep})
    {
        EXPECT_FALSE (b->getWantsKeyboardFocus()) << b->getButtonText();
        EXPECT_FALSE (b->getMouseClickGrabsKeyboardFocus()) << b->getButtonText();
    }
    EXPECT_TRUE (level2.getWantsKeyboardFocus());
    EXPECT_TRUE (knob.getWantsKeyboardFocus());

    // Buttons that come later keep their own settings.
    juce::TextButton later ("c");
    later.setWantsKeyboardFocus (true);
    level3.addAndMakeVisible (later);
    EXPECT_TRUE (later.getWantsKeyboardFocus());
}

TEST (RepaintAcrossOnChange, RepaintsTheRowAndLeavesTheOwnersCallbacksToTheOwner)
{
    // The owner of a control sets its callback after the row's repaint is asked for: both happen.
    struct Controls
    {
        juce::Slider slider;
        juce::ToggleButton button;
    };
    using Owner = std::function<void()>;
    const struct
    {
        const char* control;
        std::function<juce::Component& (Controls&, Owner)> setUp;
        std::function<void (Controls&)> change;
    } rows[] = {
        {"slider",
         [] (Controls& c, Owner owner) -> juce::Component&
         {
             family::repaintAcrossOnChange (c.slider);
             c.slider.onValueChange = owner;
             return c.slider;
         },
         [] (Controls& c) { c.slider.setValue (0.5, juce::sendNotificationSync); }},
        {"button",
         [] (Controls& c, Owner owner) -> juce::Component&
         {
             family::repaintAcrossOnChange (c.button);
             c.button.onStateChange = owner;
             return c.button;
         },
         [] (Controls& c) { c.button.setToggleState (true, juce::sendNotificationSync); }},
    };
    for (const auto& row : rows)
    {
        za::test::HeadlessWindow window (200, 100);
        window.setOpaque (true);
        Controls controls;
        controls.slider.setRange (0.0, 1.0);
        int ownerHeard = 0;
        auto& control = row.setUp (controls, [&ownerHeard] { ++ownerHeard; });
        window.addAndMakeVisible (control);
        control.setBounds (50, 40, 60, 20);
        window.takeDirty();

        row.change (controls);
        EXPECT_EQ (ownerHeard, 1) << row.control;
        // The whole width of the window, over the control's rows.
        EXPECT_TRUE (window.takeDirty().containsRectangle ({0, 40, 200, 20})) << row.control;
    }
}
