#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <utility>

namespace za::test
{
// In XErrors.cpp.
void* unseenWindow();

// A component on the desktop without a display: it gets a window of its own that shows nothing,
// so that JUCE's mouse sources deliver presses to whatever lies under them (with the listeners
// of every parent told, as on screen) and its controls create their accessibility handlers.
class HeadlessWindow : public juce::Component
{
public:
    HeadlessWindow (int width, int height)
    {
        setSize (width, height);
        setVisible (true);
        addToDesktop (0);
    }
    ~HeadlessWindow() override { removeFromDesktop(); }

    // A press and release of the left button at a point of the window, delivered as the window
    // system would.
    void press (juce::Point<float> where) { send (where, juce::ModifierKeys::leftButtonModifier); }
    void drag (juce::Point<float> where) { send (where, juce::ModifierKeys::leftButtonModifier); }
    void release (juce::Point<float> where) { send (where, 0); }
    void click (juce::Point<float> where)
    {
        press (where);
        release (where);
    }

    juce::ComponentPeer* createNewPeer (int windowStyle, void*) override { return new Peer (*this, windowStyle); }

    // The parts of the window its components asked to have repainted since the last call, in the
    // window's coordinates, as a window system would collect them for its next paint.
    juce::RectangleList<int> takeDirty() { return std::exchange (dirty, {}); }

    // What the window system does with them: the parts asked for since the last call painted over
    // what the image shows (the window's last picture). Returns how many pixels were painted.
    int paintAskedFor (juce::Image& picture)
    {
        auto parts = takeDirty();
        parts.clipTo (picture.getBounds());
        if (parts.isEmpty())
            return 0;
        juce::LowLevelGraphicsSoftwareRenderer context (picture, {}, parts);
        getPeer()->handlePaint (context);
        int pixels = 0;
        for (const auto& r : parts)
            pixels += r.getWidth() * r.getHeight();
        return pixels;
    }

private:
    void send (juce::Point<float> where, int buttons)
    {
        // Each event a little later than the last, so that two presses are not taken for a double click
        // unless they are meant to be.
        eventTime += 1000;
        if (auto* peer = getPeer())
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where,
                                    juce::ModifierKeys::currentModifiers.withoutMouseButtons().withFlags (buttons),
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    eventTime);
    }

    class Peer : public juce::ComponentPeer
    {
    public:
        Peer (juce::Component& c, int windowStyle)
            : juce::ComponentPeer (c, windowStyle)
        {
        }

        // Not null, so that components take the window for a real one (and create their
        // accessibility handlers); nothing ever draws into it. On a display it names a window of
        // the server that nobody sees, since JUCE sends it what it sends a window (the cursor).
        void* getNativeHandle() const override
        {
            if (auto* window = unseenWindow())
                return window;
            return const_cast<Peer*> (this);
        }
        void setVisible (bool) override {}
        void setTitle (const juce::String&) override {}
        void setBounds (const juce::Rectangle<int>& r, bool) override { bounds = r; }
        juce::Rectangle<int> getBounds() const override { return bounds; }
        juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
        juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
        using juce::ComponentPeer::globalToLocal;
        using juce::ComponentPeer::localToGlobal;
        void setMinimised (bool) override {}
        bool isMinimised() const override { return false; }
        void setFullScreen (bool) override {}
        bool isFullScreen() const override { return false; }
        void setIcon (const juce::Image&) override {}
        bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
        OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
        juce::BorderSize<int> getFrameSize() const override { return {}; }
        bool setAlwaysOnTop (bool) override { return false; }
        void toFront (bool) override {}
        void toBehind (juce::ComponentPeer*) override {}
        bool isFocused() const override { return true; }
        void grabFocus() override {}
        void repaint (const juce::Rectangle<int>& area) override
        {
            if (auto* window = dynamic_cast<HeadlessWindow*> (&getComponent()))
                window->dirty.add (area.getIntersection (bounds.withZeroOrigin()));
        }
        void performAnyPendingRepaintsNow() override {}
        void setAlpha (float) override {}
        juce::StringArray getAvailableRenderingEngines() override { return {"Software Renderer"}; }
        void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}

    private:
        juce::Rectangle<int> bounds;
    };

    juce::int64 eventTime = juce::Time::currentTimeMillis();
    juce::RectangleList<int> dirty;
};
} // namespace za::test
