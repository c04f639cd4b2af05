// Places and points of a "Point" competition of 10 heats x 40 drivers x 60 laps, computed
// and written by the result generation, against bare libpq sending the same UPDATEs in one
// transaction per activity. Reports both times, their ratio (target: at most 4), the rows
// written (491: place and points per heat driver, sum and place per group driver, FLAGS per
// activity), and a second run on the stored result, which writes nothing.
// Needs a running test cluster: bash scripts/pgtest.sh start build/pgtest
#include "quorlap/main/resultgeneration.h"

#include "bench/benchdb.h"
#include "bench/benchlogon.h"
#include "bench/quiethost.h"
#include "keldra/db/currentracerecord.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/model/activity.h"
#include "quorlap/main/activitymanager.h"
#include "quorlap/main/racecommandhost.h"

#include <benchmark/benchmark.h>
#include <chrono>

namespace {
constexpr int kHeats = 10, kDrivers = 40, kLaps = 60;
// The seed makes this activity the parent of the heats, which are activities 2 to 11. The expected
// row writes add up as 10 * 40 for the heats, 2 * 40 for the group and 11 for FLAGS, 491 in total.
constexpr int kGroup = 1;

class CountingConnection : public CKalveroDB {
public:
    // Kept in the order sent, which Replay needs to find the end of each transaction. The list
    // grows until the benchmark clears it.
    QStringList texts;

protected:
    PgResult RunStatement(const QString& sql) override {
        // Noted before it runs, so a statement that fails is in the list too.
        texts << sql;
        return CKalveroDB::RunStatement(sql);
    }
};

// Gives the result generation its database and model without a main window: lookups, reloads and
// refreshes go to the activity manager, while the link and the selection are reported as absent.
// It holds references only, so the connection and the manager must outlive it.
class BenchRaceHost : public RaceCommandHost {
public:
    BenchRaceHost(CKalveroDB& db, ActivityManager& manager) : m_Db(db), m_Manager(manager) {}
    CKalveroDB* Db() override { return &m_Db; }
    bool LinkConnected() override { return false; }
    void SendReset() override {}
    void ResetIdleCount() override {}
    Activity* SelectedActivity() override { return nullptr; }
    TableItem* SelectedParticipantItem() override { return nullptr; }
    Activity* FindActivity(int id, bool check) override { return m_Manager.pFindActivity(id, check); }
    void Reload() override { m_Manager.GetAllActivity(0, nullptr); }
    void RefreshActivity(Activity* a, bool force) override { m_Manager.RefreshActivities(a, force); }
    std::vector<Activity*>* RunningActivities() override { return m_Manager.pGetRunningActivitys(); }
    std::vector<int> LoadedActivityIds() override {
        std::vector<int> ids;
        for (const auto& [id, activity] : m_Manager.Model().activities)
            ids.push_back(id);
        return ids;
    }
    void RefreshPoll() override {}

private:
    CKalveroDB& m_Db;
    ActivityManager& m_Manager;
};

struct Fixture {
    Fixture() {
        // In %%%3 arg() turns %3 into 60 and replace() halves the other two signs, leaving %60.
        // Participant ids are (a-1)*40+p, so the group has 1 to 40 and the heats 41 to 440; lap 1
        // belongs to 41 and lap 24000 to 440. Lap times step by 7919 modulo 997: 30000, 30940,
        // 30883 and so on, with no two alike among the 400 heat drivers, hence no ties. The points
        // list has 27 entries, so places 28 to 40 lie past its end.
        const QByteArray rows =
            QStringLiteral(
                "INSERT INTO refresh (name,type,granteduser) SELECT 'ROOT',t,autoid FROM granteduser,"
                "unnest(ARRAY['U_TRANSPONDER','U_CLUB','U_LICENS','U_ACTIVITY','U_PARTICIPANT','LAP',"
                "'I_D_GENERATESTARTPOS','U_GENERATESTARTPOS']) t WHERE granteduser='KALVEROROOT';"
                "INSERT INTO activity (autoid,name,status,parent,date,relday,start,stopp,pause_time,flags,"
                "who_to_calculate_result,who_to_finish,when_to_finish) SELECT a,'Activity '||a,'Finished',"
                "CASE WHEN a=1 THEN NULL ELSE 1 END,current_date+interval '8 h',current_date - DATE "
                "'2000-01-01',current_date+interval '8 h',current_date+interval '9 h',0,0,CASE WHEN a=1 "
                "THEN 'Point' ELSE 'NumberOfLaps' END,'Lap','%3' FROM generate_series(1,%1+1) a;"
                "INSERT INTO activity_rule (activity,points,sortingorderpoints) SELECT a,"
                "'50,45,40,36,32,29,26,24,22,20,18,16,15,14,13,12,11,10,9,8,7,6,5,4,3,2,1',1 "
                "FROM generate_series(1,%1+1) a;"
                "INSERT INTO person (autoid,name,lastname) SELECT p,'Driver '||p,'Family' "
                "FROM generate_series(1,%2) p;"
                "INSERT INTO participant (autoid,activity,person,startpos,active,edited) SELECT "
                "(a-1)*%2+p,a,p,p,1,current_date+interval '8 h' FROM generate_series(1,%1+1) a,"
                "generate_series(1,%2) p;"
                // A driver's lap time depends on driver and heat, so the places differ per heat.
                "INSERT INTO lap (autoid,laptime,passingtime,realtime,participant,transponder,hit,strength,"
                "status,edited) SELECT l,t,((l-1)%%%3+1)::bigint*t,current_date+interval '8 h',%2+(l-1)/%3+1,"
                "4000000000,5,120,0,current_date+interval '8 h' FROM (SELECT l,30000+(((l-1)/%3)*7919)%%997 "
                "t FROM generate_series(1,%1*%2*%3) l) s;"
                "SELECT setval(pg_get_serial_sequence('dba.activity','autoid'),%1+1);"
                "ANALYZE")
                .arg(kHeats)
                .arg(kDrivers)
                .arg(kLaps)
                .replace("%%", "%")
                .toUtf8();
        LogOnRaceAdmin(database, db, QStringLiteral("BENCHRESULT"));
        // The first INSERT takes its owner from the KALVEROROOT row of granteduser; without that
        // row it would add no stamps and raise no error.
        Exec(database.admin, rows.constData());
        CKalveroRecord rs(&db);
        // The server computes the day with the same expression as the seeded RELDAY, so the shown
        // day and the rows agree even if the client's clock differs.
        if (!rs.Open(QStringLiteral("SELECT current_date - DATE '2000-01-01'"), true) || rs.IsEOF())
            throw std::runtime_error("no day");
        rs.GetFieldValue(0, days);
        replay = Connect(database.cluster, database.name, "postgres", "");
    }
    // The plain connection is owned here and must be finished by hand. Both connections close
    // before the database member is destroyed.
    ~Fixture() {
        PQfinish(replay);
        db.Close();
    }
    // No result stored: every place, point and FLAGS bit is written again.
    void Forget() const {
        // Goes through the admin connection, so these updates never appear among the recorded
        // texts.
        Exec(database.admin, "UPDATE participant SET resultpos=NULL,point=NULL;UPDATE activity SET flags=0");
    }

    BenchDatabase database;
    CountingConnection db;
    QString days;
    PGconn* replay = nullptr;
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

bool IsRowWrite(const QString& sql) {
    // A plain, case-sensitive prefix test: an update of DBA.ACTIVITY_RULE would count as well, and
    // a write spelled differently would drop out of both the row count and the replay.
    return sql.startsWith("UPDATE DBA.PARTICIPANT") || sql.startsWith("UPDATE DBA.ACTIVITY");
}

// The row writes of a run, each activity's in one transaction (its FLAGS write ends it).
double Replay(PGconn* conn, const QStringList& statements) {
    const auto t0 = std::chrono::steady_clock::now();
    bool open = false;
    for (const QString& sql : statements) {
        if (!IsRowWrite(sql))
            continue;
        // A transaction opens at the first write after a commit, so an activity without writes
        // costs nothing. A heat with 40 participant rows becomes BEGIN, 40 updates, the FLAGS
        // update and COMMIT. This relies on the FLAGS write being the last of its activity.
        if (!open)
            Exec(conn, "BEGIN");
        open = true;
        Exec(conn, sql.toUtf8().constData());
        if (sql.startsWith("UPDATE DBA.ACTIVITY")) {
            Exec(conn, "COMMIT");
            open = false;
        }
    }
    // Commits participant writes that no FLAGS write followed.
    if (open)
        Exec(conn, "COMMIT");
    return Seconds(std::chrono::steady_clock::now() - t0);
}

void BM_PointCompetitionAgainstBareLibpq(benchmark::State& state) {
    Fixture& f = Shared();
    QuietHost quiet(f.days);
    double generate = 0, bare = 0, again = 0;
    int writes = 0, writesAgain = 0;
    for (auto _ : state) {
        // Clears what the previous iteration's replay stored, before the new model is loaded from
        // the database.
        f.Forget();
        ActivityModel model;
        ActivityManager manager(&f.db, quiet, model);
        // The remembered change stamps outlive the manager, while the model is new and empty;
        // forgetting them makes the load treat everything as changed.
        CCurrentRaceRecord::DeleteUserRefresh();
        manager.GetAllActivity(0, nullptr);
        manager.RefreshActivities(model.schedule.get(), true);
        BenchRaceHost host(f.db, manager);
        ResultGeneration results(host);
        Activity* group = manager.pFindActivity(kGroup, false);
        if (!group) {
            state.SkipWithError("competition not loaded");
            return;
        }
        // Drops the statements of the load, so that the list holds those of the result generation
        // alone.
        f.db.texts.clear();
        auto t0 = std::chrono::steady_clock::now();
        if (!results.OnGenerateResult(group)) {
            state.SkipWithError("result not written");
            return;
        }
        auto t1 = std::chrono::steady_clock::now();
        // Copied because the list is cleared for the second run, while the replay still needs the
        // first run's statements.
        const QStringList written = f.db.texts;
        writes = int(std::count_if(written.begin(), written.end(), IsRowWrite));

        f.db.texts.clear();
        auto t2 = std::chrono::steady_clock::now();
        // Runs on the same model and the result just stored, to time the comparison that finds
        // nothing to write.
        results.OnGenerateResult(group);
        auto t3 = std::chrono::steady_clock::now();
        writesAgain = int(std::count_if(f.db.texts.begin(), f.db.texts.end(), IsRowWrite));

        // The replay starts from the same empty results as the generation did.
        f.Forget();
        bare += Replay(f.replay, written);
        generate += Seconds(t1 - t0);
        again += Seconds(t3 - t2);
    }
    const double n = double(state.iterations());
    // The write counts are those of the last iteration, the times are means over all of them.
    state.counters["row_writes"] = writes;
    state.counters["generate_ms"] = 1e3 * generate / n;
    state.counters["libpq_ms"] = 1e3 * bare / n;
    state.counters["ratio"] = bare > 0 ? generate / bare : 0;
    state.counters["second_run_writes"] = writesAgain;
    state.counters["second_run_ms"] = 1e3 * again / n;
}
// The library's own time column covers whole iterations, with loading, clearing and replay; the
// counters hold the separate times.
BENCHMARK(BM_PointCompetitionAgainstBareLibpq)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

int main(int argc, char** argv) {
    return RunDatabaseBenchmarks(argc, argv, [] { Shared(); });
}
