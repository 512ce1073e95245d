#include "TestFailures.h"
#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <mutex>
#include <set>
#include <string>
#include <unistd.h>

namespace za::test
{
// In XErrors.cpp, away from the macros of Xlib's headers.
void reportXErrorsTo (void (*report) (const char* description));

namespace
{
std::atomic<bool> failedOutside{false}, exiting{false};

std::mutex& toleratedLock()
{
    static std::mutex lock;
    return lock;
}

std::multiset<std::string>& tolerated()
{
    static std::multiset<std::string> places;
    return places;
}

// Fails the running test, from any thread (GoogleTest's failures are thread-safe); outside a
// test, the program's result. Once main has returned (the leak detector reports while static
// objects are destroyed) there is no result left to set: the program ends here, with an error.
void fail (const juce::String& what)
{
    auto* unit = ::testing::UnitTest::GetInstance();
    if (!exiting && unit->current_test_info() != nullptr)
    {
        ADD_FAILURE() << what;
        return;
    }
    failedOutside = true;
    std::fprintf (stderr, "%s (outside any test)\n", what.toRawUTF8());
    std::fflush (stderr);
    if (exiting)
        ::_exit (1);
}

// JUCE_LOG_ASSERTIONS sends every assertion here as "JUCE Assertion failure in FILE:LINE"; the
// leak detector asserts after naming the leaked class.
class FailingLogger : public juce::Logger
{
public:
    void logMessage (const juce::String& message) override
    {
        const juce::String prefix ("JUCE Assertion failure in ");
        const auto place = message.fromFirstOccurrenceOf (prefix, false, false).trim().toStdString();
        if (message.startsWith (prefix) && isTolerated (place))
        {
            // Worded otherwise, so that ctest's check of the output does not take it for one.
            std::fprintf (stderr, "tolerated JUCE assertion in %s\n", place.c_str());
            return;
        }
        std::fprintf (stderr, "%s\n", message.toRawUTF8());
        std::fflush (stderr);
        if (message.startsWith (prefix))
            fail (message);
    }

private:
    static bool isTolerated (const std::string& place)
    {
        const std::lock_guard<std::mutex> hold (toleratedLock());
        return tolerated().count (place) != 0;
    }
};

std::multiset<std::string>& allowedXErrors()
{
    static std::multiset<std::string> names;
    return names;
}

void recordXError (const char* description)
{
    {
        const std::lock_guard<std::mutex> hold (toleratedLock());
        for (const auto& name : allowedXErrors())
            if (std::string (description).rfind (name + " ", 0) == 0)
                return;
    }
    fail (juce::String ("X error: ") + juce::String (description));
}
} // namespace

void failTestsOnJuceAssertionsAndXErrors()
{
    // Never deleted: the leak detector's reports come after every destructor that could run.
    static auto* logger = new FailingLogger();
    juce::Logger::setCurrentLogger (logger);
    reportXErrorsTo (recordXError);
}

void mainIsReturning() { exiting = true; }

bool failedOutsideTests() { return failedOutside; }

ScopedJuceAssertionAllowance::ScopedJuceAssertionAllowance (const char* fileAndLine, const char* why)
    : place (fileAndLine)
{
    juce::ignoreUnused (why);
    const std::lock_guard<std::mutex> hold (toleratedLock());
    tolerated().insert (place);
}

ScopedJuceAssertionAllowance::~ScopedJuceAssertionAllowance()
{
    const std::lock_guard<std::mutex> hold (toleratedLock());
    tolerated().erase (tolerated().find (place));
}

ScopedXErrorAllowance::ScopedXErrorAllowance (const char* errorName, const char* why)
    : name (errorName)
{
    juce::ignoreUnused (why);
    const std::lock_guard<std::mutex> hold (toleratedLock());
    allowedXErrors().insert (name);
}

ScopedXErrorAllowance::~ScopedXErrorAllowance()
{
    const std::lock_guard<std::mutex> hold (toleratedLock());
    allowedXErrors().erase (allowedXErrors().find (name));
}
} // namespace za::test
