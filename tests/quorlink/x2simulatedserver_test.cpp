/*
 * Runs the real X2Client against x2::SimulatedServer, with time standing still until a test moves
 * it. A test sets the clock through PumpAt, which lets the client fetch what is due and collects
 * the results in passings and log. The expected values come from the server's own History, cut to
 * a time window by Made and compared by sequence number, so a lost, repeated or misplaced passing
 * shows up. Nothing reaches the client between pumps, so each request needs a PumpAt before its
 * result is checked.
 */
#include "keldra/util/inifile.h"
#include "quorlink/x2client.h"
#include "quorlink/x2simulatedserver.h"
#include "tests/support/tempdir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace {
// Times are in microseconds: 60 seconds times 1,000,000.
constexpr x2::Time Minute = 60'000'000;
// 1,765,000,000 seconds after the start of 1970, which is 2025-12-06 05:46:40; the texts expected
// below derive from it.
constexpr x2::Time Start = 1'765'000'000'000'000; // some day in December 2025, UTC

bool Contains(const std::deque<std::string>& texts, const std::string& part) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.find(part) != std::string::npos; });
}
} // namespace

// The real client on the simulated server, with a clock the test moves.
class X2SimulatedTest : public ::testing::Test {
protected:
    void SetUp() override { Make(); }
    void Make() {
        // The clock reads now through this at every call, so changing now is enough to move the
        // server's time.
        auto sim = std::make_unique<x2::SimulatedServer>([this] { return now; });
        // Taken before the move, which leaves sim empty. The client owns the server, so this
        // pointer is valid only as long as that client lives.
        server = sim.get();
        client = std::make_unique<X2Client>(std::move(sim), &profile);
    }
    // One tick of timer 8; the frame then inserts every passing and shows every text, so its
    // queues are empty at the next tick.
    void PumpAt(x2::Time at) {
        // Must come before Pump, or the server would still work with the time of the previous
        // tick.
        now = at;
        client->Pump(sink);
        passings.insert(passings.end(), frameQueue.begin(), frameQueue.end());
        frameQueue.clear();
        log.insert(log.end(), frameLog.begin(), frameLog.end());
        frameLog.clear();
    }
    // The server's passings with times in [from, to].
    std::vector<x2::Passing> Made(x2::Time from, x2::Time to) const {
        std::vector<x2::Passing> out;
        for (const x2::Passing& p : server->History())
            if (p.utcTime >= from && p.utcTime <= to)
                out.push_back(p);
        return out;
    }
    static std::vector<int64_t> Sequences(const std::vector<Passing>& q) {
        std::vector<int64_t> out;
        for (const Passing& p : q)
            out.push_back(p.sequence);
        return out;
    }
    static std::vector<int64_t> Sequences(const std::vector<x2::Passing>& ps) {
        std::vector<int64_t> out;
        for (const x2::Passing& p : ps)
            out.push_back(p.sequence);
        return out;
    }

    // The order of the members matters: profile needs dir, sink needs the two frame queues, and
    // client, which holds a pointer to profile, has to be destroyed before it.
    x2::Time now = Start;
    TempDir dir;
    IniFile profile{dir.File("Quorlink.INI")};
    x2::SimulatedServer* server = nullptr;
    std::unique_ptr<X2Client> client;
    std::deque<std::string> frameLog;
    PassingQueue frameQueue;
    X2QueueSink sink{frameLog, frameQueue};
    std::deque<std::string> log;   // every text shown
    std::vector<Passing> passings; // every passing inserted
};

TEST_F(X2SimulatedTest, ConnectsAndTellsWhoAndWhat) {
    client->Connect();
    // Connect only starts the attempt; the connection is reported during the next Pump.
    EXPECT_FALSE(client->IsConnected());
    PumpAt(Start);
    EXPECT_TRUE(client->IsConnected());
    EXPECT_EQ(log,
              (std::deque<std::string>{"Trying to connect to the server\n",
                                       "The connection is opened, trying to authenticate the user\n",
                                       "User Pavik (simulated server) connected to 127.0.0.1",
                                       "The client receives streaming data\n",
                                       "SEL Loop info 1 Loop name Start/Finish Loop Description Finish line "
                                       "loop (simulated)"}));
    // The hour before the connection is history, not live data.
    EXPECT_TRUE(passings.empty());
    EXPECT_GT(server->History().size(), 500u);
}

TEST_F(X2SimulatedTest, LivePassingsFollowTheClock) {
    client->Connect();
    PumpAt(Start);
    // Thirteen ticks, half a minute apart. The first repeats the time already pumped and must add
    // nothing.
    for (x2::Time t = Start; t <= Start + 6 * Minute; t += Minute / 2)
        PumpAt(t);
    // The extra microsecond leaves out a passing at Start itself, which counts as history.
    const auto made = Made(Start + 1, Start + 6 * Minute);
    ASSERT_GT(made.size(), 50u);
    ASSERT_EQ(passings.size(), made.size());
    std::set<uint32_t> karts;
    for (std::size_t i = 0; i < made.size(); ++i) {
        // The server counts microseconds and the client's passings milliseconds, so the last three
        // digits are cut off.
        EXPECT_EQ(passings[i].passingTime, made[i].utcTime / 1000);
        EXPECT_EQ(passings[i].sequence, made[i].sequence);
        // Ids run on from FirstTransponderId, so the first one becomes transponder 1 and the
        // eighth becomes 8.
        EXPECT_EQ(passings[i].transponder,
                  made[i].transponderId - x2::SimulatedServer::FirstTransponderId + 1);
        EXPECT_GE(passings[i].hits, 20u);
        EXPECT_GE(passings[i].strength, 90u);
        karts.insert(passings[i].transponder);
    }
    EXPECT_EQ(karts, (std::set<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(std::is_sorted(passings.begin(), passings.end()));
    EXPECT_TRUE(Contains(log, "Loop trigger received [Loop: Start/FinishUTC:"));
}

TEST_F(X2SimulatedTest, HistoryOnlyResendBringsTheWindowAndNoLiveData) {
    client->Connect();
    PumpAt(Start);
    PumpAt(Start + 2 * Minute);
    passings.clear();
    log.clear();

    now = Start + 2 * Minute;
    // At most 1000 passings, from 30 minutes back, for 10 minutes. With now at 05:48:40 the window
    // opens at 05:18:40, the time looked for in the log below.
    ASSERT_TRUE(client->RequestResend(1000, 30, 10));
    const x2::Time from = now - 30 * Minute;
    const x2::Time to = from + 10 * Minute;
    PumpAt(now);
    PumpAt(now + 3 * Minute); // live passings go on at the server but are not asked for
    EXPECT_EQ(Sequences(passings), Sequences(Made(from, to)));
    EXPECT_TRUE(client->IsHistoryOnly());
    EXPECT_TRUE(Contains(log, "From (UTC): 2025-12-06 05:18:40.000"));
}

TEST_F(X2SimulatedTest, ResendStopsAtTheMaximum) {
    client->Connect();
    PumpAt(Start);
    // The window is the whole hour before Start, but only its first five passings may arrive.
    ASSERT_TRUE(client->RequestResend(5, 60, 60));
    PumpAt(Start);
    // A further tick shows that the rest does not follow later.
    PumpAt(Start + Minute);
    const auto made = Made(Start - 60 * Minute, Start);
    // Without five passings, begin() + 5 below would run past the end.
    ASSERT_GE(made.size(), 5u);
    EXPECT_EQ(Sequences(passings), Sequences(std::vector<x2::Passing>(made.begin(), made.begin() + 5)));
}

TEST_F(X2SimulatedTest, ResendAndContinueLeavesNoGapAndNoRepeat) {
    client->Connect();
    PumpAt(Start);
    PumpAt(Start + 3 * Minute);
    passings.clear();
    now = Start + 3 * Minute;
    // A length of 0 means replay and then go on live. Ten minutes back from Start + 3 is Start -
    // 7, where the expected range begins.
    ASSERT_TRUE(client->RequestResend(100000, 10, 0));
    for (x2::Time t = now; t <= Start + 8 * Minute; t += Minute)
        PumpAt(t);
    // Equal sequence lists prove both halves of the test's name: a gap at the change from replay
    // to live shortens the list, a repeat lengthens it.
    EXPECT_EQ(Sequences(passings), Sequences(Made(Start - 7 * Minute, Start + 8 * Minute)));
}

TEST_F(X2SimulatedTest, WholeHourShowsLowBatteryWarnings) {
    client->Connect();
    PumpAt(Start);
    ASSERT_TRUE(client->RequestResend(100000, 60, 60));
    PumpAt(Start);
    int lowBattery = 0;
    for (const Passing& p : passings)
        if (p.flag & 1) {
            ++lowBattery;
            EXPECT_EQ(p.transponder, 8u);
        }
    // Without this the loop would also pass if no passing carried the flag.
    EXPECT_GT(lowBattery, 0);
    EXPECT_TRUE(Contains(log, "Low battery warning 8"));
}

TEST_F(X2SimulatedTest, EmptyAccountIsRefused) {
    client->SetUser("");
    client->Connect();
    PumpAt(Start);
    EXPECT_FALSE(client->IsConnected());
    EXPECT_TRUE(Contains(log, "Failed to authenticate the user\n"));
    // Five more minutes on the clock show that a refused client gets no passings later either.
    PumpAt(Start + 5 * Minute);
    EXPECT_TRUE(passings.empty());
}

TEST_F(X2SimulatedTest, NothingArrivesAfterDisconnectAndAReconnectGoesOn) {
    client->Connect();
    PumpAt(Start);
    client->Disconnect();
    PumpAt(Start + 5 * Minute);
    EXPECT_TRUE(passings.empty());
    client->Connect();
    PumpAt(Start + 5 * Minute);
    PumpAt(Start + 7 * Minute);
    EXPECT_TRUE(client->IsConnected());
    // Passings made while disconnected are not made up for: the list starts just after the second
    // connection, at Start + 5 minutes.
    EXPECT_EQ(Sequences(passings), Sequences(Made(Start + 5 * Minute + 1, Start + 7 * Minute)));
}

TEST(X2SimulatedServer, FormatsTimesAndCutsToTheBuffer) {
    x2::SimulatedServer sim([] { return Start; });
    char buffer[32];
    sim.GetTimeAsString(buffer, sizeof buffer, Start + 123'456, 0, 4);
    // The 123,456 microseconds are cut to 123 milliseconds, not rounded.
    EXPECT_STREQ(buffer, "2025-12-06 05:46:40.123");
    char small[8];
    sim.GetTimeAsString(small, sizeof small, Start, 0, 4);
    // Eight bytes hold seven characters and the terminator.
    EXPECT_STREQ(small, "2025-12");
}
