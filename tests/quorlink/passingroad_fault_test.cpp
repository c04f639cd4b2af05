#include "keldra/util/inifile.h"
#include "keldra/util/paths.h"
#include "quorlink/logview.h"
#include "quorlink/mainframe.h"
#include "tests/quorlink/framefixture.h"
#include "tests/quorlink/lapclient.h"
#include "tests/quorlink/passingstream.h"
#include "tests/quorlink/stepscript.h"
#include "tests/quorlink/waitfor.h"
#include "tests/support/commitcutter.h"

#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace {
constexpr int kKarts = 4;
constexpr int kLaps = 100;
constexpr int kTickMs = 25;
// The laps being stored when the program's connection dies, before the server stops.
constexpr int kKillAtInsert = 30;
constexpr int kKillAtCommit = 60;

// The whole road of a passing, from decoder bytes to stored laps and lap packets, with a server
// of its own that the test may stop. Faults come while the passings flow.
class PassingRoadFault : public FrameFixture<PrivateDbTest> {
protected:
    PassingRoadFault() : m_Cutter(m_Cluster.Cluster()), m_Stream(m_Decoder, kKarts, kLaps) {
        m_Db.Exec("INSERT INTO granteduser (granteduser) VALUES ('KALVEROROOT')");
        UseTcpDecoder();
        // The program reaches its server through a socket that can lose the answer to a COMMIT.
        IniFile(ConfigFile("QUORLAP.INI"))
            .WriteProfileString("SETTINGS", "DATABASE_SERVER", m_Cutter.Server());
        m_Heat = m_Db.Value(
            QStringLiteral("INSERT INTO dba.activity (name, status, who_to_finish, when_to_finish, "
                           "who_to_calculate_result, start, date) VALUES ('Heat', 'Running', 'Lap', "
                           "'%1', 'NumberOfLaps', clock_timestamp()::timestamp - interval '1 minute', "
                           "current_date) RETURNING autoid")
                .arg(kLaps - 2));
        for (int kart = 0; kart < kKarts; ++kart) {
            const QString car =
                m_Db.Value(QStringLiteral("INSERT INTO dba.car (name, number, transponder, used) "
                                          "VALUES ('Kart', %1, %2, 1) RETURNING autoid")
                               .arg(kart + 1)
                               .arg(PassingStream::FirstTransponder + kart));
            const QString person =
                m_Db.Value("INSERT INTO dba.person (name) VALUES ('Driver') RETURNING autoid");
            m_Db.Exec(
                QStringLiteral("INSERT INTO dba.participant (activity, person, car, startpos, active, "
                               "finished, disq, abandon, penaltylap) VALUES (%1, %2, %3, %4, 1, 0, 0, 0, 0)")
                    .arg(m_Heat, person, car)
                    .arg(kart + 1));
        }
    }
    // The connection of the program dies once while it stores a lap (at the lap's INSERT), and once
    // at a lap's COMMIT, the attempts counted in sequences, which no rollback resets.
    void KillTheConnectionWhileStoring(int atInsert, int atCommit) const {
        m_Db.Exec(
            QStringLiteral(
                "CREATE SEQUENCE dba.fault_insert; CREATE SEQUENCE dba.fault_commit; "
                "CREATE FUNCTION dba.fault_insert() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER AS $$ "
                "BEGIN IF nextval('dba.fault_insert') = %1 THEN PERFORM "
                "pg_terminate_backend(pg_backend_pid()); "
                "END IF; RETURN NULL; END $$; "
                "CREATE FUNCTION dba.fault_commit() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER AS $$ "
                "BEGIN IF nextval('dba.fault_commit') = %2 THEN PERFORM "
                "pg_terminate_backend(pg_backend_pid()); "
                "END IF; RETURN NULL; END $$; "
                "CREATE TRIGGER fault_insert AFTER INSERT ON dba.lap FOR EACH ROW EXECUTE FUNCTION "
                "dba.fault_insert(); "
                "CREATE CONSTRAINT TRIGGER fault_commit AFTER INSERT ON dba.lap DEFERRABLE INITIALLY "
                "DEFERRED "
                "FOR EACH ROW EXECUTE FUNCTION dba.fault_commit()")
                .arg(atInsert)
                .arg(atCommit));
    }
    // How often the sequence named counted a lap being stored.
    int Attempts(const QString& sequence) const {
        return m_Db.Value("SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM dba." + sequence)
            .toInt();
    }

    int NewestLap() const { return m_Db.Value("SELECT coalesce(max(autoid), 0) FROM dba.lap").toInt(); }
    std::set<int> StoredLaps() const {
        std::set<int> ids;
        for (const QString& id : m_Db.Column("SELECT autoid FROM dba.lap"))
            ids.insert(id.toInt());
        return ids;
    }
    std::unique_ptr<LapClient> Client() {
        return std::make_unique<LapClient>(m_Frame->GetLapServer().GetPort());
    }
    QString Log() const { return m_Frame->GetLog().Text(); }

    CommitCutter m_Cutter;
    FakeDecoder m_Decoder;
    PassingStream m_Stream;
    QString m_Heat;
    std::unique_ptr<CMainFrame> m_Frame;
};

bool Finished(QProcess& process) {
    return process.state() == QProcess::NotRunning;
}
} // namespace

TEST_F(PassingRoadFault, EveryPassingIsStoredOnceAndReachesEveryClientThroughServerClientAndDecoderFaults) {
    m_Frame = std::make_unique<CMainFrame>(Options(m_Decoder.Port()));
    KillTheConnectionWhileStoring(kKillAtInsert, kKillAtCommit);
    m_Frame->OnTimer(FrameTimer::LogOn);
    ASSERT_TRUE(m_Frame->Db().IsOpen()) << Log().toStdString();
    ASSERT_TRUE(WaitFor([this] { return m_Stream.Relink(); }));
    ASSERT_TRUE(WaitFor([this] { return m_Frame->LinkOpen(); }));

    // One timing program stays the whole heat; two leave early, two join late.
    std::vector<std::unique_ptr<LapClient>> clients;
    for (int i = 0; i < 3; ++i)
        clients.push_back(Client());
    ASSERT_TRUE(WaitFor([&] {
        bool all = true;
        for (auto& c : clients) {
            c->Read();
            all = all && c->Greeted();
        }
        return all;
    }));
    for (auto& c : clients)
        c->after = NewestLap();

    bool relink = true;
    // The decoder reads passings only up to here, so that a machine slow to take the steps (the
    // server's stop and start above all) leaves passings for the steps after them.
    int ceiling = 80;
    std::unique_ptr<QProcess> halt, resume;
    int resumedAt = 0;
    QStringList faults;
    const auto ranWell = [&faults](QProcess& p, const char* what) {
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            faults << QString::fromLatin1(what) + ": " + QString::fromUtf8(p.readAll());
        return true;
    };
    const auto haveAllUpTo = [&](std::initializer_list<size_t> which) {
        const std::set<int> stored = StoredLaps();
        for (const size_t i : which)
            if (!clients[i]->Missing(stored).empty())
                return false;
        return true;
    };
    StepScript script;
    script.Then([&] { return m_Stream.Made() >= 40; })
        .Then([&] {
            clients[1]->upTo = clients[2]->upTo = NewestLap();
            return true;
        })
        .Then([&] {
            return haveAllUpTo({1, 2});
        })
        .Then([&] {
            clients[1]->Drop();
            clients[2]->Drop();
            return true;
        })
        .Then([&] {
            // The answer to the next lap's COMMIT is lost with the connection.
            m_Cutter.Arm();
            return m_Stream.Made() >= 60;
        })
        .Then([&] {
            clients.push_back(Client());
            clients.push_back(Client());
            return true;
        })
        .Then([&] { return clients[3]->Greeted() && clients[4]->Greeted(); })
        .Then([&] {
            clients[3]->after = clients[4]->after = NewestLap();
            return true;
        })
        .Then([&] { return m_Stream.Made() >= 80; })
        .Then([&] {
            // The server stops while the program stores a burst, and passings go on meanwhile.
            m_Stream.Burst(40);
            ceiling = m_Stream.Total() - 40;
            halt = m_Cluster.Halt();
            return true;
        })
        .Then([&] { return Finished(*halt) && ranWell(*halt, "stopping the server"); })
        .Pause(1500)
        .Then([&] {
            resume = m_Cluster.Resume();
            return true;
        })
        .Then([&] { return Finished(*resume) && ranWell(*resume, "starting the server"); })
        .Then([&] {
            resumedAt = m_Stream.Made();
            ceiling = m_Stream.Total();
            return true;
        })
        .Then([&] { return m_Stream.Made() >= resumedAt + 30; })
        .Then([&] {
            relink = false;
            m_Stream.DropLink();
            return true;
        })
        .Pause(1000)
        .Then([&] {
            relink = true;
            return true;
        })
        .Then([&] { return m_Stream.AllSent(); });

    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        if (m_Stream.Made() < ceiling)
            m_Stream.Next();
        else
            m_Stream.Flush();
        if (relink)
            m_Stream.Relink();
        for (auto& c : clients)
            c->Read();
        script.Tick();
    });
    ticks.start(kTickMs);
    ASSERT_TRUE(WaitForScript(
        script, [&] { return std::make_pair(m_Stream.Made(), m_Stream.SentPassings().size()); }))
        << "stopped at step " << script.At() << ", made " << m_Stream.Made() << "\n"
        << Log().toStdString();
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();

    // Everything sent settles: the last record is read, the queue empties, the heat ends, the last
    // clients have every lap. The heat ends before the last records, and the clients may have every
    // stored lap while those are still on the wire: they count only once the last one is handled.
    const PassingStream::Sent last = m_Stream.SentPassings().back();
    const auto lastHandled = [&] {
        return m_Db.Value(QStringLiteral("SELECT count(*) FROM dba.lap WHERE transponder = %1 AND "
                                         "passingtime = %2")
                              .arg(last.transponder)
                              .arg(last.passingTime)) != "0" ||
               LogLines("CommunicationError.txt")
                   .join('\n')
                   .contains(QStringLiteral("Transponder = %1 Passingtime =%2 ")
                                 .arg(last.transponder)
                                 .arg(last.passingTime));
    };
    const bool settled = WaitFor([&] {
        return lastHandled() && m_Frame->Passings().empty() &&
               m_Db.Value("SELECT status FROM dba.activity WHERE autoid = " + m_Heat) == "Finished" &&
               haveAllUpTo({0, 3, 4});
    });
    ticks.stop();

    std::map<std::pair<uint32_t, int64_t>, int> stored;
    for (const QString& row : m_Db.Column("SELECT transponder || ':' || passingtime FROM dba.lap")) {
        const QStringList parts = row.split(':');
        ++stored[{parts[0].toUInt(), parts[1].toLongLong()}];
    }
    const QString commLog = LogLines("CommunicationError.txt").join('\n');
    int once = 0, twice = 0, logged = 0, lost = 0;
    for (const PassingStream::Sent& s : m_Stream.SentPassings()) {
        const auto it = stored.find({s.transponder, s.passingTime});
        const int count = it == stored.end() ? 0 : it->second;
        if (it != stored.end())
            stored.erase(it);
        if (count == 1)
            ++once;
        else if (count > 1)
            ++twice;
        else if (commLog.contains(QStringLiteral("Transponder = %1 Passingtime =%2 ")
                                      .arg(s.transponder)
                                      .arg(s.passingTime)))
            ++logged;
        else
            ++lost;
    }
    // What the decoder sent again after the relink is known already: dropped, and logged.
    size_t repeatedLogged = 0;
    for (const PassingStream::Sent& s : m_Stream.SentAgain())
        repeatedLogged +=
            commLog.contains(QStringLiteral("Passing already registered Transponder = %1 Passingtime =%2 ")
                                 .arg(s.transponder)
                                 .arg(s.passingTime));
    const std::set<int> laps = StoredLaps();
    std::cout << "passings sent " << m_Stream.SentPassings().size() << ", stored once " << once
              << ", stored more than once " << twice << ", dropped and logged " << logged << ", lost " << lost
              << ", laps not sent " << stored.size() << "; sent again after the relink "
              << m_Stream.SentAgain().size() << ", logged as already registered " << repeatedLogged << "\n";
    size_t late = 0;
    for (size_t i = 0; i < clients.size(); ++i) {
        const size_t missing = clients[i]->Missing(laps).size();
        late += missing;
        std::cout << "lap client " << i << ": received " << clients[i]->Received() << ", missing " << missing
                  << "\n";
    }
    const bool killedAtInsert = Attempts("fault_insert") >= kKillAtInsert;
    const bool killedAtCommit = Attempts("fault_commit") >= kKillAtCommit;
    std::cout << "connection killed at a lap's INSERT " << killedAtInsert << ", at its COMMIT "
              << killedAtCommit << ", after its COMMIT " << m_Cutter.Cut() << "\n";
    const QString status = m_Db.Value("SELECT status FROM dba.activity WHERE autoid = " + m_Heat);
    const QString finished =
        m_Db.Value("SELECT count(*) FROM dba.participant WHERE finished = 1 AND activity = " + m_Heat);
    std::cout << "heat " << status.toStdString() << ", participants finished " << finished.toStdString()
              << " of " << kKarts << "\n";

    EXPECT_EQ(int(m_Stream.SentPassings().size()), m_Stream.Total());
    EXPECT_TRUE(killedAtInsert && killedAtCommit && m_Cutter.Cut());
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(twice, 0);
    EXPECT_TRUE(stored.empty());
    // Once for the relink of the script, again for each time a busy machine's link check dropped it.
    EXPECT_GE(m_Stream.SentAgain().size(), PassingStream::Repeated);
    EXPECT_EQ(repeatedLogged, m_Stream.SentAgain().size());
    EXPECT_EQ(late, 0u);
    EXPECT_EQ(status, "Finished");
    EXPECT_EQ(finished, QString::number(kKarts));
    EXPECT_TRUE(settled) << Log().toStdString();
    // The program runs on as before the faults.
    EXPECT_TRUE(m_Frame->Db().IsOpen());
    EXPECT_TRUE(m_Frame->Timers().IsActive(FrameTimer::KeepAlive));
    EXPECT_FALSE(m_Frame->Timers().IsActive(FrameTimer::LogOn));
    EXPECT_TRUE(m_Frame->LinkOpen());
}
