// What a screen reader finds in the window: the editor's controls with their titles and values as
// the host writes them, and values set through the handlers arriving as one gesture each.
#include "WindowTestSupport.h"

using namespace za::test;

namespace
{
// Every handler below the window's, depth first, as a screen reader walks the tree.
void collect (juce::AccessibilityHandler& handler, std::vector<juce::AccessibilityHandler*>& all)
{
    for (auto* child : handler.getChildren())
    {
        all.push_back (child);
        collect (*child, all);
    }
}

juce::AccessibilityHandler* find (const std::vector<juce::AccessibilityHandler*>& all, const juce::String& title)
{
    for (auto* h : all)
        if (h->getTitle() == title)
            return h;
    return nullptr;
}

juce::String valueOf (juce::AccessibilityHandler* h)
{
    return h != nullptr && h->getValueInterface() != nullptr ? h->getValueInterface()->getCurrentValueAsString()
                                                             : juce::String ("(no value)");
}
} // namespace

TEST (Accessibility, ControlsHaveTitlesAndTheHostsValues)
{
    WindowOnScreen w;
    REQUIRE_DISPLAY (w);
    auto* root = w.window->editor->getAccessibilityHandler();
    ASSERT_NE (root, nullptr);
    std::vector<juce::AccessibilityHandler*> all;
    collect (*root, all);

    const struct
    {
        const char* title;
        juce::AccessibilityRole role;
        const char* value;
    } rows[] = {
        {"Threshold", juce::AccessibilityRole::slider, "-4.0 dB"},
        // Around the tracker's starting centre, 6500 Hz, at the default width of 0.8 octaves:
        // 6500 / 2^0.4 and 6500 x 2^0.4.
        {"Band", juce::AccessibilityRole::group, "4926 Hz to 8577 Hz, set by Auto"},
        {"Band lower edge", juce::AccessibilityRole::slider, "4926 Hz"},
        {"Band upper edge", juce::AccessibilityRole::slider, "8577 Hz"},
        {"Mode", juce::AccessibilityRole::slider, "Highs"},
        {"Theme", juce::AccessibilityRole::button, "light"},
        {"Width", juce::AccessibilityRole::slider, "0.80 oct"},
        {"Range", juce::AccessibilityRole::slider, "12.0 dB"},
        {"Look-ahead", juce::AccessibilityRole::slider, "8.0 ms"},
    };
    for (const auto& row : rows)
    {
        auto* h = find (all, row.title);
        ASSERT_NE (h, nullptr) << row.title << " is not in the tree";
        EXPECT_EQ (h->getRole(), row.role) << row.title;
        EXPECT_EQ (valueOf (h), row.value) << row.title;
    }
    // The two edges are parts of the band.
    EXPECT_EQ (find (all, "Band lower edge")->getParent(), find (all, "Band"));

    // A screen reader also finds the buttons by their names.
    for (const auto* title : {"Auto", "Listen", "Live", "Pop-up help"})
        EXPECT_NE (find (all, title), nullptr) << title;
}

TEST (Accessibility, SettingValuesThroughTheHandlers)
{
    WindowOnScreen w;
    REQUIRE_DISPLAY (w);
    auto& p = w.processor;
    std::vector<juce::AccessibilityHandler*> all;
    collect (*w.window->editor->getAccessibilityHandler(), all);
    HostLog host (p);
    using Gestures = std::map<std::string, int>;

    // The threshold, as a number and as text; each one gesture, held to the meter's tenths.
    find (all, "Threshold")->getValueInterface()->setValue (-6.53);
    EXPECT_FLOAT_EQ (raw (p, ParamId::threshold), -6.5f);
    find (all, "Threshold")->getValueInterface()->setValueAsString ("-9.2 dB");
    EXPECT_FLOAT_EQ (raw (p, ParamId::threshold), -9.2f);
    EXPECT_EQ (valueOf (find (all, "Threshold")), "-9.2 dB");
    EXPECT_EQ (host.gestures(), (Gestures{{ParamId::threshold, 2}}));
    host.clear();

    // The mode by index and by name.
    find (all, "Mode")->getValueInterface()->setValue (0.0);
    EXPECT_EQ (param (p, ParamId::mode).getCurrentValueAsText(), "Band");
    find (all, "Mode")->getValueInterface()->setValueAsString ("Highs");
    EXPECT_EQ (param (p, ParamId::mode).getCurrentValueAsText(), "Highs");
    EXPECT_EQ (host.gestures(), (Gestures{{ParamId::mode, 2}}));
    host.clear();

    // With Auto on an edge sets the width as a drag of it would: at 5000 Hz of a band centred on
    // 7071 Hz the band is 2 x log2 (7071 / 5000) = 1 octave wide.
    p.dsp.autoCentreHz = std::sqrt (5000.0f * 10000.0f);
    find (all, "Band lower edge")->getValueInterface()->setValue (5000.0);
    EXPECT_NEAR (raw (p, ParamId::width), 1.0f, 0.011f);
    EXPECT_EQ (host.gestures(), (Gestures{{ParamId::width, 1}}));
    host.clear();

    // By hand the edge itself moves, within a third of an octave of the other.
    automate (p, ParamId::autoBand, 0.0f);
    host.clear();
    find (all, "Band lower edge")->getValueInterface()->setValue (6000.0);
    EXPECT_FLOAT_EQ (raw (p, ParamId::lowFreq), 6000.0f);
    find (all, "Band upper edge")->getValueInterface()->setValue (3000.0);
    EXPECT_FLOAT_EQ (raw (p, ParamId::highFreq), 6000.0f * 1.25f);
    EXPECT_EQ (host.gestures(), (Gestures{{ParamId::lowFreq, 2}, {ParamId::highFreq, 2}}));
    host.clear();

    // Pressing the band hands it back to Auto.
    find (all, "Band")->getActions().invoke (juce::AccessibilityActionType::press);
    EXPECT_FLOAT_EQ (raw (p, ParamId::autoBand), 1.0f);
    EXPECT_EQ (host.gestures(), (Gestures{{ParamId::autoBand, 1}}));

    // The width knob (JUCE's own slider handler) sets its parameter as one gesture too.
    host.clear();
    find (all, "Width")->getValueInterface()->setValue (1.5);
    EXPECT_FLOAT_EQ (raw (p, ParamId::width), 1.5f);
    EXPECT_EQ (host.gestures(), (Gestures{{ParamId::width, 1}}));

    // Pressing the theme button switches the theme; the window follows on its next tick.
    find (all, "Theme")->getActions().invoke (juce::AccessibilityActionType::press);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_TRUE (p.theme.isDark());
    w.content().timerCallback();
    EXPECT_EQ (valueOf (find (all, "Theme")), "dark");
}
