#pragma once

// What fails a test besides its own expectations: every JUCE assertion, every object JUCE's leak
// detector finds leaked, and every error the X server reports. Each fails the test that was
// running when it happened; after the last test (the leak detector speaks while the program
// exits) the program ends with an error instead. The test main installs this once.
#include <string>

namespace za::test
{
void failTestsOnJuceAssertionsAndXErrors();

// While one lives, an assertion in code that is not ours, which the test cannot avoid and which
// says nothing about our code, does not fail the test. `fileAndLine` as JUCE reports it
// ("juce_Foo.cpp:123"); `why` is for the reader.
class ScopedJuceAssertionAllowance
{
public:
    ScopedJuceAssertionAllowance (const char* fileAndLine, const char* why);
    ~ScopedJuceAssertionAllowance();
    ScopedJuceAssertionAllowance (const ScopedJuceAssertionAllowance&) = delete;
    ScopedJuceAssertionAllowance& operator= (const ScopedJuceAssertionAllowance&) = delete;

private:
    std::string place;
};

// While one lives, X errors of a kind (by the name X gives it, "BadWindow") do not fail the test:
// for a test that puts a window of code that is not ours through what it does with windows, where
// that code sends requests naming windows it has already let go. `why` is for the reader.
class ScopedXErrorAllowance
{
public:
    ScopedXErrorAllowance (const char* errorName, const char* why);
    ~ScopedXErrorAllowance();

private:
    std::string name;
};

// Whether the program ends with an error because of something that happened outside any test.
bool failedOutsideTests();
// From here on anything that would fail a test ends the program with an error at once.
void mainIsReturning();
} // namespace za::test
