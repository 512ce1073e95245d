#pragma once

// Tests on a real display (CI runs them under Xvfb): the window has a peer, so mouse events travel
// through JUCE's own mouse handling (hover, the component under the mouse, listeners) and the
// accessibility tree is the one a screen reader sees.
#include "TestHome.h"
#include "editor/EditorTestSupport.h"
#include <gtest/gtest.h>

namespace za::test
{
// The whole window on the desktop, at scale 1.0, with a mouse that moves, presses and releases
// as a user's would.
struct WindowOnScreen
{
    WindowOnScreen()
    {
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            return;
        window = std::make_unique<Window> (processor);
        window->editor->setTopLeftPosition (40, 40);
        window->editor->addToDesktop (0);
        window->editor->setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
    ~WindowOnScreen()
    {
        if (window != nullptr)
            window->editor->removeFromDesktop();
    }

    bool ready() const { return window != nullptr && window->editor->getPeer() != nullptr; }
    SoolAudioProcessorEditor& content() const { return window->content(); }

    // Where a point of the content is in the window.
    static juce::Point<float> inWindow (juce::Point<float> content)
    {
        return content + juce::Point<float> ((float) family::ScalingEditor::meterWidth, 0.0f);
    }
    // The centre of a control of the content, in the window.
    juce::Point<float> centreOf (const juce::Component& c) const
    {
        return window->editor->getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat();
    }

    void send (juce::Point<float> position, bool buttonDown)
    {
        time += 20;
        const auto mods =
            buttonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        window->editor->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                                     juce::MouseInputSource::defaultPressure,
                                                     juce::MouseInputSource::defaultOrientation, time);
    }
    void moveTo (juce::Point<float> p) { send (p, held = false); }
    void press (juce::Point<float> p) { send (p, held = true); }
    void dragTo (juce::Point<float> p) { send (p, true); }
    void release (juce::Point<float> p) { send (p, held = false); }

    ScopedHome home;
    SoolAudioProcessor processor;
    std::unique_ptr<Window> window;
    juce::int64 time = juce::Time::currentTimeMillis();
    bool held = false;
};
} // namespace za::test

// Without a display these tests cannot run: they fail where one was promised (ctest starts them
// under xvfb-run and says so with ZA_REQUIRE_DISPLAY), and are skipped elsewhere.
#define REQUIRE_DISPLAY(w)                                                                                             \
    if (!(w).ready())                                                                                                  \
    {                                                                                                                  \
        if (std::getenv ("ZA_REQUIRE_DISPLAY") != nullptr)                                                             \
            FAIL() << "no display, though ZA_REQUIRE_DISPLAY says there is one";                                       \
        GTEST_SKIP() << "no display (ctest runs these under xvfb-run)";                                                \
    }
