// On a real display the window's kept pictures (the spectrum's, the cards under the meters) are put
// into JUCE's picture of the window by rows. That copy reads JUCE's renderer, which JUCE may change:
// should an upgrade turn it off, JUCE draws everything itself, correctly but slower, and only this
// test says so.
#include "WindowTestSupport.h"
#include "kit/pixels/ScreenPixels.h"

using namespace za::test;

TEST (ScreenCopy, TheWindowsPicturesAreCopiedByRowsOnARealDisplay)
{
    WindowOnScreen w;
    REQUIRE_DISPLAY (w);
    const int before = family::screenPixelCopies();
    w.window->editor->repaint();
    const auto until = juce::Time::getMillisecondCounter() + 5000;
    while (family::screenPixelCopies() == before && juce::Time::getMillisecondCounter() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_GT (family::screenPixelCopies(), before)
        << "the window was painted without the row copy: JUCE draws every kept picture pixel by pixel";
}
