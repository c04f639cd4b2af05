// A heat of the race day run by the timing program while its surroundings fail, one after the
// other: the database server, the communication program, the decoder's link and the program's
// own connection in the middle of its writes. Nothing is lost, nothing is stored twice, the
// program's model ends equal to a fresh load, and every command that failed said so.
#include "keldra/db/dbbusy.h"
#include "keldra/grid/gridprint.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/paths.h"
#include "quorlap/main/activitymanager.h"
#include "quorlap/main/activitytreewidget.h"
#include "quorlap/main/kalverodlgids.h"
#include "quorlap/main/participanteditdlg.h"
#include "quorlap/service/datetoshow.h"
#include "tests/db/racerows.h"
#include "tests/net/loopback.h"
#include "tests/quorlap/activitymanager_fixture.h"
#include "tests/quorlap/quorlapprogram.h"
#include "tests/quorlap/raceday_karts.h"
#include "tests/quorlap/shell_support.h"
#include "tests/quorlink/stepscript.h"
#include "tests/support/commitcutter.h"
#include "tests/support/privatecluster.h"

#include <QLineEdit>
#include <QMetaObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>
#include <iostream>
#include <map>
#include <utility>

namespace {
constexpr int kKarts = 4;
constexpr int kLaps = 40;
constexpr int kTickMs = 25;

class RaceDayFaults : public ::testing::Test {
protected:
    void SetUp() override {
        asker = std::make_shared<ScriptedLoginAsker>();
        InstallLoginAsker(asker);
        boxes = std::make_shared<BoxRecorder>();
        InstallPrompter(boxes);
        InstallWizardChooser([](QWidget*) { return std::optional<NewRaceWizard>(); });
        InstallGridPrinterChooser([](QPrinter*, QWidget*) { return false; });
        rows.RootUser();
        // The server's day when the test starts stays the shown day, midnight or not.
        today = m_Db.Value("SELECT current_date");
        MiCDateTime noon(0);
        ASSERT_TRUE(noon.SetAsDateTime(today + " 12:00:00", MiCDateTime::DateAndTime));
        DateToShow::Instance().SetServerClock([noon] { return noon; });
        DateToShow::Instance().SetDate(noon);
        m_Db.Exec("UPDATE tracklicens SET minlaptime = 0.1");
        for (int setting : {11, 13, 34})
            Setting(setting, "0");
        // The lap server takes a free port and keeps it when the program starts again.
        Setting(30, QStringLiteral("0"));
        const int race = rows.Activity("Race");
        heat = rows.Activity("Heat", "Prepared", race);
        rows.Set(heat, QStringLiteral("who_to_finish='Lap',when_to_finish='%1',who_to_calculate_result="
                                      "'NumberOfLaps'")
                           .arg(kLaps * 2));
        m_Db.Exec(QStringLiteral("UPDATE activity SET date=DATE '%1',relday=DATE '%1' - DATE '2000-01-01'")
                      .arg(today));
        drivers = SeatKarts(m_Db, kKarts, {heat})[heat];
        ASSERT_TRUE(comm.Start()) << comm.Log().toStdString();
        lapPort = comm.LapPort();
        ASSERT_GT(lapPort, 0) << comm.Log().toStdString();
        Setting(30, QString::number(lapPort));
        // The timing program reaches the server through a socket that can lose a COMMIT's answer
        // (one connection at a time).
        IniFile(ConfigFile("QUORLAP.INI")).WriteProfileString("SETTINGS", "DATABASE_SERVER", cutter.Server());
        {
            AsProgram turn(state);
            window = std::make_unique<ProgramWindow>(state, std::make_unique<WatchedDB>());
            window->OnInitDialog();
            asker->answers.push_back({m_Db.CreateUser("FAULTPROG", "pw", true), "pw", QString()});
            window->OpenDb();
            ASSERT_TRUE(window->GetDB()->IsOpen());
            WatchStatements();
        }
        // It keeps that way through its reconnects; programs that log on later go straight.
        IniFile(ConfigFile("QUORLAP.INI")).WriteProfileString("SETTINGS", "DATABASE_SERVER", m_Db.Server());
        ASSERT_TRUE(WaitFor([&] {
            stream.Relink();
            return window->GetLink().GetConnected() && comm.frame->LinkOpen();
        }));
        boxes->boxes.clear();
    }
    void TearDown() override {
        if (window) {
            AsProgram turn(state);
            Db().before = Db().after = nullptr;
            window->CloseDbDirect();
            window.reset();
        }
        comm.Stop();
        if (freshConn.IsOpen())
            freshConn.UserClose();
        InstallLoginAsker(nullptr);
        InstallPrompter(std::shared_ptr<Prompter>(&TestPrompter(), [](Prompter*) {}));
        InstallWizardChooser(nullptr);
        InstallGridPrinterChooser({});
        DateToShow::Instance().SetServerClock({});
        DateToShow::Instance().SetDate(DateToShow::Instance().ServerTime());
    }
    void Setting(int id, const QString& value) {
        m_Db.Exec(QStringLiteral("INSERT INTO generalsetting (autoid, value) VALUES (%1, '%2') "
                                 "ON CONFLICT (autoid) DO UPDATE SET value = EXCLUDED.value")
                      .arg(id)
                      .arg(value));
    }
    WatchedDB& Db() { return static_cast<WatchedDB&>(*window->GetDB()); }
    // Runs a command of the program from the event loop, as a click would, in the program's turn.
    void Later(std::function<void()> command) {
        QMetaObject::invokeMethod(
            window.get(),
            [this, command] {
                AsProgram turn(state);
                command();
            },
            Qt::QueuedConnection);
    }
    // Faults the test arms: the next statement of the program's next transaction finds its
    // connection ended; the answer to its next COMMIT is lost.
    void WatchStatements() {
        Db().after = [this](const QString& sql) {
            if (killArmed && sql.startsWith("BEGIN"))
                killAtNext = true;
        };
        Db().before = [this](const QString& sql) {
            if (cutAtCommit && sql.startsWith("COMMIT")) {
                cutAtCommit = false;
                cutter.Arm();
            }
            if (!killAtNext || sql.startsWith("BEGIN"))
                return;
            killAtNext = killArmed = false;
            ++killed;
            m_Db.Terminate(window->GetDB()->BackendPid());
        };
    }
    bool AllMadeSent() const { return int(stream.SentPassings().size()) == stream.Made(); }
    // A box that tells of a failure appeared since the mark.
    bool ErrorShownSince(size_t mark) const {
        for (size_t i = mark; i < boxes->boxes.size(); ++i) {
            const int icon = boxes->boxes[i].flags & 0xF0;
            if (icon == MessageBox::MB_ICONERROR || icon == MessageBox::MB_ICONWARNING)
                return true;
        }
        return false;
    }
    int ZendorSessions() const {
        return m_Db
            .Value("SELECT count(*) FROM pg_stat_activity WHERE datname=current_database() AND "
                   "usename='ZENDOR'")
            .toInt();
    }
    int StoredLaps() const { return m_Db.Value("SELECT count(*) FROM lap").toInt(); }
    // Every passing the decoder sent is stored (once or more).
    bool AllSentStored() const {
        std::set<std::pair<uint32_t, int64_t>> stored;
        for (const QString& row : m_Db.Column("SELECT transponder || ':' || passingtime FROM lap")) {
            const QStringList parts = row.split(':');
            stored.insert({parts[0].toUInt(), parts[1].toLongLong()});
        }
        for (const PassingStream::Sent& s : stream.SentPassings())
            if (!stored.count({s.transponder, s.passingTime}))
                return false;
        return true;
    }
    // The heat's laps the program holds.
    int ModelLaps() {
        AsProgram turn(state);
        Activity* a = window->pFindActivity(heat, false);
        int laps = 0;
        if (a)
            for (const auto& p : a->GetParticipants())
                laps += p->GetLapSize();
        return laps;
    }
    // The model as text: every activity with status and flags; the heat's participants with place,
    // penalty points and laps (id:status).
    QString Snapshot() const {
        QStringList out;
        for (const auto& [id, a] : TheActivityModel().activities) {
            if (a->GetFlags() & 32)
                continue;
            QStringList line{QString::number(id), a->GetStatus(), QString::number(a->GetFlags())};
            if (id == heat)
                for (const auto& p : a->GetParticipants()) {
                    QStringList laps;
                    for (auto it = p->GetLaps_begin(); it != p->GetLaps_end(); ++it)
                        laps << QStringLiteral("%1:%2").arg((*it)->AutoId).arg(int((*it)->status));
                    line << QStringLiteral("%1/%2/%3/[%4]")
                                .arg(p->AutoId)
                                .arg(p->GetResultPosition())
                                .arg(p->GetPenaltyPoint())
                                .arg(laps.join(','));
                }
            out << line.join(' ');
        }
        return out.join('\n');
    }
    QString ProgramSnapshot() {
        AsProgram turn(state);
        return Snapshot();
    }
    // What a program that logs on now loads of the day.
    QString FreshLoad() {
        ProgramState fresh;
        AsProgram turn(fresh);
        if (!freshConn.IsOpen() && !freshConn.Open(m_Db.CreateUser("FRESHLOAD", "pw", true), "pw"))
            return "no log-on";
        RecordingHost host;
        host.relDays = m_Db.Value("SELECT DATE '" + today + "' - DATE '2000-01-01'");
        ActivityManager manager(&freshConn, host);
        manager.GetAllActivity(0, nullptr);
        manager.RefreshActivities(manager.pFindActivity(heat, false), true);
        const QString text = Snapshot();
        manager.CleanUpActivitys();
        return text;
    }

    PrivateCluster cluster;
    TestDatabase m_Db{cluster.Cluster()};
    CommitCutter cutter{cluster.Cluster()};
    RaceRows rows{m_Db};
    QString today; // YYYY-MM-DD
    std::shared_ptr<ScriptedLoginAsker> asker;
    std::shared_ptr<BoxRecorder> boxes;
    FakeDecoder decoder;
    PassingStream stream{decoder, kKarts, kLaps};
    CommProgram comm{decoder.Port()};
    ProgramState state;
    std::unique_ptr<ProgramWindow> window;
    CKalveroDB freshConn;
    int heat = 0, lapPort = 0;
    std::vector<int> drivers;
    bool killArmed = false, killAtNext = false, cutAtCommit = false;
    int killed = 0;
};

bool Ended(QProcess& process) {
    return process.state() == QProcess::NotRunning;
}
} // namespace

TEST_F(RaceDayFaults, EveryPassingIsStoredOnceAndTheModelEqualsAFreshLoadThroughEveryFault) {
    {
        AsProgram turn(state);
        ASSERT_TRUE(window->GetTree()->SelectActivity(heat));
        window->OnCommand(102);
    }
    ASSERT_EQ(rows.Field(heat, "status"), "Running");

    // The decoder reads passings until it has made this many.
    int budget = 20;
    bool relink = true;
    std::unique_ptr<QProcess> halt, resume;
    QStringList faults;
    const auto ranWell = [&faults](QProcess& p, const char* what) {
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            faults << QString::fromLatin1(what) + ": " + QString::fromUtf8(p.readAll());
        return true;
    };
    int mark = 0, commandsFailed = 0, refusedWithMessage = 0;
    size_t boxesBefore = 0;
    // A command that the fault made fail: the program said so.
    const auto failedAndSaid = [&](const char* what) {
        ++commandsFailed;
        if (ErrorShownSince(boxesBefore))
            ++refusedWithMessage;
        else
            faults << QString::fromLatin1(what) + " failed without a message";
    };
    bool saved = false, committedSaved = false, pollQueued = false;
    // Nobody listens there for the whole test: the port is bound and held, not listening.
    uint16_t deadPort = 0;
    int held = loopback::ReserveRefusedPort(deadPort);
    const auto release = qScopeGuard([&held] { loopback::Close(held); });

    StepScript script;
    script
        .Then([&] { return stream.Made() >= 20; })
        // The database server stops for a while.
        .Then([&] {
            budget += 20;
            halt = cluster.Halt();
            return true;
        })
        .Then([&] { return Ended(*halt) && ranWell(*halt, "stopping the server"); })
        // The program finds the server gone at a refresh poll (the test's window polls only when
        // told, and a poll reads nothing while the lap link is away). Queued, so that the reconnect
        // wait it enters runs outside this timer's slot.
        .Then([&] {
            if (!window->GetDB()->IsOpen())
                return true;
            if (!pollQueued) {
                pollQueued = true;
                Later([&] {
                    window->OnTimer(KalveroTimer::Poll);
                    pollQueued = false;
                });
            }
            return false;
        })
        .Then([&] {
            resume = cluster.Resume();
            return true;
        })
        .Then([&] { return Ended(*resume) && ranWell(*resume, "starting the server"); })
        .Then([&] { return window->GetDB()->IsOpen(); })
        .Then([&] {
            budget = stream.Made() + 20;
            return true;
        })
        .Then([&] { return stream.Made() >= budget; })
        // The communication program is stopped and started again; the timing program finds it
        // only after it stored what the decoder kept meanwhile.
        .Then([&] {
            budget = stream.Made();
            return AllSentStored() && comm.frame->Passings().empty();
        })
        .Then([&] {
            window->GetLink().SetPort(deadPort);
            comm.Stop();
            stream.DropLink();
            budget = stream.Made() + 12;
            return true;
        })
        .Then([&] { return window->GetWaitDialog() != nullptr && !window->GetLink().GetConnected(); })
        .Then([&] { return stream.Made() >= budget; })
        // Its old session must be gone, or it would find itself logged on already.
        .Then([&] { return ZendorSessions() == 0; })
        .Then([&] {
            if (!comm.Start())
                faults << "the communication program did not log on again";
            return true;
        })
        .Then([&] { return comm.frame && comm.frame->LinkOpen() && AllMadeSent() && AllSentStored(); })
        .Then([&] {
            window->GetLink().SetPort(lapPort);
            return true;
        })
        .Then([&] {
            return window->GetLink().GetConnected() && window->GetWaitDialog() == nullptr &&
                   ModelLaps() == StoredLaps();
        })
        // The decoder's link drops and comes back, sending its last records again.
        .Then([&] {
            relink = false;
            stream.DropLink();
            budget = stream.Made() + 10;
            return true;
        })
        .Then([&] { return stream.Made() >= budget; })
        .Then([&] {
            relink = true;
            return true;
        })
        .Then([&] { return !stream.SentAgain().empty(); })
        // The program's connection ends inside the restart's transaction.
        .Then([&] {
            budget = stream.Made() + 20;
            boxesBefore = boxes->boxes.size();
            Later([&] {
                killArmed = true;
                ASSERT_TRUE(window->GetTree()->SelectActivity(heat));
                window->OnCommand(KalveroCmd::RestartRace);
                if (rows.Field(heat, "status") != "Prepared")
                    failedAndSaid("the restart");
                mark = -1;
            });
            return true;
        })
        .Then([&] { return mark == -1; })
        // And inside a participant's save; saved again, it is stored.
        .Then([&] {
            boxesBefore = boxes->boxes.size();
            Later([&] {
                ASSERT_TRUE(window->GetTree()->SelectParticipant(heat, drivers[1]));
                ParticipantEditDlg& panel = *window->GetParticipantPanel();
                panel.PenaltyPoints().edit->setText("2");
                killArmed = true;
                if (!panel.Save())
                    failedAndSaid("the participant's save");
                saved = panel.Save();
                mark = -2;
            });
            return true;
        })
        .Then([&] { return mark == -2; })
        // And the answer to a save's COMMIT is lost after the server stored it.
        .Then([&] {
            boxesBefore = boxes->boxes.size();
            Later([&] {
                ASSERT_TRUE(window->GetTree()->SelectParticipant(heat, drivers[2]));
                ParticipantEditDlg& panel = *window->GetParticipantPanel();
                panel.PenaltyPoints().edit->setText("4");
                cutAtCommit = true;
                committedSaved = panel.Save();
                if (ErrorShownSince(boxesBefore))
                    faults << "a save the server committed was reported as failed";
                mark = -3;
            });
            return true;
        })
        .Then([&] { return mark == -3; })
        .Then([&] {
            budget = stream.Total();
            return stream.AllSent();
        })
        .Then([&] { return AllSentStored() && comm.frame->Passings().empty(); });

    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        // Between passings the decoder still gives signs of life, as a real one does.
        if (stream.Made() < budget)
            stream.Next();
        else
            stream.Flush();
        if (relink) {
            if (decoder.Connected() && decoder.ClientClosed())
                stream.DropLink();
            stream.Relink();
        }
        script.Tick();
    });
    ticks.start(kTickMs);
    const bool done =
        WaitForScript(script, [&] { return std::make_pair(stream.Made(), stream.SentPassings().size()); });
    ticks.stop();
    ASSERT_TRUE(done) << "stopped at step " << script.At() << ", made " << stream.Made() << "\n"
                      << comm.Log().toStdString();
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
    EXPECT_EQ(killed, 2);
    EXPECT_TRUE(saved);
    EXPECT_EQ(
        m_Db.Value(QStringLiteral("SELECT penaltypoint FROM participant WHERE autoid=%1").arg(drivers[1])),
        "2");
    EXPECT_EQ(rows.Field(heat, "status"), "Running") << "the killed restart was rolled back";
    EXPECT_TRUE(cutter.Cut());
    EXPECT_TRUE(committedSaved);
    EXPECT_EQ(
        m_Db.Value(QStringLiteral("SELECT penaltypoint FROM participant WHERE autoid=%1").arg(drivers[2])),
        "4");

    // The heat ends; the program's model then equals what a fresh log-on loads.
    {
        AsProgram turn(state);
        ASSERT_TRUE(window->GetTree()->SelectActivity(heat));
        window->OnCommand(103);
    }
    ASSERT_EQ(rows.Field(heat, "status"), "Finished");
    ASSERT_TRUE(WaitFor([&] {
        return m_Db.Value(QStringLiteral("SELECT count(*) FROM participant WHERE activity=%1 AND resultpos>0")
                              .arg(heat)) == QString::number(kKarts);
    }));
    QString fresh;
    EXPECT_TRUE(WaitFor([&] {
        fresh = FreshLoad();
        return ProgramSnapshot() == fresh;
    })) << ProgramSnapshot().toStdString()
        << "\n---\n"
        << fresh.toStdString();
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM pg_stat_activity WHERE datname=current_database() AND state "
                         "LIKE 'idle in transaction%'"),
              "0");

    std::map<std::pair<uint32_t, int64_t>, int> stored;
    for (const QString& row : m_Db.Column("SELECT transponder || ':' || passingtime FROM lap")) {
        const QStringList parts = row.split(':');
        ++stored[{parts[0].toUInt(), parts[1].toLongLong()}];
    }
    int once = 0, twice = 0, lost = 0;
    for (const PassingStream::Sent& s : stream.SentPassings()) {
        const int count =
            stored.count({s.transponder, s.passingTime}) ? stored[{s.transponder, s.passingTime}] : 0;
        once += count == 1;
        twice += count > 1;
        lost += count == 0;
    }
    std::cout << "passings sent " << stream.SentPassings().size() << " (sent again after the relink "
              << stream.SentAgain().size() << "), stored once " << once << ", stored twice " << twice
              << ", lost " << lost << ", commands failed " << commandsFailed << ", refused with a message "
              << refusedWithMessage << "\n";
    EXPECT_EQ(once, int(stream.SentPassings().size()));
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(commandsFailed, 2);
    EXPECT_EQ(refusedWithMessage, commandsFailed);
}
