#pragma once

// The program's main window linked to the real communication program, whose simulated network
// decoder drives the cars: heats are started here and finished there. The window's polls are
// the test's: the local clock stands still between them, so its timers read no change stamps.
#include "keldra/db/sqltext.h"
#include "keldra/grid/gridprint.h"
#include "keldra/util/inifile.h"
#include "keldra/util/paths.h"
#include "quorlap/main/activitytreewidget.h"
#include "quorlap/main/kalverodlgids.h"
#include "quorlap/main/toolbar.h"
#include "quorlap/views/modeless.h"
#include "quorlap/views/programprofile.h"
#include "quorlink/logview.h"
#include "quorlink/mainframe.h"
#include "quorlink/simulationdlg.h"
#include "tests/quorlap/mainwindow_day.h"
#include "tests/quorlink/scriptasker.h"
#include "tests/quorlink/waitfor.h"
#include "tests/support/tempdir.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <memory>
#include <vector>

// The database's settings written as the cluster's superuser.
class SuperuserSettings : public GeneralSettingsStore {
public:
    explicit SuperuserSettings(const TestDatabase& db) : m_Db(db) {}
    bool IsOpen() const override { return true; }
    QString GetValueGeneralSettings(unsigned id, const QString& def) override {
        const QStringList values =
            m_Db.Column(QStringLiteral("SELECT value FROM generalsetting WHERE autoid=%1").arg(id));
        return values.isEmpty() ? def : values.first();
    }
    bool SetValueGeneralSettings(unsigned id, const QString& value) override {
        const bool existed =
            !m_Db.Column(QStringLiteral("SELECT 1 FROM generalsetting WHERE autoid=%1").arg(id)).isEmpty();
        m_Db.Exec(
            QStringLiteral("INSERT INTO generalsetting (autoid,value) VALUES (%1,%2) ON CONFLICT (autoid) DO "
                           "UPDATE SET value=EXCLUDED.value")
                .arg(id)
                .arg(SqlQuote(value)));
        return existed;
    }

private:
    const TestDatabase& m_Db;
};

// The test polls in the seconds of its own clock: the window's poll and idle minutes never
// tick by themselves, however long the run takes.
class LinkedWindow : public CKalveroDlg {
public:
    explicit LinkedWindow(std::unique_ptr<CKalveroDB> db) : CKalveroDlg(nullptr, std::move(db)) {
        HoldTimers({KalveroTimer::Poll, KalveroTimer::Idle});
    }
};

class QuorlinkWindowTest : public MainWindowDayTest {
protected:
    void SetUp() override {
        MainWindowDayTest::SetUp();
        SetProgramProfile(&profile);
        // Nothing waits for a person at a print dialog.
        InstallGridPrinterChooser([](QPrinter*, QWidget*) { return false; });
        m_Db.Exec("UPDATE tracklicens SET minlaptime = 0.1");
        // The lap server takes a free port; the main window is told it once it listens.
        SetDbSetting(30, QStringLiteral("0"));
        IniFile link(m_Dir.File("Quorlink.INI"));
        link.WriteProfileInt("System", "Simulate", 1);
        link.WriteProfileString("System", "szTCPIP_RS232", "TCPIP");
        link.WriteProfileInt("System", "TCPStaticIp", 1);
        link.WriteProfileString("System", "IP", "127.0.0.1");
        IniFile cars(ConfigFile(QString::fromLatin1(GeneralSettings::QuorlapIni)));
        for (int n = 1; n <= SimulationDlg::Cars; ++n) {
            cars.WriteProfileInt("SIMULATE", QStringLiteral("TRANSPONDERCHECK%1").arg(n), 0);
            cars.WriteProfileInt(
                "SIMULATE", QStringLiteral("TRANSPONDER%1").arg(SimulationDlg::IDC_DELAY + n), 300 + 40 * n);
        }
    }
    void TearDown() override {
        InstallGridPrinterChooser({});
        if (window && window->GetDB()->IsOpen())
            window->CloseDbDirect();
        window.reset();
        frame.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ResetProgramProfile();
        MainWindowDayTest::TearDown();
    }

    // An activity of today.
    int Group(const QString& name) {
        const int id = rows.Activity(name);
        rows.Set(id, "relday=date::date - DATE '2000-01-01'");
        return id;
    }
    // A heat that ends after laps; its drivers are "Driver <car>" on cars with transponder <car>.
    int Heat(const QString& name, int parent, const std::vector<int>& carNumbers, int laps = 3) {
        const int heat = rows.Activity(name, "Prepared", parent);
        // Points 10, 8, 6 for the first three.
        rows.Set(heat, QStringLiteral("relday=date::date - DATE '2000-01-01',who_to_calculate_result="
                                      "'NumberOfLaps',who_to_finish='Lap',when_to_finish='%1'")
                           .arg(laps));
        m_Db.Exec(
            QStringLiteral("INSERT INTO activity_rule (activity,points) VALUES (%1,'10,8,6')").arg(heat));
        int startPos = 0;
        for (int number : carNumbers) {
            const QString car = m_Db.Value(
                QStringLiteral("INSERT INTO car (name,number,transponder,used) VALUES ('Kart %1',%1,%1,1) "
                               "RETURNING autoid")
                    .arg(number));
            const QString person = m_Db.Value(
                QStringLiteral("INSERT INTO person (name,lastname) VALUES ('Driver %1','L') RETURNING autoid")
                    .arg(number));
            drivers[heat].push_back(
                m_Db.Value(QStringLiteral("INSERT INTO participant (activity,person,car,startpos,active) "
                                          "VALUES (%1,%2,%3,%4,1) RETURNING autoid")
                               .arg(heat)
                               .arg(person, car)
                               .arg(++startPos))
                    .toInt());
        }
        return heat;
    }
    // The communication program logs on first, so that its lap server listens when the main
    // window looks for it.
    void StartBoth() {
        FrameOptions options;
        options.profilePath = m_Dir.File("Quorlink.INI");
        options.asker = &m_Asker;
        options.decoderPort = FrameOptions::AnyPort;
        frame = std::make_unique<CMainFrame>(std::move(options));
        frame->StartSimulation();
        frame->OnTimer(FrameTimer::LogOn);
        ASSERT_TRUE(frame->Db().IsOpen());
        ASSERT_TRUE(frame->GetSimulation().ServerRunning()) << frame->GetLog().Text().toStdString();
        ASSERT_GT(frame->GetLapServer().GetPort(), 0);
        SetDbSetting(30, QString::number(frame->GetLapServer().GetPort()));

        auto connection = std::make_unique<CountingDB>();
        conn = connection.get();
        window = std::make_unique<LinkedWindow>(std::move(connection));
        window->OnInitDialog();
        LogOnAs(*window, m_Db.CreateUser("LINKED", "pw", true), "pw");
        ASSERT_TRUE(window->GetDB()->IsOpen());
        // Linked, the window reloads everything once.
        ASSERT_TRUE(WaitFor([&] { return window->GetLink().GetConnected(); }))
            << frame->GetLog().Text().toStdString();
        ProcessPosted();
    }
    // A setting of the program's file or of the database, as it lives; both programs read some of
    // them at log-on only.
    void Setting(unsigned id, int value) { SetValueGeneralSettings(id, value, &settings); }
    // Only these cars drive from now on.
    void Drive(const std::vector<int>& carNumbers) {
        auto* simulation = frame->findChild<SimulationDlg*>();
        ASSERT_NE(simulation, nullptr);
        for (int n = 1; n <= SimulationDlg::Cars; ++n)
            simulation->Check(SimulationDlg::IDC_ENABLE + n)
                ->setChecked(std::find(carNumbers.begin(), carNumbers.end(), n) != carNumbers.end());
        simulation->StartSimulate();
    }
    // The heat is started from the tree by the race command, and driven until Quorlink ends it.
    void Race(int heat, const std::vector<int>& carNumbers) {
        ASSERT_TRUE(window->GetTree()->SelectActivity(heat));
        window->OnCommand(102);
        ASSERT_EQ(Status(heat), "Running");
        Drive(carNumbers);
        // The window polls as its timer would while the heat runs, and so holds its laps.
        QElapsedTimer sincePoll;
        sincePoll.start();
        ASSERT_TRUE(WaitFor([&] {
            if (Status(heat) == "Finished")
                return true;
            if (sincePoll.elapsed() >= 100) {
                Poll();
                sincePoll.restart();
            }
            return false;
        })) << frame->GetLog().Text().toStdString();
        Drive({});
        // Quorlink stamps its changes on a timer of its own.
        ASSERT_TRUE(WaitFor([&] { return !frame->Inserter().Flags().Any(); }));
    }
    // One poll of the window, in a later second of its clock.
    void Poll() {
        ++now;
        window->Manager().RefreshPoll();
    }
    QString Status(int heat) const { return rows.Field(heat, "status"); }
    // "place:points" of each driver in the order of the rows; "-" for none.
    QString Places(int heat) const {
        return m_Db.Value(
            QStringLiteral("SELECT string_agg(coalesce(resultpos::text,'-')||':'||coalesce(point::"
                           "text,'-'),' ' ORDER BY autoid) FROM participant WHERE activity=%1")
                .arg(heat));
    }
    // The drivers as their counting laps place them: more laps, then the earlier last passing.
    std::vector<int> FinishingOrder(int heat) const {
        std::vector<int> order;
        for (const QString& id : m_Db.Column(
                 QStringLiteral(
                     "SELECT participant FROM lap WHERE participant IN (SELECT autoid FROM participant "
                     "WHERE activity=%1) AND status IN (0,5) GROUP BY participant ORDER BY count(*) "
                     "DESC,max(passingtime)")
                     .arg(heat)))
            order.push_back(id.toInt());
        return order;
    }
    // Participant writes since the mark.
    int Writes(int mark) const {
        int n = 0;
        for (int i = mark; i < conn->statements.size(); ++i)
            n += conn->statements[i].startsWith("UPDATE DBA.PARTICIPANT") ? 1 : 0;
        return n;
    }
    QStringList WindowNames() const {
        QStringList names;
        for (const Modeless* w : window->Windows().List())
            names << w->GetWindowName();
        return names;
    }

    TempDir m_Dir;
    IniFile profile{m_Dir.File("QUORLAP.INI")};
    SuperuserSettings settings{m_Db};
    ScriptAsker m_Asker;
    std::unique_ptr<CMainFrame> frame;
    CountingDB* conn = nullptr;
    std::unique_ptr<LinkedWindow> window;
    std::map<int, std::vector<int>> drivers;
};
