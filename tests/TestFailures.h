#pragma once

// What fails a test besides its own expectations: every JUCE assertion, every object JUCE's leak
// detector finds leaked, and every error the X server reports. Each fails the test that was
// running when it happened; after the last test (the leak detector speaks while the program
// exits) the program ends with an error instead. The test main installs this once.
namespace za::test
{
void failTestsOnJuceAssertionsAndXErrors();

// An assertion in code that is not ours, which we cannot avoid and which says nothing about our
// code, no longer fails the test. `fileAndLine` as JUCE reports it ("juce_Foo.cpp:123"); `why` is
// for the reader of the call.
void tolerateJuceAssertion (const char* fileAndLine, const char* why);

// Whether the program ends with an error because of something that happened outside any test.
bool failedOutsideTests();
// From here on anything that would fail a test ends the program with an error at once.
void mainIsReturning();
} // namespace za::test
