/*
 * Checks how the look-ahead and live parameters turn into a latency in samples, and when a
 * processor tells its host about a new one. A parameter change does not report at once: a watcher
 * holds it until the message thread runs, so the tests set a value, pump messages, then read what
 * a listener counted. Changes made on another thread wait for the watcher's timer instead, which
 * is why those tests pump until something arrives. Several tests then keep pumping for three poll
 * periods, so that a surplus or late report would still be caught.
 */
#include "ProcessorFixture.h"
#include "processor/Lookahead.h"
#include <thread>

using za::test::pumpMessages;
using za::test::setParam;

namespace
{
// Counts the latency reports a host would receive.
struct LatencyListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor* p, const ChangeDetails& details) override
    {
        // Other kinds of change come through the same callback; counting them would break the
        // exact report counts the tests compare.
        if (details.latencyChanged)
        {
            ++reports;
            lastLatency = p->getLatencySamples();
        }
    }
    int reports = 0;
    // Starts at -1, which no latency can be, so a reported 0 can be told from no report at all.
    int lastLatency = -1;
};

// Saves the state of a separate, never prepared processor, so the processor under test sees these
// values only when it restores the block.
juce::MemoryBlock stateWith (float lookaheadMs, float live)
{
    SoolAudioProcessor source;
    setParam (source, ParamId::lookahead, lookaheadMs);
    setParam (source, ParamId::live, live);
    juce::MemoryBlock block;
    source.getStateInformation (block);
    return block;
}
} // namespace

TEST (Lookahead, RoundsHalvesToEven)
{
    // Ties in both directions tell this rounding from the usual kinds: half up would turn 352.5
    // into 353, and half away from zero would turn 0.5 into 1.
    const std::pair<float, int> cases[] = {{0.5f, 0},   {1.5f, 2},     {2.5f, 2},     {-0.5f, 0},
                                           {-1.5f, -2}, {352.8f, 353}, {352.5f, 352}, {353.5f, 354}};
    for (auto [value, expected] : cases)
        EXPECT_EQ (sool::roundHalfEven (value), expected) << value;
}

TEST (Lookahead, SamplesFollowRateAndParameters)
{
    struct Case
    {
        double rate;
        float ms;
        bool live;
        int samples;
    };
    // Samples are rate * ms / 1000, rounded, capped at 2047, and 0 when live. 44100 Hz at 8 ms is
    // 352.8, so 353; 192000 Hz at 10.6 ms is 2035.2, just under the cap, while 15 ms would be 2880
    // and gives 2047.
    const Case cases[] = {
        {44100, 8.0f, false, 353},    {48000, 8.0f, false, 384},    {48000, 15.0f, false, 720},
        {192000, 15.0f, false, 2047}, {192000, 10.6f, false, 2035}, {48000, 0.0f, false, 0},
        {48000, 8.0f, true, 0},       {8000, 0.1f, false, 1},       {384000, 15.0f, false, 2047},
    };
    for (const auto& c : cases)
        EXPECT_EQ (sool::lookaheadSamplesFor (c.rate, c.ms, c.live), c.samples) << c.rate << " Hz, " << c.ms << " ms";
}

TEST (Latency, PrepareReportsTheLookahead)
{
    SoolAudioProcessor p;
    LatencyListener listener;
    // Added before the prepare, so the report counted below is the one prepareToPlay makes itself,
    // without any pumping.
    p.addListener (&listener);
    p.prepareToPlay (44100, 512);
    EXPECT_EQ (p.getLatencySamples(), 353);
    EXPECT_EQ (listener.reports, 1);

    p.prepareToPlay (192000, 512);
    // The 8 ms default is 1536 samples at this rate; 15 ms would be 2880, so the change runs into
    // the cap.
    setParam (p, ParamId::lookahead, 15.0f);
    pumpMessages();
    EXPECT_EQ (p.getLatencySamples(), 2047);
    // The listener is declared after the processor and so is destroyed first; it has to be taken
    // off before that, or the processor would keep a dangling pointer.
    p.removeListener (&listener);
}

TEST (Latency, WatchersReportChangesFromTheMessageThread)
{
    SoolAudioProcessor p;
    p.prepareToPlay (48000, 512);
    LatencyListener listener;
    // Added after the prepare, so the prepare's own report is not in the count.
    p.addListener (&listener);

    setParam (p, ParamId::lookahead, 0.0f);
    EXPECT_EQ (listener.reports, 0); // nothing until the message thread runs
    pumpMessages();
    EXPECT_EQ (listener.lastLatency, 0);

    setParam (p, ParamId::lookahead, 15.0f);
    pumpMessages();
    EXPECT_EQ (listener.lastLatency, 720);

    setParam (p, ParamId::live, 1.0f);
    pumpMessages();
    EXPECT_EQ (listener.lastLatency, 0);

    // Moving the look-ahead while live still reports (0 again).
    const int before = listener.reports;
    setParam (p, ParamId::lookahead, 5.0f);
    pumpMessages();
    EXPECT_EQ (listener.reports, before + 1);
    EXPECT_EQ (listener.lastLatency, 0);

    // The look-ahead moved while live takes effect now: 5 ms at 48 kHz is 240 samples.
    setParam (p, ParamId::live, 0.0f);
    pumpMessages();
    EXPECT_EQ (listener.lastLatency, 240);
    p.removeListener (&listener);
}

TEST (Latency, BurstOfAutomationGivesOneReportWithTheLastValue)
{
    SoolAudioProcessor p;
    p.prepareToPlay (48000, 512);
    LatencyListener listener;
    p.addListener (&listener);

    // Automation arrives on another thread, many times within one message-thread cycle.
    std::thread audio (
        [&p]
        {
            for (int i = 0; i <= 100; ++i)
                p.parameters.getParameter (ParamId::lookahead)->setValueNotifyingHost ((float) i / 100.0f);
        });
    // Joined before any message is pumped, so all 101 changes are waiting when the watchers first
    // look. The last one is the top of the range, 15 ms or 720 samples.
    audio.join();
    // Changes from another thread wait for the watchers' timer; then one report, and no other.
    EXPECT_TRUE (za::test::pumpMessagesUntil ([&listener] { return listener.reports > 0; }));
    pumpMessages (3 * family::LiveWatcher::pollMilliseconds);
    EXPECT_EQ (listener.reports, 1);
    EXPECT_EQ (listener.lastLatency, 720);
    p.removeListener (&listener);
}

TEST (Latency, RestoringAStateReportsOnlyWhenTheLatencyParametersChange)
{
    SoolAudioProcessor p;
    p.prepareToPlay (48000, 512);
    LatencyListener listener;
    p.addListener (&listener);

    // One restore after another, each with the reports it should bring and the latency then.
    struct Case
    {
        const char* what;
        float lookaheadMs, live;
        int reports, latency;
    };
    // The order matters, since each row is restored over the one before. The fourth row reports
    // although the latency stays 0: a moved parameter counts, not a changed result. The last row
    // shows the 9 ms restored while live, as 432 samples.
    const Case cases[] = {
        {"look-ahead moved", 4.0f, 0.0f, 1, 192},  {"the same again", 4.0f, 0.0f, 0, 192},
        {"live switched on", 4.0f, 1.0f, 1, 0},    {"look-ahead moved while live", 9.0f, 1.0f, 1, 0},
        {"live switched off", 9.0f, 0.0f, 1, 432},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The listener counts across all rows, so each row is judged by the difference.
        const int before = listener.reports;
        const auto block = stateWith (c.lookaheadMs, c.live);
        p.setStateInformation (block.getData(), (int) block.getSize());
        pumpMessages();
        EXPECT_EQ (listener.reports - before, c.reports);
        EXPECT_EQ (p.getLatencySamples(), c.latency);
    }
    p.removeListener (&listener);
}

TEST (Latency, TheWatchersPollOnlyWhileTheHostHasThePluginPrepared)
{
    // Without an audio thread nothing but the message thread changes a parameter (reported
    // without a poll), so an idle plug-in is not woken every 10 ms. Automation from another
    // thread while prepared is still reported within the poll.
    SoolAudioProcessor p;
    LatencyListener listener;
    p.addListener (&listener);
    EXPECT_FALSE (p.watchersPoll()) << "before the first prepare";
    setParam (p, ParamId::live, 1.0f);
    pumpMessages();
    EXPECT_EQ (listener.lastLatency, 0) << "a change on the message thread needs no poll";

    p.prepareToPlay (48000, 512);
    EXPECT_TRUE (p.watchersPoll());
    // Taken after the prepare, so that a report from prepareToPlay cannot pass for the one the
    // poll brings.
    const int before = listener.reports;
    auto* live = p.parameters.getParameter (ParamId::live);
    std::thread ([live] { live->setValueNotifyingHost (0.0f); }).join();
    EXPECT_TRUE (za::test::pumpMessagesUntil ([&] { return listener.reports > before; }));
    EXPECT_EQ (listener.lastLatency, 384);

    p.releaseResources();
    EXPECT_FALSE (p.watchersPoll()) << "after release";
    p.prepareToPlay (44100, 512);
    EXPECT_TRUE (p.watchersPoll()) << "prepared again";
    p.removeListener (&listener);
}

TEST (LiveWatcher, PendingUpdateDiesWithTheWatcher)
{
    SoolAudioProcessor p;
    int calls = 0;
    {
        // Changes from the message thread and from another one, neither delivered yet.
        family::LiveWatcher watcher (
            p.parameters, [&calls] { ++calls; }, ParamId::range);
        setParam (p, ParamId::range, 3.0f);
        std::thread ([&p] { p.parameters.getParameter (ParamId::range)->setValueNotifyingHost (0.2f); }).join();
    }
    // The watcher is already gone here while its message may still be queued; a callback that
    // outlived it would raise the count.
    pumpMessages();
    EXPECT_EQ (calls, 0);

    family::LiveWatcher watcher (
        p.parameters, [&calls] { ++calls; }, ParamId::range);
    setParam (p, ParamId::range, 5.0f);
    pumpMessages();
    EXPECT_EQ (calls, 1);

    // From another thread the change waits for the watcher's timer, and still comes once.
    std::thread (
        [&p]
        {
            for (int i = 0; i < 10; ++i)
                p.parameters.getParameter (ParamId::range)->setValueNotifyingHost ((float) i / 10.0f);
        })
        .join();
    // Still 1, because nothing has been pumped since the thread finished.
    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (za::test::pumpMessagesUntil ([&calls] { return calls >= 2; }));
    pumpMessages (3 * family::LiveWatcher::pollMilliseconds);
    EXPECT_EQ (calls, 2);

    // An id the tree does not have is never watched.
    family::LiveWatcher stray (
        p.parameters, [&calls] { calls += 100; }, "noSuchParameter");
    setParam (p, ParamId::range, 6.0f);
    pumpMessages();
    // Only the valid watcher adds its 1 to the 2 from before; a call from the stray one would show
    // as 100 more.
    EXPECT_EQ (calls, 3);
}

TEST (Latency, DestroyingTheProcessorWithAReportPendingReportsNothing)
{
    for (const bool fromAudioThread : {false, true})
    {
        SCOPED_TRACE (fromAudioThread ? "automated on another thread" : "changed on the message thread");
        // Outlives the processor on purpose: it is never removed, and it must still be there to
        // count a report arriving after the processor is destroyed.
        LatencyListener listener;
        {
            SoolAudioProcessor p;
            p.addListener (&listener);
            auto* live = p.parameters.getParameter (ParamId::live);
            if (fromAudioThread)
                std::thread ([live] { live->setValueNotifyingHost (1.0f); }).join();
            else
                live->setValueNotifyingHost (1.0f);
            EXPECT_EQ (listener.reports, 0);
        }
        pumpMessages (3 * family::LiveWatcher::pollMilliseconds);
        EXPECT_EQ (listener.reports, 0);
    }
}
