// Loading a race day: 100 heats with 20 participants and 30 laps each (60000 laps),
// read through the loading queries into activities, participants and laps, against a
// single COPY of the same rows out of the database on the same connection: the floor
// for pulling them. Reported as a ratio in one run.
// Needs a running test cluster: bash scripts/pgtest.sh start build/pgtest
#include "bench/benchdb.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/model/activity.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <map>
#include <memory>

namespace {
// The seed and the row check at the end of the benchmark are both computed from these, so a
// changed size needs no second edit.
constexpr int kHeats = 100, kDrivers = 20, kLaps = 30;

// Both queries of LoadDay use this condition, so the activity id of a lap row is found among the
// activities read before. The leading space separates it from WHERE, and a NULL in FLAGS counts as
// 0, which keeps the row.
const QString kDay =
    QStringLiteral(" ACTIVITY.DATE::date = CURRENT_DATE AND COALESCE(ACTIVITY.FLAGS,0) & 32 <> 32");

// LoadDay picks values by their position across the three joined column lists, so a column added
// to one list shifts the indexes after it. The inner joins start at LAP, so a participant without
// laps gives no row, while the outer joins keep a lap whose rule, car or person is absent. The
// sort keeps the laps of one participant together, which LoadDay's change tests build on.
QString DayQuery() {
    return "SELECT " + CKalveroRecord::GetActivityManagerFromPart() + "," +
           CKalveroRecord::GetOtherFromPart() + "," + CKalveroRecord::GetLapFromPart() +
           " FROM DBA.LAP JOIN DBA.PARTICIPANT ON LAP.PARTICIPANT=PARTICIPANT.AUTOID"
           " JOIN DBA.ACTIVITY ON PARTICIPANT.ACTIVITY=ACTIVITY.AUTOID"
           " LEFT OUTER JOIN DBA.ACTIVITY_RULE ON ACTIVITY_RULE.ACTIVITY=ACTIVITY.AUTOID"
           " LEFT OUTER JOIN DBA.CAR ON PARTICIPANT.CAR=CAR.AUTOID"
           " LEFT OUTER JOIN DBA.PERSON ON PARTICIPANT.PERSON=PERSON.AUTOID WHERE" +
           kDay + " ORDER BY ACTIVITY.AUTOID,PARTICIPANT.AUTOID,LAP.AUTOID";
}

struct Fixture {
    Fixture() {
        // Roles belong to the whole PostgreSQL cluster, not to one database, so the process id
        // keeps the names of simultaneous runs apart.
        const QString user = QStringLiteral("BENCHLOAD_%1").arg(getpid());
        CreateLoginRole(database.admin, user);
        // arg() fills the lowest marker first and has no escape for a percent sign: in %%3 it
        // replaces %3 by 20 and the other % stays as the modulo, giving (p-1)%20+1. Only %%997 is
        // left for replace(). The filled text still holds %20 and %30, which one more arg() would
        // take for markers. Participant 21 lands in heat 2 on kart 1; lap 31 is the first of
        // participant 2 and has lap time 0, while lap 32 gets 30032.
        const QByteArray setup =
            QStringLiteral(
                "INSERT INTO granteduser (granteduser,raceadmin) VALUES ('%1',1);"
                "INSERT INTO rule (id,name,points) VALUES (1,'Cup','20,17,15');"
                "INSERT INTO activity (autoid,name,status,date,start,stopp,pause_time,flags,"
                "who_to_calculate_result) SELECT h,'Heat '||h,'Finished',current_date+interval '8 h',"
                "current_date+interval '8 h'+h*interval '5 min',current_date+interval '8 h'+h*interval '5 "
                "min'+"
                "interval '4 min',0,0,'Position' FROM generate_series(1,%2) h;"
                "INSERT INTO activity_rule (activity,randomresult,randomstartpos,points) "
                "SELECT h,h*7,h*11,'20,17,15' FROM generate_series(1,%2) h;"
                "INSERT INTO person (autoid,name,lastname,licens,club,country,team) SELECT p,'Driver '||p,"
                "'Family '||p,NULL,NULL,NULL,'Team' FROM generate_series(1,%2*%3) p;"
                "INSERT INTO car (autoid,name,number,transponder,used,grouping) SELECT c,'Kart '||c,c,"
                "4000000000+c,1,'A' FROM generate_series(1,%3) c;"
                "INSERT INTO participant (autoid,activity,person,car,startpos,resultpos,active,transponder) "
                "SELECT p,(p-1)/%3+1,p,(p-1)%%3+1,(p-1)%%3+1,(p-1)%%3+1,1,4000000000+(p-1)%%3+1 "
                "FROM generate_series(1,%2*%3) p;"
                "INSERT INTO lap "
                "(autoid,laptime,passingtime,realtime,participant,transponder,hit,strength,status) "
                "SELECT l,CASE WHEN (l-1)%%4 = 0 THEN 0 ELSE 30000+l%%997 END,l::bigint*30000,"
                "current_date+interval '8 h'+l*interval '1 s',(l-1)/%4+1,4000000000+((l-1)/%4)%%3+1,5,120,0 "
                "FROM generate_series(1,%2*%3*%4) l;"
                "ANALYZE")
                .arg(user)
                .arg(kHeats)
                .arg(kDrivers)
                .arg(kLaps)
                .replace("%%", "%")
                .toUtf8();
        Exec(database.admin, setup.constData());
        // The log-on follows the seed because the seed grants this user race administration.
        if (!db.Open(user, "pw"))
            throw std::runtime_error("log-on refused");
    }
    // Members are destroyed after this body, db before database, so the connection is closed while
    // the database object still exists.
    ~Fixture() { db.Close(); }

    BenchDatabase database;
    CKalveroDB db;
};

// Seeded on the first call and shared afterwards: the benchmark library may call a benchmark
// function several times to settle its iteration count, and that must not seed again.
Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// The day's activities, then every lap row with its participant, person and car.
size_t LoadDay(CKalveroDB& db, std::map<int, std::unique_ptr<Activity>>& day) {
    CKalveroRecord rs(&db);
    std::vector<Activity> activities;
    if (!rs.OpenActivity(&activities, kDay, QStringLiteral(" ORDER BY ACTIVITY.AUTOID")))
        throw std::runtime_error("no activities");
    // Each activity gets its own heap object, so the raw pointers of the lap loop stay valid as
    // long as the map holds it.
    for (const Activity& a : activities)
        day[a.AutoId] = std::make_unique<Activity>(a);
    if (!rs.Open(DayQuery(), true))
        throw std::runtime_error("day query failed");
    size_t laps = 0;
    Activity* activity = nullptr;
    ParticiPant* participant = nullptr;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        int activityId = 0, participantId = 0, lapId = 0;
        rs.GetFieldValue(0, activityId);
        // A new activity id also drops the participant pointer, which belongs to the previous
        // activity. With 20 * 30 = 600 rows per heat, this happens at rows 1, 601, 1201 and so on.
        // at() throws for an id that the first query did not deliver.
        if (!activity || activity->AutoId != activityId) {
            activity = day.at(activityId).get();
            participant = nullptr;
        }
        rs.GetFieldValue(30, participantId);
        // Participant, person and car repeat on each of their 30 lap rows but are copied on the
        // first one alone: 2000 times instead of 60000.
        if (!participant || participant->AutoId != participantId) {
            participant = activity->GetAddParticiPant(participantId);
            int number = 0, start = 0, result = 0;
            bool active = false;
            MiCDateTime edited{0};
            rs.GetFieldValue(31, start);
            rs.GetFieldValue(32, result);
            rs.GetFieldValue(41, edited);
            rs.GetFieldValue(43, active);
            participant->SetStartPosition(start);
            participant->SetResultPosition(result);
            participant->SetEdited(edited);
            participant->SetActive(active);
            rs.GetFieldValue(45, participant->GetPerson().AutoId);
            rs.GetFieldValue(46, participant->GetPerson().name);
            rs.GetFieldValue(47, participant->GetPerson().lastName);
            rs.GetFieldValue(49, participant->GetCar().AutoId);
            rs.GetFieldValue(50, number);
            participant->GetCar().number = number;
            rs.GetFieldValue(51, participant->GetCar().name);
            rs.GetFieldValue(52, participant->GetCar().transponder);
        }
        rs.GetFieldValue(57, lapId);
        Lap* lap = activity->GetAddLap(participant, lapId);
        long long passing = 0;
        rs.GetFieldValue(58, passing);
        lap->passingTime = passing;
        rs.GetFieldValue(59, lap->lapTime);
        rs.GetFieldValue(60, lap->realTime);
        rs.GetFieldValue(61, lap->status);
        rs.GetFieldValue(62, lap->edited);
        rs.GetFieldValue(64, lap->transponder);
        rs.GetFieldValue(65, lap->hit);
        rs.GetFieldValue(66, lap->strength);
        // Counts rows, not distinct laps. The two agree while the joins give one row per lap; a
        // second ACTIVITY_RULE row for a heat would double that heat's rows.
        ++laps;
    }
    return laps;
}

// The same rows in COPY's text form, read to the end; the bytes pulled.
size_t CopyDay(PGconn* conn) {
    // Sends the same query text as LoadDay, so the server does the same joins and sort, and the
    // difference in time lies in how the rows are delivered and turned into objects.
    return CopyOut(conn, DayQuery());
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void BM_LoadDayAgainstCopy(benchmark::State& state) {
    Fixture& f = Shared();
    double load = 0, copy = 0;
    size_t laps = 0;
    for (auto _ : state) {
        // A fresh map makes each iteration build all objects anew. It is destroyed after t2, so
        // freeing them counts in neither load nor copy.
        std::map<int, std::unique_ptr<Activity>> day;
        auto t0 = std::chrono::steady_clock::now();
        laps = LoadDay(f.db, day);
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(CopyDay(f.db.Handle()));
        auto t2 = std::chrono::steady_clock::now();
        load += Seconds(t1 - t0);
        copy += Seconds(t2 - t1);
    }
    // Looks at the count of the last iteration; a mismatch marks the run as failed instead of
    // reporting a ratio for a partial load.
    if (laps != size_t(kHeats) * kDrivers * kLaps)
        state.SkipWithError("not every lap was loaded");
    // The sums become means per iteration, while the ratio can use the sums directly: 0.9 s of
    // load and 0.3 s of copy over 3 iterations give 300 ms, 100 ms and ratio 3.
    const double n = double(state.iterations());
    state.counters["laps"] = double(laps);
    state.counters["load_ms"] = 1e3 * load / n;
    state.counters["copy_ms"] = 1e3 * copy / n;
    state.counters["ratio"] = copy > 0 ? load / copy : 0;
}
BENCHMARK(BM_LoadDayAgainstCopy)->Unit(benchmark::kMillisecond)->MinTime(3.0);
} // namespace

int main(int argc, char** argv) {
    return RunDatabaseBenchmarks(argc, argv, [] { Shared(); });
}
