/*
 * Tests the simulated race: first the calculations of Simulation for clock, passings and delays,
 * then the SimulationDlg that runs cars with them. The dialog gets a temporary ini file, a fixed
 * time and a RecordingHost, which keeps the passings and the status signals handed to it in
 * separate lists. Tests work its controls by id, a base id plus the car number from 1 for those
 * that belong to a car, and then compare fields, timers and the host's lists. Where exact laps
 * matter, the timers are stopped right after the start and passings are clicked by hand.
 */
#include "keldra/util/inifile.h"
#include "quorlink/lapserver.h"
#include "quorlink/simulationdlg.h"
#include "tests/net/loopback.h"
#include "tests/quorlink/waitfor.h"
#include "tests/support/tempdir.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
// Stands in for the window behind the dialog. It must outlive the dialog, which reports to it; in
// the fixture it is a member, while each dialog is local to a test.
class RecordingHost : public SimulationHost {
public:
    bool DatabaseOpen() const override { return m_DatabaseOpen; }
    void SimulatedPassing(const Passing& passing, bool status) override {
        (status ? m_Status : m_Passings).push_back(passing);
    }
    // In the order the passings were made, so a test can compare the whole course of a race at
    // once.
    std::vector<uint32_t> Transponders() const {
        std::vector<uint32_t> out;
        for (const Passing& p : m_Passings)
            out.push_back(p.transponder);
        return out;
    }

    bool m_DatabaseOpen = true;
    std::vector<Passing> m_Passings;
    std::vector<Passing> m_Status;
};

class SimulationDlgTest : public ::testing::Test {
protected:
    // The time comes from a function that reads m_Now at each call, so it stands still unless a
    // test changes the member.
    std::unique_ptr<SimulationDlg> Open(SimulationPeriods periods = {}) {
        return std::make_unique<SimulationDlg>(
            m_Host, m_Ini, nullptr, [this] { return m_Now; }, periods);
    }
    // Only the given cars take part.
    static void EnableOnly(SimulationDlg& dlg, std::initializer_list<int> cars) {
        // The box without a car number sets all the cars' boxes. A check box signals only a
        // change, so it is switched on first to make sure that switching it off is one, whatever
        // its state was.
        dlg.Check(SimulationDlg::IDC_ENABLE)->setChecked(true);
        dlg.Check(SimulationDlg::IDC_ENABLE)->setChecked(false);
        for (int n : cars)
            dlg.Check(SimulationDlg::IDC_ENABLE + n)->setChecked(true);
    }
    static QString Text(const SimulationDlg& dlg, int id) { return dlg.Edit(id)->text(); }
    static void SetText(SimulationDlg& dlg, int id, const QString& text) { dlg.Edit(id)->setText(text); }

    TempDir m_Dir;
    IniFile m_Ini{m_Dir.File("QUORLAP.INI")};
    RecordingHost m_Host;
    // Passings made by the dialog are timed from this moment, not from the computer's clock.
    QDateTime m_Now{QDate(2026, 12, 8), QTime(14, 30, 5)};
};
} // namespace

TEST(Simulation, ClockAndPassings) {
    const struct {
        QDateTime time;
        int64_t ms;
    } clocks[] = {
        {QDateTime(QDate(2026, 12, 8), QTime(14, 30, 5, 678)), 9838 * 86400000LL + 52205000},
        {QDateTime(QDate(2000, 1, 1), QTime(0, 0, 1)), 1000},
        {QDateTime(QDate(2000, 3, 1), QTime(1, 0, 0)), 60 * 86400000LL + 3600000},
    };
    // The count starts at midnight on 1 January 2000 and drops the milliseconds: 14:30:05.678
    // gives 52205000, after 9838 whole days. The March case needs 31 + 29 = 60 days, so it fails
    // if the leap day of 2000 is missed.
    for (const auto& c : clocks)
        EXPECT_EQ(Simulation::ClockMs(c.time), c.ms) << c.time.toString().toStdString();

    QRandomGenerator random(7);
    const QDateTime now = clocks[0].time;
    int flagBits[3] = {};
    for (int i = 0; i < 2000; ++i) {
        const Passing p = Simulation::MakePassing(4711, now, random);
        ASSERT_EQ(p.transponder, 4711u);
        ASSERT_EQ(p.sequence, 0);
        ASSERT_GE(p.passingTime, clocks[0].ms);
        // Up to 99 ms are added to the whole second, so passings made within one second need not
        // share a time.
        ASSERT_LE(p.passingTime, clocks[0].ms + 99);
        ASSERT_LT(p.strength, 100u);
        ASSERT_LT(p.hits, 256u);
        // Flags may use the lowest three bits and no others.
        ASSERT_EQ(p.flag & ~7, 0);
        for (int b = 0; b < 3; ++b)
            flagBits[b] += (p.flag >> b) & 1;
    }
    for (int b = 0; b < 3; ++b) { // nine in ten
        // Of 2000 draws about 1800 should have the bit set. The spread is about 13, so 100 either
        // way leaves ample room, and the fixed seed gives the same counts on every run.
        EXPECT_GT(flagBits[b], 1700) << b;
        EXPECT_LT(flagBits[b], 1900) << b;
    }
}

TEST(Simulation, DelaysVaryWithinTheirLimits) {
    QRandomGenerator random(11);
    const struct {
        int delay;
        int jitterLow, jitterHigh, longerLow, longerHigh, shorterLow, shorterHigh;
    } cases[] = {
        {10000, 9010, 10990, 12000, 12990, 7010, 8000},
        {7, 7, 7, 8, 9, 5, 6}, // integer arithmetic toward zero
        {0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        bool above = false, below = false;
        for (int i = 0; i < 500; ++i) {
            const int j = Simulation::JitteredDelay(c.delay, random);
            ASSERT_GE(j, c.jitterLow) << c.delay;
            ASSERT_LE(j, c.jitterHigh) << c.delay;
            above |= j > c.delay;
            below |= j < c.delay;
            const int l = Simulation::ChangedDelay(c.delay, true, random);
            ASSERT_GE(l, c.longerLow) << c.delay;
            ASSERT_LE(l, c.longerHigh) << c.delay;
            const int s = Simulation::ChangedDelay(c.delay, false, random);
            ASSERT_GE(s, c.shorterLow) << c.delay;
            ASSERT_LE(s, c.shorterHigh) << c.delay;
        }
        // Delays of 7 and 0 are too short for jitter to move them, so only the long one can be
        // seen to go both ways.
        if (c.delay >= 1000) {
            EXPECT_TRUE(above && below) << c.delay;
        }
    }
}

TEST_F(SimulationDlgTest, OpensFromTheIniFileAndQuitStoresIt) {
    // The lap time of car n is kept under 3000 + n, while its check box is kept under plain n.
    // Cars without an entry fall back to their own number, 10000 ms and checked.
    m_Ini.WriteProfileString("SIMULATE", "TRANSPONDER3005", "2500");
    m_Ini.WriteProfileString("SIMULATE", "TRANSPONDERCHECK7", "0");
    auto dlg = Open();
    EXPECT_EQ(dlg->windowTitle(), "Simulate");
    for (int n = 1; n <= SimulationDlg::Cars; ++n) {
        EXPECT_EQ(Text(*dlg, SimulationDlg::IDC_TRANSPONDER + n), QString::number(n));
        EXPECT_EQ(Text(*dlg, SimulationDlg::IDC_DELAY + n), n == 5 ? "2500" : "10000");
        EXPECT_EQ(dlg->Check(SimulationDlg::IDC_ENABLE + n)->isChecked(), n != 7) << n;
        EXPECT_EQ(Text(*dlg, SimulationDlg::IDC_LAPS + n), "0");
    }
    EXPECT_EQ(Text(*dlg, SimulationDlg::IDC_TOTAL), "0");

    SetText(*dlg, SimulationDlg::IDC_DELAY + 1, "1234");
    dlg->Check(SimulationDlg::IDC_ENABLE + 2)->setChecked(false);
    dlg->Button(SimulationDlg::IDC_QUIT)->click();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(m_Ini.GetProfileString("SIMULATE", "TRANSPONDER3001"), "1234");
    EXPECT_EQ(m_Ini.GetProfileString("SIMULATE", "TRANSPONDER3018"), "10000");
    EXPECT_EQ(m_Ini.GetProfileString("SIMULATE", "TRANSPONDERCHECK1"), "1");
    EXPECT_EQ(m_Ini.GetProfileString("SIMULATE", "TRANSPONDERCHECK2"), "0");
    EXPECT_EQ(m_Ini.GetProfileString("SIMULATE", "TRANSPONDERCHECK7"), "0");

    // Closed any other way, nothing is stored.
    auto again = Open();
    EXPECT_EQ(Text(*again, SimulationDlg::IDC_DELAY + 1), "1234");
    SetText(*again, SimulationDlg::IDC_DELAY + 1, "999");
    // Only the Quit button writes the ini file, so the 999 typed above must be lost.
    again->reject();
    EXPECT_EQ(m_Ini.GetProfileString("SIMULATE", "TRANSPONDER3001"), "1234");
}

TEST_F(SimulationDlgTest, FirstCarHomeEndsTheRace) {
    auto dlg = Open();
    EnableOnly(*dlg, {1, 2});
    SetText(*dlg, SimulationDlg::IDC_MAXLAPS, "3");
    dlg->StartSimulate();
    // Stopping ends the timers but keeps the lap targets set by the start, so clicked passings
    // still count towards the finish.
    dlg->StopSimulate(); // the laps are driven by hand below
    const auto passing = [&](int n) { dlg->Button(SimulationDlg::IDC_PASSING + n)->click(); };
    passing(1);
    passing(1);
    passing(2);
    passing(3); // takes no part
    EXPECT_FALSE(dlg->Finished());
    passing(1); // third lap: car 1 is home
    EXPECT_TRUE(dlg->Finished());
    EXPECT_EQ(dlg->Target(1), 3);
    // Car 2 had one lap when car 1 came home, so its target drops from 3 to 1 + 1 = 2: it may
    // finish the lap it is on.
    EXPECT_EQ(dlg->Target(2), 2);
    passing(1);                                       // finished: ignored
    passing(2);                                       // its last lap
    passing(2);                                       // ignored
    dlg->Button(SimulationDlg::IDC_ALLCARS)->click(); // every car has finished
    EXPECT_EQ(Text(*dlg, SimulationDlg::IDC_LAPS + 1), "3");
    EXPECT_EQ(Text(*dlg, SimulationDlg::IDC_LAPS + 2), "2");
    EXPECT_EQ(Text(*dlg, SimulationDlg::IDC_LAPS + 3), "0");
    EXPECT_EQ(Text(*dlg, SimulationDlg::IDC_TOTAL), "5");
    // Ignored clicks must not reach the host either: five passings for the five laps counted, in
    // the order they were driven.
    EXPECT_EQ(m_Host.Transponders(), (std::vector<uint32_t>{1, 1, 2, 1, 2}));

    // A new start clears the finish; Reset Lap starts the count again.
    dlg->Button(SimulationDlg::IDC_RESETLAP)->click();
    EXPECT_EQ(Text(*dlg, SimulationDlg::IDC_TOTAL), "0");
    SetText(*dlg, SimulationDlg::IDC_MAXLAPS, "");
    dlg->StartSimulate();
    dlg->StopSimulate();
    EXPECT_FALSE(dlg->Finished());
    // An empty lap limit means no limit, and no car's target comes from the earlier race.
    EXPECT_EQ(dlg->Target(2), SimulationDlg::NoMaxLaps);
    // The transponder is read from its field at the passing, so a change after the start takes
    // effect at once.
    SetText(*dlg, SimulationDlg::IDC_TRANSPONDER + 2, "4711");
    passing(2);
    EXPECT_EQ(m_Host.m_Passings.back().transponder, 4711u);
}

TEST_F(SimulationDlgTest, WithTheDatabaseClosedLapsCountButNoPassingIsMade) {
    m_Host.m_DatabaseOpen = false;
    auto dlg = Open();
    dlg->Button(SimulationDlg::IDC_ALLCARS)->click();
    dlg->Button(SimulationDlg::IDC_PASSING + 4)->click();
    EXPECT_EQ(Text(*dlg, SimulationDlg::IDC_LAPS + 4), "2");
    // All 18 cars once and car 4 once more make 19. No start was needed for the clicks to count.
    EXPECT_EQ(Text(*dlg, SimulationDlg::IDC_TOTAL), "19");
    EXPECT_TRUE(m_Host.m_Passings.empty());
}

TEST_F(SimulationDlgTest, ArmingTimesOnlyTakingPartCarsWithALapTime) {
    auto dlg = Open();
    EnableOnly(*dlg, {1, 2, 4});
    SetText(*dlg, SimulationDlg::IDC_DELAY + 1, "20000");
    SetText(*dlg, SimulationDlg::IDC_DELAY + 2, "0");
    SetText(*dlg, SimulationDlg::IDC_DELAY + 4, "3");
    dlg->StartSimulate();
    EXPECT_TRUE(dlg->CarTimerActive(1));
    // 20000 * 99 / 1000 = 1980 either way is the widest jitter the timer may get.
    EXPECT_GE(dlg->CarTimerInterval(1), 18020);
    EXPECT_LE(dlg->CarTimerInterval(1), 21980);
    EXPECT_FALSE(dlg->CarTimerActive(2));    // no lap time
    EXPECT_FALSE(dlg->CarTimerActive(3));    // takes no part
    // Jitter cannot change a delay of 3, so 10 here comes from the lower limit alone.
    EXPECT_EQ(dlg->CarTimerInterval(4), 10); // never below the platform's shortest period
    dlg->StopSimulate();
    for (int n = 1; n <= SimulationDlg::Cars; ++n)
        EXPECT_FALSE(dlg->CarTimerActive(n)) << n;

    // A car unchecked while running loses its timer at the next arming.
    dlg->StartSimulate();
    dlg->Check(SimulationDlg::IDC_ENABLE + 1)->setChecked(false);
    // The passing is already refused, though the timer is cleared only by the start below.
    dlg->Button(SimulationDlg::IDC_PASSING + 1)->click();
    EXPECT_EQ(Text(*dlg, SimulationDlg::IDC_LAPS + 1), "0");
    dlg->StartSimulate();
    EXPECT_FALSE(dlg->CarTimerActive(1));
    EXPECT_TRUE(dlg->CarTimerActive(4));
}

TEST_F(SimulationDlgTest, LapTimeButtonsChangeEveryDelay) {
    auto dlg = Open();
    dlg->Button(SimulationDlg::IDC_LONGER)->click();
    for (int n = 1; n <= SimulationDlg::Cars; ++n) {
        const int d = Text(*dlg, SimulationDlg::IDC_DELAY + n).toInt();
        EXPECT_GE(d, 12000);
        EXPECT_LE(d, 12990);
    }
    // Back to a round number, since the range expected below holds for 10000 and not for the
    // random result of the first button.
    SetText(*dlg, SimulationDlg::IDC_DELAY + 1, "10000");
    dlg->Button(SimulationDlg::IDC_SHORTER)->click();
    const int d = Text(*dlg, SimulationDlg::IDC_DELAY + 1).toInt();
    EXPECT_GE(d, 7010);
    EXPECT_LE(d, 8000);
}

// Timer 100 lets the cars pause without holding the window thread: a lap server polled by a timer
// of its own greets a timing program during the pause, and the cars drive on afterwards.
TEST_F(SimulationDlgTest, PauseKeepsTheWindowThreadServing) {
    SimulationPeriods periods;
    // Long enough for several laps of 30 and 40 ms before the first pause.
    periods.newJitterMs = 400;
    periods.pauseMs = kNeverMs; // the test ends each pause itself
    auto dlg = Open(periods);
    EnableOnly(*dlg, {1, 2});
    SetText(*dlg, SimulationDlg::IDC_DELAY + 1, "30");
    SetText(*dlg, SimulationDlg::IDC_DELAY + 2, "40");

    LapServer server("PASSING");
    ASSERT_TRUE(server.Startup());
    // Port 0 lets the system pick a free one, which GetPort then tells the client.
    ASSERT_TRUE(server.SetPort(0));
    ASSERT_TRUE(server.StartListen());
    QTimer poll; // the frame's timer 4
    QObject::connect(&poll, &QTimer::timeout, [&] { server.ListenServerNonBlockedHandler(); });
    poll.start(10);

    dlg->StartSimulate();
    ASSERT_TRUE(WaitFor([&] { return dlg->Pausing(); }));
    EXPECT_FALSE(dlg->CarTimerActive(1));
    EXPECT_FALSE(dlg->CarTimerActive(2));
    const size_t lapsBeforePause = m_Host.m_Passings.size();
    EXPECT_GT(lapsBeforePause, 0u);

    const int client = loopback::Connect(uint16_t(server.GetPort()));
    ASSERT_GE(client, 0);
    std::string greeting;
    ASSERT_TRUE(WaitFor([&] {
        char buf[512];
        // Must not block: the server is polled on this same thread, so a waiting read would keep
        // the greeting from ever being sent.
        const ssize_t n = ::recv(client, buf, sizeof buf, MSG_DONTWAIT);
        // An error gives -1, which would turn into a huge length, so only real data is added. The
        // greeting may come in pieces, hence the search for its end in all the text so far.
        if (n > 0)
            greeting.append(buf, size_t(n));
        return greeting.find("</root>\n") != std::string::npos;
    }));
    EXPECT_TRUE(dlg->Pausing()); // served while the cars were still waiting
    EXPECT_EQ(greeting, server.GetFirstPacket());
    // No car drove during the pause, although the event loop was running and served the client.
    EXPECT_EQ(m_Host.m_Passings.size(), lapsBeforePause);
    ::close(client);

    dlg->EndPause();
    EXPECT_FALSE(dlg->Pausing());
    EXPECT_TRUE(dlg->CarTimerActive(1));
    EXPECT_TRUE(dlg->CarTimerActive(2));
    EXPECT_TRUE(WaitFor([&] { return m_Host.m_Passings.size() > lapsBeforePause; }));

    // Stop during a pause: nothing drives on afterwards.
    ASSERT_TRUE(WaitFor([&] { return dlg->Pausing(); }));
    dlg->Button(SimulationDlg::IDC_STOP)->click();
    EXPECT_FALSE(dlg->Pausing());
    const size_t stopped = m_Host.m_Passings.size();
    QElapsedTimer t;
    t.start();
    // At 30 ms a lap, 300 ms would bring about ten passings from car 1 if a timer had survived.
    // The wait has to handle events, or a surviving timer could not fire and the check would prove
    // nothing.
    WaitFor([&] { return t.elapsed() > 300; });
    EXPECT_EQ(m_Host.m_Passings.size(), stopped);
    for (int n = 1; n <= SimulationDlg::Cars; ++n)
        EXPECT_FALSE(dlg->CarTimerActive(n)) << n;
}

TEST_F(SimulationDlgTest, StatusTimerShowsALiveDecoderUntilTheDialogCloses) {
    SimulationPeriods periods;
    periods.statusMs = 20;
    m_Host.m_DatabaseOpen = false; // signs of life do not need the database
    auto dlg = Open(periods);
    // Status signals come from the open dialog itself, before any start.
    ASSERT_TRUE(WaitFor([&] { return m_Host.m_Status.size() >= 3; }));
    // Starts the car timers so that closing the dialog has some to end, besides the status timer.
    dlg->StartSimulate();
    dlg->reject();
    const size_t seen = m_Host.m_Status.size();
    QElapsedTimer t;
    t.start();
    // Five status periods, enough for a timer still running to show itself.
    WaitFor([&] { return t.elapsed() > 100; });
    EXPECT_EQ(m_Host.m_Status.size(), seen);
    for (int n = 1; n <= SimulationDlg::Cars; ++n)
        EXPECT_FALSE(dlg->CarTimerActive(n)) << n;
}
