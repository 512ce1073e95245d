#include "TestFailures.h"
#include "TestHome.h"
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace za::test
{
// In XErrors.cpp: the X connection of the window that stands in for a test window's own.
void closeUnseenWindow();
} // namespace za::test

int main (int argc, char** argv)
{
    // Before JUCE reads anything: preferences go to a folder of this run, never the user's.
    const auto home = za::test::useFreshHome();
    ::testing::InitGoogleTest (&argc, argv);
    za::test::failTestsOnJuceAssertionsAndXErrors();
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    za::test::closeUnseenWindow();
    home.deleteRecursively();
    if (za::test::failedOutsideTests())
        result = 1;
    za::test::mainIsReturning();
    return result;
}
