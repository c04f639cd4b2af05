// A whole race day through the activity manager: 300 activities, 3,000 participants and
// 60,000 laps, loaded as after log-on (a full reload, then every participant and lap of the
// schedule), against COPY of the rows of the same queries on the same connection. Reported
// as a ratio in one run, with the number of statements the load needed.
// Needs a running test cluster: bash scripts/pgtest.sh start build/pgtest
#include "keldra/db/activitymanagerload.h"

#include "bench/benchdb.h"
#include "bench/quiethost.h"
#include "keldra/db/currentracerecord.h"
#include "keldra/db/kalverodb.h"
#include "quorlap/main/activitymanager.h"

#include <benchmark/benchmark.h>
#include <chrono>

namespace {
// Seeds one day of races in a database of its own, then times two ways of reading it over one
// connection. Shared() builds the fixture once, before the benchmarks run, so seeding is never
// timed. Each iteration fills a new model through the manager, then pulls the rows of the three
// load queries with CopyOut. The connection counts what passes through RunStatement, and the row
// counts of the last model show whether the load was complete.
constexpr int kActivities = 300, kDrivers = 10, kLaps = 20;

class CountingConnection : public CKalveroDB {
public:
    int statements = 0;
    QStringList texts;

protected:
    // Counts before sending, so a statement that fails is counted too. The list of texts is never
    // cleared; the benchmark reads only its tail.
    PgResult RunStatement(const QString& sql) override {
        ++statements;
        texts << sql.left(90);
        return CKalveroDB::RunStatement(sql);
    }
};

struct Fixture {
    Fixture() {
        const QString user = QStringLiteral("BENCHMGR_%1").arg(getpid());
        CreateLoginRole(database.admin, user);
        // Integer division spreads the rows: participant 25 gets heat 24/10+1 = 3 and car 24%10+1
        // = 5; lap 41 belongs to participant 40/20+1 = 3. arg has no escape for a percent sign and
        // fills the lowest marker left. So kDrivers turns %%3 into %10, the modulo wanted, and
        // kLaps still goes to %4, because 4 is lower than 10. %%997 passes through untouched until
        // the final replace makes it %997.
        const QByteArray setup =
            QStringLiteral(
                "INSERT INTO granteduser (granteduser,raceadmin) VALUES ('%1',1),('KALVEROROOT',0);"
                "INSERT INTO refresh (name,type,granteduser) SELECT 'ROOT',t,autoid FROM granteduser,"
                "unnest(ARRAY['U_TRANSPONDER','U_CLUB','U_LICENS','U_ACTIVITY','U_PARTICIPANT','LAP',"
                "'I_D_GENERATESTARTPOS','U_GENERATESTARTPOS']) t WHERE granteduser='KALVEROROOT';"
                "INSERT INTO activity (autoid,name,status,date,relday,start,stopp,pause_time,flags,"
                "who_to_calculate_result) SELECT a,'Heat '||a,'Finished',current_date+interval '8 h',"
                "current_date - DATE '2000-01-01',current_date+interval '8 h',current_date+interval '9 "
                "h',0,0,"
                "'Position' FROM generate_series(1,%2) a;"
                "INSERT INTO activity_rule (activity,points) SELECT a,'20,17,15' FROM generate_series(1,%2) "
                "a;"
                "INSERT INTO person (autoid,name,lastname) SELECT p,'Driver '||p,'Family '||p "
                "FROM generate_series(1,%2*%3) p;"
                "INSERT INTO car (autoid,name,number,transponder,used) SELECT c,'Kart '||c,c,4000000000+c,1 "
                "FROM generate_series(1,%3) c;"
                "INSERT INTO participant (autoid,activity,person,car,startpos,active,edited) "
                "SELECT p,(p-1)/%3+1,p,(p-1)%%3+1,(p-1)%%3+1,1,current_date+interval '8 h' "
                "FROM generate_series(1,%2*%3) p;"
                "INSERT INTO lap (autoid,laptime,passingtime,realtime,participant,transponder,hit,strength,"
                "status,edited) SELECT l,30000+l%%997,l::bigint*30000,current_date+interval '8 h'+l*interval "
                "'50 ms',(l-1)/%4+1,4000000000+((l-1)/%4)%%3+1,5,120,0,current_date+interval '8 h' "
                "FROM generate_series(1,%2*%3*%4) l;"
                "SELECT setval(pg_get_serial_sequence('dba.activity','autoid'),%2);"
                "ANALYZE")
                .arg(user)
                .arg(kActivities)
                .arg(kDrivers)
                .arg(kLaps)
                .replace("%%", "%")
                .toUtf8();
        Exec(database.admin, setup.constData());
        if (!db.Open(user, "pw"))
            throw std::runtime_error("log-on refused");
        // The day number comes from the server's current_date, as relday did in the seed, so the
        // two agree whatever this process's time zone is.
        CKalveroRecord rs(&db);
        if (!rs.Open(QStringLiteral("SELECT current_date - DATE '2000-01-01'"), true) || rs.IsEOF())
            throw std::runtime_error("no day");
        rs.GetFieldValue(0, days);
    }
    // Runs before the members are destroyed, so the connection is closed before BenchDatabase
    // drops the database.
    ~Fixture() { db.Close(); }

    // Declared before db: its constructor writes the settings that db.Open needs, and it is
    // destroyed after db.
    BenchDatabase database;
    CountingConnection db;
    QString days;
};

// If the constructor throws, the exception reaches RunDatabaseBenchmarks, which prints it and
// returns 1 before any benchmark runs.
Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void BM_LoadWholeDayAgainstCopy(benchmark::State& state) {
    Fixture& f = Shared();
    QuietHost host(f.days);
    double load = 0, copy = 0;
    size_t laps = 0, participants = 0;
    int statements = 0;
    const QString all =
        QStringLiteral(" ACTIVITY.AUTOID IN (SELECT AUTOID FROM DBA.ACTIVITY WHERE RELDAY IN(") + f.days +
        "))";
    for (auto _ : state) {
        // New for each iteration, so no load finds rows left by the one before; building them
        // stays outside the clock.
        ActivityModel model;
        ActivityManager manager(&f.db, host, model);
        CCurrentRaceRecord::DeleteUserRefresh();
        const int before = f.db.statements;
        auto t0 = std::chrono::steady_clock::now();
        manager.GetAllActivity(0, nullptr);
        // The schedule is taken from the model only after GetAllActivity has run on it.
        manager.RefreshActivities(model.schedule.get(), true);
        auto t1 = std::chrono::steady_clock::now();
        // Read before the COPY part, so the difference covers the load alone.
        statements = f.db.statements - before;
        size_t bytes = 0;
        // Goes to libpq through Handle(), past RunStatement, so these queries add neither to the
        // count nor to the texts.
        for (int mode : {ActivityLoad::Activities, ActivityLoad::Participants, ActivityLoad::Laps})
            bytes += CopyOut(f.db.Handle(), ActivityLoad::Query(all, mode, MiCDateTime(0)));
        benchmark::DoNotOptimize(bytes);
        auto t2 = std::chrono::steady_clock::now();
        // Summed by hand, because the benchmark's own time covers both halves of the iteration.
        load += Seconds(t1 - t0);
        copy += Seconds(t2 - t1);
        // Reset each time, so the check after the loop sees the last iteration: 300 x 10 x 20 =
        // 60,000 laps and 300 x 10 = 3,000 participants.
        laps = participants = 0;
        for (const auto& [id, activity] : model.activities) {
            laps += activity->GetPassingMap().size();
            participants += activity->GetParticipants().size();
        }
    }
    if (laps != size_t(kActivities) * kDrivers * kLaps || participants != size_t(kActivities) * kDrivers)
        state.SkipWithError("not every row was loaded");
    // The last load's statements are the end of the list, as nothing is added after it; each is
    // cut to 90 characters.
    if (qEnvironmentVariableIsSet("BENCH_SHOW_STATEMENTS"))
        for (const QString& t : f.db.texts.mid(f.db.texts.size() - statements))
            std::fprintf(stderr, "%s\n", qPrintable(t));
    const double n = double(state.iterations());
    state.counters["laps"] = double(laps);
    state.counters["statements"] = statements;
    state.counters["load_ms"] = 1e3 * load / n;
    state.counters["copy_ms"] = 1e3 * copy / n;
    // A ratio of 1 means the load took as long as COPY; 3 means three times as long. It is 0 when
    // no copy time was measured.
    state.counters["ratio"] = copy > 0 ? load / copy : 0;
}
BENCHMARK(BM_LoadWholeDayAgainstCopy)->Unit(benchmark::kMillisecond)->MinTime(3.0);
} // namespace

int main(int argc, char** argv) {
    return RunDatabaseBenchmarks(argc, argv, [] { Shared(); });
}
