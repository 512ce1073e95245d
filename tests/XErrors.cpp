// Xlib's headers define None, Bool and Status as macros, which break GoogleTest's and JUCE's own
// names: what needs them lives here alone.
#include <X11/Xlib.h>
#include <cstdio>

namespace za::test
{
namespace
{
void (*reportTo) (const char*) = nullptr;

// JUCE looks up the atoms of the window manager's conventions (_NET_WM_STATE and the like) only if
// they exist, and uses what it got even when a display without a window manager (Xvfb) has never
// heard of them: the properties it then reads, sets or deletes are named by atom 0, and the server
// answers BadAtom. Nothing is wrong with the window, and nothing else is passed over.
bool isJucesMissingWindowManagerAtom (const XErrorEvent& error)
{
    constexpr int changeProperty = 18, deleteProperty = 19, getProperty = 20;
    const int request = error.request_code;
    return error.error_code == BadAtom && error.resourceid == 0
           && (request == changeProperty || request == deleteProperty || request == getProperty);
}

int onXError (Display* display, XErrorEvent* error)
{
    if (isJucesMissingWindowManagerAtom (*error))
        return 0;
    char text[200] = {};
    XGetErrorText (display, error->error_code, text, (int) sizeof (text));
    char description[320] = {};
    std::snprintf (description, sizeof (description), "%s (request %d.%d, resource 0x%lx)", text,
                   (int) error->request_code, (int) error->minor_code, (unsigned long) error->resourceid);
    if (reportTo != nullptr)
        reportTo (description);
    return 0;
}
} // namespace

namespace
{
// The connection the unseen window lives on, and the window: made on first use, closed when the
// program ends (an open connection at exit is what LeakSanitizer reports as leaked).
struct UnseenWindow
{
    Display* display = nullptr;
    ::Window window = 0;
};

UnseenWindow& theUnseenWindow()
{
    static UnseenWindow unseen;
    return unseen;
}
} // namespace

// A window of the X server that nobody sees: where a test's component stands for a window without
// having one (HeadlessWindow), JUCE still sends what it would send a real one, such as the mouse
// cursor, to the handle it is given; on a display that handle must name a window. Made unmapped,
// input-only and 1 x 1, on a connection of its own that stays open until closeUnseenWindow; null
// when there is no display.
void* unseenWindow()
{
    static const bool made = []
    {
        auto& unseen = theUnseenWindow();
        unseen.display = XOpenDisplay (nullptr);
        if (unseen.display == nullptr)
            return false;
        XSetWindowAttributes attributes{};
        unseen.window = XCreateWindow (unseen.display, DefaultRootWindow (unseen.display), 0, 0, 1, 1, 0, 0,
                                       InputOnly, CopyFromParent, 0, &attributes);
        XFlush (unseen.display);
        return true;
    }();
    return made ? reinterpret_cast<void*> (theUnseenWindow().window) : nullptr;
}

// Called once JUCE has shut down and no component can name the window any more.
void closeUnseenWindow()
{
    auto& unseen = theUnseenWindow();
    if (unseen.display == nullptr)
        return;
    XDestroyWindow (unseen.display, unseen.window);
    XCloseDisplay (unseen.display);
    unseen = {};
}

// Moves the display's real pointer to the bottom-right corner of the screen, out of the way of a
// test's window: where the pointer stands over the window, the server's own enter and motion
// events for it can arrive after the test's made-up mouse moves (late, on a loaded machine) and
// put JUCE's component under the mouse back where the real pointer is.
void parkThePointer()
{
    if (auto* display = XOpenDisplay (nullptr))
    {
        const auto root = DefaultRootWindow (display);
        const auto screen = DefaultScreen (display);
        XWarpPointer (display, 0, root, 0, 0, 0, 0, DisplayWidth (display, screen) - 1,
                      DisplayHeight (display, screen) - 1);
        XSync (display, False);
        XCloseDisplay (display);
    }
}

// Xlib's own handler ends the process on any error, and JUCE installs a reporting one only in
// stand-alone applications; this one reports and carries on. JUCE opens the same libX11 that the
// test programs link, so it is in force for JUCE's windows too.
void reportXErrorsTo (void (*report) (const char* description))
{
    reportTo = report;
    XSetErrorHandler (onXError);
}
} // namespace za::test
