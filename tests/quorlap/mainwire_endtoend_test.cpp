// A heat driven by the real communication program with its simulated decoder: started by the
// race command, finished by the laps, then given its result and locked.
#include "keldra/util/inifile.h"
#include "keldra/util/paths.h"
#include "quorlap/main/toolstates.h"
#include "quorlink/logview.h"
#include "quorlink/mainframe.h"
#include "quorlink/simulationdlg.h"
#include "tests/net/loopback.h"
#include "tests/quorlap/racecmd_fixture.h"
#include "tests/quorlink/scriptasker.h"
#include "tests/quorlink/waitfor.h"
#include "tests/support/tempdir.h"

namespace {
constexpr int kCars = 3;

class MainWireEndToEnd : public RaceTest {
protected:
    void SetUp() override {
        RaceTest::SetUp();
        m_Db.Exec("UPDATE generalsetting SET value = '0' WHERE autoid = 30");
        m_Db.Exec("UPDATE tracklicens SET minlaptime = 0.1");
        IniFile profile(m_Dir.File("Quorlink.INI"));
        profile.WriteProfileInt("System", "Simulate", 1);
        profile.WriteProfileString("System", "szTCPIP_RS232", "TCPIP");
        profile.WriteProfileInt("System", "TCPStaticIp", 1);
        profile.WriteProfileString("System", "IP", "127.0.0.1");
        IniFile cars(ConfigFile(QString::fromLatin1(GeneralSettings::QuorlapIni)));
        for (int n = 1; n <= SimulationDlg::Cars; ++n) {
            cars.WriteProfileInt("SIMULATE", QStringLiteral("TRANSPONDERCHECK%1").arg(n), n <= kCars ? 1 : 0);
            cars.WriteProfileInt(
                "SIMULATE", QStringLiteral("TRANSPONDER%1").arg(SimulationDlg::IDC_DELAY + n), 300 + 40 * n);
        }
        heat = Act("Heat");
        m_Db.Exec(
            QStringLiteral("UPDATE activity SET who_to_calculate_result='NumberOfLaps',who_to_finish='Lap',"
                           "when_to_finish='3' WHERE autoid=%1")
                .arg(heat));
        m_Db.Exec(
            QStringLiteral("INSERT INTO activity_rule (activity,points) VALUES (%1,'10,8,6')").arg(heat));
        for (int n = 1; n <= kCars; ++n) {
            const int car =
                m_Db.Value(QStringLiteral(
                               "INSERT INTO car (name,number,transponder,used) VALUES ('Kart %1',%1,%1,1) "
                               "RETURNING autoid")
                               .arg(n))
                    .toInt();
            drivers.push_back(Part(heat, Person("Driver", QString::number(n)), car, n));
        }
        inactive = Part(heat, Person("Resting", "X"), 0, 4);
        m_Db.Exec(QStringLiteral("UPDATE participant SET active=0 WHERE autoid=%1").arg(inactive));
    }
    // Quorlink reads its settings at its log-on.
    void StartQuorlink() {
        uint16_t port = 0;
        int probe = loopback::Listen(loopback::kLocal, port);
        loopback::Close(probe);
        FrameOptions options;
        options.profilePath = m_Dir.File("Quorlink.INI");
        options.asker = &m_Asker;
        options.decoderPort = port;
        frame = std::make_unique<CMainFrame>(std::move(options));
        frame->StartSimulation();
        frame->OnTimer(FrameTimer::LogOn);
        ASSERT_TRUE(frame->Db().IsOpen());
    }
    void TearDown() override {
        frame.reset();
        RaceTest::TearDown();
    }
    std::map<int, ToolState> States() {
        Select(heat);
        ToolStateInput in;
        in.dbOpen = in.userIsRaceAdmin = true;
        in.selected = Find(heat);
        in.running = manager.pGetRunningActivitys();
        return ComputeToolStates(in);
    }
    QString Places() const {
        return m_Db.Value(QStringLiteral("SELECT string_agg(concat_ws(':',coalesce(resultpos::text,'-'),"
                                         "coalesce(point::text,'-')),' ' ORDER BY autoid) FROM participant "
                                         "WHERE activity=%1")
                              .arg(heat));
    }
    // The drivers as their counting laps place them: more laps, then the earlier last passing.
    QString FinishingOrder() const {
        return m_Db.Value(
            QStringLiteral(
                "SELECT string_agg(participant::text,',' ORDER BY laps DESC,last) FROM (SELECT "
                "participant,count(*) laps,max(passingtime) last FROM lap WHERE participant IN (SELECT "
                "autoid FROM participant WHERE activity=%1) AND status IN (0,5) GROUP BY participant) s")
                .arg(heat));
    }

    TempDir m_Dir;
    ScriptAsker m_Asker;
    std::unique_ptr<CMainFrame> frame;
    int heat = 0, inactive = 0;
    std::vector<int> drivers;
};
} // namespace

TEST_F(MainWireEndToEnd, AHeatStartedHereIsFinishedByTheLapsAndGetsItsResultOnce) {
    StartQuorlink();
    Select(heat);
    commands.OnStartRace();
    ASSERT_EQ(Status(heat), "Running");
    ASSERT_TRUE(WaitFor([&] { return Status(heat) == "Finished"; })) << frame->GetLog().Text().toStdString();
    External("LAP");
    External("U_ACTIVITY");
    External("U_PARTICIPANT");
    auto states = States();
    EXPECT_FALSE(states.at(103).enabled);
    EXPECT_TRUE(states.at(809).enabled);

    commands.OnCalcToolResult();
    QStringList expected;
    const QStringList order = FinishingOrder().split(',');
    ASSERT_EQ(order.size(), kCars);
    const int points[] = {10, 8, 6};
    std::map<int, QString> place;
    for (int i = 0; i < kCars; ++i)
        place[order[i].toInt()] = QStringLiteral("%1:%2").arg(i + 1).arg(points[i]);
    for (int id : drivers)
        expected << place[id];
    expected << "-:-"; // the inactive driver
    EXPECT_EQ(Places(), expected.join(' '));
    EXPECT_EQ(Row("activity", heat, "flags & 4"), "4");
    states = States();
    EXPECT_FALSE(states.at(585).hidden);

    const int mark = Mark();
    commands.OnCalcToolResult();
    EXPECT_EQ(Since(mark, "UPDATE DBA.PARTICIPANT"), 0);
    Select(heat);
    commands.OnLockRace();
    EXPECT_EQ(Status(heat), "Locked");
}

TEST_F(MainWireEndToEnd, WithSetting34TheHeatRunsFromItsFirstPassing) {
    Setting(34, 1);
    StartQuorlink();
    Select(heat);
    commands.OnStartRace();
    ASSERT_EQ(Row("activity", heat, "status,start=stopp"), "Stopped|t");
    ASSERT_TRUE(WaitFor([&] { return Status(heat) != "Stopped"; })) << frame->GetLog().Text().toStdString();
    External("U_ACTIVITY");
    Load();
    EXPECT_NE(Find(heat)->GetStatus(), "Stopped");
}
