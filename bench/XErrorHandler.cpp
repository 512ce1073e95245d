// Xlib's own handler ends the program on any error, and JUCE installs one of its own only in
// stand-alone applications. On a display without a window manager (Xvfb) JUCE reads and sets
// properties named by atoms it looked up only if they exist, and the server answers BadAtom for
// atom 0: nothing is wrong with the window. This handler passes over those and prints the rest.
#include <X11/Xlib.h>
#include <cstdio>

namespace
{
int onXError (Display* display, XErrorEvent* error)
{
    if (error->error_code == BadAtom && error->resourceid == 0)
        return 0;
    char text[200] = {};
    XGetErrorText (display, error->error_code, text, (int) sizeof (text));
    std::fprintf (stderr, "X error: %s (request %d)\n", text, (int) error->request_code);
    return 0;
}
} // namespace

void installXErrorHandler() { XSetErrorHandler (onXError); }
