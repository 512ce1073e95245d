// Xlib's headers define None, Bool and Status as macros, which break GoogleTest's and JUCE's own
// names: what needs them lives here alone.
#include <X11/Xlib.h>
#include <cstdio>

namespace za::test
{
namespace
{
void (*reportTo) (const char*) = nullptr;

int onXError (Display* display, XErrorEvent* error)
{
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

// Xlib's own handler ends the process on any error, and JUCE installs a reporting one only in
// stand-alone applications; this one reports and carries on. JUCE opens the same libX11 that the
// test programs link, so it is in force for JUCE's windows too.
void reportXErrorsTo (void (*report) (const char* description))
{
    reportTo = report;
    XSetErrorHandler (onXError);
}
} // namespace za::test
