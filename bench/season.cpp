// The hot paths of both programs on the database of a busy rental track with years of history
// (seasonseed.h), each beside the same path on a database that holds only today, in one run:
// - Quorlink: a passing from its decoder record to its stored lap handed to the lap server, and
//   passings per second stored one at a time with the statements each sends; a burst of 10
//   passings within one second and passings per second in bursts;
// - Quorlap (the real main window, linked to a lap server): a lap from the link into the model
//   and the lap list's refresh and paint; a heat's start, stop and end from the tree on this
//   PC, and the refresh poll of another PC that sees it (the status write, the change stamps,
//   the shown days, the reload); the log-on and first load; a new drop-in with its number; the
//   daily statistics and the fastest laps of the day.
// Both databases get the same day: 30 finished drop-ins, a running one of 10 karts and prepared
// ones to start. Reported per path: milliseconds (median) on each database, and at the end the
// ratio season / today only. Each path takes its two halves in turn (today, season, season,
// today...), in rounds of a few calls or of a PC's session, so that the machine's drift over a
// run falls on both alike. KELDRA_BENCH_ACTIVITIES sets the size (default 30000); the seed is
// kept as a template in the cluster between runs. KELDRA_BENCH_SEASON_TEMPLATE names another
// template to copy instead, such as one seeded before a change of structure, which the first
// log-on then upgrades as it would a track's database. KELDRA_BENCH_CPU: see SharedCpu.
// KELDRA_BENCH_SHOW_SLOWEST=1 prints the slowest statement of each heat command and poll;
// KELDRA_BENCH_SHOW_STATEMENTS=1 every one. Needs a running test cluster: bash scripts/pgtest.sh start
// build/pgtest
#include "bench/benchdb.h"
#include "bench/countingconnection.h"
#include "bench/quorlapday.h"
#include "bench/seasonseed.h"
#include "bench/widgetmain.h"
#include "keldra/db/activitymanagerload.h"
#include "keldra/db/currentracerecord.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/kalveroupgrade.h"
#include "keldra/db/shownactivities.h"
#include "keldra/grid/gridprint.h"
#include "keldra/model/activity.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/prompter.h"
#include "keldra/util/raceclock.h"
#include "quorlap/main/activitytreewidget.h"
#include "quorlap/main/dropin.h"
#include "quorlap/main/kalverodlg.h"
#include "quorlap/main/kalverodlgids.h"
#include "quorlap/main/windowchoices.h"
#include "quorlap/service/datetoshow.h"
#include "quorlap/views/modeless.h"
#include "quorlap/wizard/dbinsertnewrace.h"
#include "quorlink/frametimers.h"
#include "quorlink/lapserver.h"
#include "quorlink/passinginserter.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <sched.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
constexpr int kKarts = 10;
constexpr int kRunning = 2000001;
constexpr int kFirstPrepared = 2000002;
constexpr int kPrepared = 24;
constexpr uint32_t kFirstTransponder = 7000001;

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// ---- The day both databases hold

// Today: 30 finished drop-ins of the last four hours, their drivers from all over the register
// as a track's regulars and newcomers are, the running one of karts 1-10 (5 laps each stored)
// and prepared ones of karts 11-18 for the race commands. Laps of 0.1 s count; a start does
// not wait for a first passing. Rows carry the EDITED of when they were made, an hour or a
// minute ago, as a track's do when its races run: a reload reads again only the rows changed in
// its last ten seconds, not the whole day as right after the seed.
void SeedToday(BenchDatabase& database) {
    PGconn* admin = database.admin;
    SeasonSeed::SeedSessions(admin, 1000001, 30,
                             "now()::timestamp - interval '4 hour' + i * interval '7 minute'", "Finished",
                             30000001, 600000000, true, 7919);
    Exec(admin,
         QStringLiteral(
             "UPDATE tracklicens SET minlaptime = 0.1; UPDATE generalsetting SET value='0' WHERE autoid=34;"
             "INSERT INTO activity (autoid,name,status,date,relday,start,flags,isdropin,who_to_finish,"
             "when_to_finish,who_to_calculate_result,edited) VALUES (%1,'Drop-in 31','Running',"
             "now()::timestamp,current_date - DATE '2000-01-01',now()::timestamp - interval '1 minute',0,1,"
             "'Lap','1000000','NumberOfLaps',now()::timestamp - interval '1 minute');"
             "INSERT INTO participant (autoid,activity,person,car,startpos,active,finished,disq,abandon,"
             "penaltylap,edited) SELECT 40000000+n,%1,n,c.autoid,n,1,0,0,0,0,now()::timestamp - interval "
             "'1 hour' FROM generate_series(1,%3) n JOIN car c ON c.number=n;"
             "INSERT INTO lap (autoid,laptime,passingtime,realtime,car,participant,transponder,hit,strength,"
             "status,edited) SELECT 700000000+n*10+l,CASE WHEN l=0 THEN 0 ELSE 41000 END,l*41000+n*100,"
             "now()::timestamp - interval '1 minute' + l*interval '41 second',c.autoid,40000000+n,"
             "c.transponder,5,120,0,now()::timestamp - interval '1 minute' FROM generate_series(1,%3) n JOIN "
             "car c ON c.number=n,"
             "generate_series(0,4) l;"
             "INSERT INTO activity "
             "(autoid,name,status,date,relday,flags,isdropin,who_to_finish,when_to_finish,"
             "who_to_calculate_result,edited) SELECT %2+k,'Drop-in '||(32+k),'Prepared',now()::timestamp + "
             "k*interval '7 minute',current_date - DATE '2000-01-01',0,1,'Time','8','BestLap',"
             "now()::timestamp - interval '1 hour' FROM generate_series(0,%4) k;"
             "INSERT INTO participant (autoid,activity,car,startpos,active,finished,disq,abandon,penaltylap,"
             "edited) SELECT 40000100+k*12+n,%2+k,c.autoid,n,1,0,0,0,0,now()::timestamp - interval '1 hour' "
             "FROM generate_series(0,%4) k, generate_series(1,8) n JOIN car c ON c.number=10+n;"
             "SELECT setval(pg_get_serial_sequence('dba.activity','autoid'),3000000);"
             "SELECT setval(pg_get_serial_sequence('dba.participant','autoid'),50000000);"
             "ANALYZE activity; ANALYZE participant; ANALYZE lap")
             .arg(kRunning)
             .arg(kFirstPrepared)
             .arg(kKarts)
             .arg(kPrepared - 1)
             .toUtf8()
             .constData());
}

struct Databases {
    std::unique_ptr<BenchDatabase> today, season;
    int size = 0;
    // The next prepared heat of each database.
    int nextHeat[2] = {kFirstPrepared, kFirstPrepared};
};
Databases g_Db;

BenchDatabase& Db(int which) {
    BenchDatabase& database = which ? *g_Db.season : *g_Db.today;
    database.Select();
    // Each program keeps one cache of the change stamps and of the shown days.
    CCurrentRaceRecord::DeleteUserRefresh();
    DateToShow::Instance().Clear();
    return database;
}

// The benchmark and the database server's new processes on one CPU: a statement's answer then
// waits for no wake-up on another CPU, whose time swings between runs by more than the two
// databases differ. KELDRA_BENCH_CPU names the CPU (default the last one this process may use;
// "none" leaves them free). Needs a server on this machine (a socket) and the right to set its
// affinity, as root has. The server gets its own CPUs back when the benchmark ends (a killed
// benchmark leaves it on the one: taskset -p -a ff on the postmaster frees it).
class SharedCpu {
public:
    explicit SharedCpu(PGconn* admin) {
        const QByteArray chosen = qgetenv("KELDRA_BENCH_CPU");
        const char* host = PQhost(admin);
        if (chosen == "none" || !host || host[0] != '/')
            return;
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
            return;
        int cpu = -1;
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &allowed))
                cpu = c;
        if (!chosen.isEmpty())
            cpu = chosen.toInt();
        // The postmaster forks every backend: its affinity is theirs.
        const std::string backend = SeasonSeed::Value(admin, "SELECT pg_backend_pid()");
        QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromStdString(backend)));
        const QList<QByteArray> fields = stat.open(QIODevice::ReadOnly)
                                             ? stat.readAll().split(')').value(1).split(' ')
                                             : QList<QByteArray>();
        const pid_t postmaster = fields.size() > 2 ? pid_t(fields[2].toInt()) : 0;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if (postmaster > 0 && sched_getaffinity(postmaster, sizeof m_Before, &m_Before) == 0 &&
            sched_setaffinity(postmaster, sizeof one, &one) == 0) {
            m_Postmaster = postmaster;
            if (sched_setaffinity(0, sizeof one, &one) == 0) {
                std::fprintf(stderr, "the benchmark and the database server's new processes run on CPU %d\n",
                             cpu);
                return;
            }
        }
        Release();
        std::fprintf(stderr, "could not share CPU %d with the database server; running unpinned\n", cpu);
    }
    ~SharedCpu() { Release(); }
    SharedCpu(const SharedCpu&) = delete;
    SharedCpu& operator=(const SharedCpu&) = delete;

private:
    void Release() {
        if (m_Postmaster > 0)
            sched_setaffinity(m_Postmaster, sizeof m_Before, &m_Before);
        m_Postmaster = 0;
    }
    pid_t m_Postmaster = 0;
    cpu_set_t m_Before{};
};
std::unique_ptr<SharedCpu> g_SharedCpu;

// Both databases as the programs find them: the first log-on brings each up to the structure
// of this release (the season's copy may come from a template of an earlier one), and today
// is added after it, since the upgrade of a delivered database finishes every race in it.
void PrepareDatabases() {
    g_Db.size = qEnvironmentVariableIntValue("KELDRA_BENCH_ACTIVITIES");
    if (g_Db.size <= 0)
        g_Db.size = 30000;
    const QString season = qEnvironmentVariableIsSet("KELDRA_BENCH_SEASON_TEMPLATE")
                               ? qEnvironmentVariable("KELDRA_BENCH_SEASON_TEMPLATE")
                               : SeasonSeed::SeasonTemplate(g_Db.size);
    g_Db.today = std::make_unique<BenchDatabase>(QString(), QStringLiteral("today"));
    SeasonSeed::SeedFleet(g_Db.today->admin);
    g_Db.season = std::make_unique<BenchDatabase>(season, QStringLiteral("season"));
    for (BenchDatabase* database : {g_Db.today.get(), g_Db.season.get()}) {
        database->Select();
        SeasonSeed::LogOnOnce(InstallRaceAdmin(*database, QStringLiteral("BENCHSEASON")));
        SeedToday(*database);
        // An empty database's register holds only today's drivers: a track's grows with its seasons.
        if (database == g_Db.today.get())
            Exec(
                database->admin,
                "DELETE FROM person p WHERE NOT EXISTS (SELECT 1 FROM participant WHERE person = p.autoid) "
                "AND NOT EXISTS (SELECT 1 FROM granteduser WHERE person = p.autoid) AND NOT EXISTS (SELECT 1 "
                "FROM grp_person WHERE person = p.autoid)");
        Exec(database->admin, "ANALYZE");
    }
    // What the seeding wrote reaches the disk before anything is timed: a checkpoint or the
    // kernel writing it out in the middle of a run would be timed as the programs' work.
    Exec(g_Db.today->admin, "CHECKPOINT");
    ::sync();
    g_SharedCpu = std::make_unique<SharedCpu>(g_Db.today->admin);
}

// The local clock of the change stamps' cache, moved on a second wherever another PC's poll is
// due: the cache asks the table at most once a second.
int64_t g_Skew = 0;
void NextSecond() {
    ++g_Skew;
}

// ---- Paths run on both databases in turn

// What one database's half of a path measured: each iteration's time and named samples,
// reported as their medians, or counters as they stand.
struct Samples {
    std::vector<double> iteration;
    std::map<std::string, std::vector<double>> ms;
    std::map<std::string, double> counters;
};

// Today first, then the season, then the season, then today, and so on: whatever the machine
// drifts by over a run falls on both halves alike.
std::array<int, 2> InTurn(int i) {
    return i % 2 == 0 ? std::array<int, 2>{0, 1} : std::array<int, 2>{1, 0};
}

// ---- Quorlink

class NoTimers : public FrameTimers {
public:
    void StartTimer(int, int) override {}
    void StopTimer(int) override {}
};

struct Quorlink {
    Quorlink(BenchDatabase& database, int which)
        : server(database.name), inserter(db, timers), passingTime(passingTimes[which]) {
        if (!db.OpenZendor())
            throw std::runtime_error("Quorlink could not log on");
        inserter.ReadSettings();
        server.SetPort(0);
        server.Startup();
        server.StartListen();
        inserter.SetLapSink(&server);
    }
    ~Quorlink() { db.Close(); }
    // Passings of karts 1-10 in turn, 4.1 s apart: each kart laps in 41 s.
    void Queue(int count) {
        for (int i = 0; i < count; ++i) {
            ++sequence;
            passingTime += 4100;
            inserter.Queue().emplace_back(sequence, kFirstTransponder + uint32_t(sequence % kKarts),
                                          passingTime, 120, 5, 0);
        }
    }
    double Insert() {
        const auto t0 = Clock::now();
        if (!inserter.InsertPassings() || !inserter.Queue().empty())
            throw std::runtime_error("insertion stopped");
        return Ms(Clock::now() - t0);
    }

    CountingConnection db;
    NoTimers timers;
    LapServer server;
    PassingInserter inserter;
    int64_t sequence = 0;
    // Past every lap stored already in that database, by an earlier path too.
    static inline int64_t passingTimes[2] = {100000000, 100000000};
    int64_t& passingTime;
};

// Both databases' Quorlink at once, each storing `perCall` passings a call, in turns of a few
// calls: a connection left idle between single calls would time its waking up.
void QuorlinkPaired(Samples (&side)[2], int calls, int perCall) {
    const int turn = perCall == 1 ? 20 : 5;
    std::unique_ptr<Quorlink> link[2];
    long statements[2] = {};
    for (int which : {0, 1}) {
        link[which] = std::make_unique<Quorlink>(Db(which), which);
        link[which]->Queue(kKarts); // each kart's last lap is read once
        link[which]->Insert();
        statements[which] = link[which]->db.statements;
    }
    for (int done = 0, round = 0; done < calls; done += turn, ++round)
        for (int which : InTurn(round))
            for (int i = done; i < std::min(calls, done + turn); ++i) {
                link[which]->Queue(perCall);
                side[which].iteration.push_back(link[which]->Insert());
            }
    for (int which : {0, 1}) {
        Samples& s = side[which];
        double total = 0;
        for (double t : s.iteration)
            total += t;
        const double median = Median(s.iteration);
        if (perCall == 1) {
            s.counters["passing_ms"] = median;
            // Passings stored one at a time, each in its own call, over the whole run.
            s.counters["single_passings_per_s"] = total > 0 ? 1e3 * double(calls) / total : 0;
            s.counters["statements_per_passing"] =
                double(link[which]->db.statements - statements[which]) / double(calls);
        } else {
            s.counters["burst_ms"] = median;
            s.counters["passings_per_s"] = median > 0 ? 1e3 * perCall / median : 0;
        }
    }
}

// ---- Quorlap

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Each statement's time, by what it does.
class TimingConnection : public CKalveroDB {
public:
    struct Spent {
        double write = 0, stamps = 0, shownDays = 0, reads = 0;
        double slowest = 0, total = 0;
        int statements = 0;
        QString slowestSql;
    };
    Spent spent;
    void Reset() { spent = Spent(); }

protected:
    // Every statement comes here, those without parameters too.
    PgResult RunStatement(const QString& sql, const SqlParams& params) override {
        const auto t0 = Clock::now();
        PgResult result = CKalveroDB::RunStatement(sql, params);
        Count(sql, Ms(Clock::now() - t0));
        return result;
    }

private:
    void Count(const QString& sql, double ms) {
        spent.total += ms;
        ++spent.statements;
        const QString text = sql.simplified().toUpper();
        if (text.contains(QLatin1String("REFRESH")))
            spent.stamps += ms;
        else if (text.startsWith(QLatin1String("UPDATE")) && text.contains(QLatin1String("STATUS")))
            spent.write += ms;
        else if (text.contains(QLatin1String("OPEN_RACE")) || text.contains(QLatin1String("REL_DAY")))
            spent.shownDays += ms;
        else
            spent.reads += ms;
        if (qEnvironmentVariableIsSet("KELDRA_BENCH_SHOW_STATEMENTS"))
            std::fprintf(stderr, "  %6.2f ms %s\n", ms, qPrintable(sql.simplified()));
        if (ms > spent.slowest) {
            spent.slowest = ms;
            spent.slowestSql = sql.simplified().left(300);
        }
    }
};

class BenchMainWindow : public CKalveroDlg {
public:
    explicit BenchMainWindow(std::unique_ptr<CKalveroDB> db) : CKalveroDlg(nullptr, std::move(db)) {}
    bool AddLap(int activityId, int participantId, Lap* lap) override {
        const int id = lap ? lap->AutoId : 0;
        const bool added = CKalveroDlg::AddLap(activityId, participantId, lap);
        if (added)
            arrived[id] = Clock::now();
        return added;
    }
    std::map<int, Clock::time_point> arrived;
};

// Every question is answered yes.
class YesPrompter : public Prompter {
public:
    int Ask(const QString&, const QString&, int flags) override {
        return (flags & 0xF) == MessageBox::MB_YESNO || (flags & 0xF) == MessageBox::MB_YESNOCANCEL
                   ? MessageBox::IDYES
                   : MessageBox::IDOK;
    }
};

template <class Ready> bool RunUntil(Ready ready, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!ready() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return ready();
}

// The timing program on one PC: the main window, linked to a lap server that stands in for
// Quorlink, logged on as a race administrator.
struct Quorlap {
    explicit Quorlap(BenchDatabase& database) : database(database), server(database.name) {
        server.SetPort(0);
        server.Startup();
        server.StartListen();
        SetLinkPort(database, int(server.GetPort()));
        QObject::connect(&serverTimer, &QTimer::timeout, [this] { server.ListenServerNonBlockedHandler(); });
        serverTimer.start(10);
        auto owned = std::make_unique<TimingConnection>();
        db = owned.get();
        window = std::make_unique<BenchMainWindow>(std::move(owned));
        window->OnInitDialog();
        window->show();
    }
    ~Quorlap() {
        window->CloseDbDirect();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Log-on until the link is up and today's running heat is loaded.
    bool LogOn() {
        window->OpenDb();
        return db->IsOpen() && RunUntil(
                                   [&] {
                                       return window->GetLink().GetConnected() &&
                                              window->pFindActivity(kRunning, false) != nullptr;
                                   },
                                   120000);
    }
    Modeless* Open(int command, const char* name) {
        window->OnCommand(command);
        for (Modeless* open : window->Windows().List())
            if (open->GetWindowName() == QLatin1String(name))
                return open;
        return nullptr;
    }
    QString Status(int heat) {
        return QString::fromStdString(SeasonSeed::Value(
            database.admin, "SELECT status FROM activity WHERE autoid = " + std::to_string(heat)));
    }

    BenchDatabase& database;
    LapServer server;
    QTimer serverTimer;
    TimingConnection* db = nullptr;
    std::unique_ptr<BenchMainWindow> window;
};

void QuorlapLogOn(int which, int count, Samples& out) {
    Quorlap pc(Db(which));
    for (int i = 0; i < count; ++i) {
        pc.window->CloseDbDirect();
        QCoreApplication::processEvents();
        CCurrentRaceRecord::DeleteUserRefresh();
        DateToShow::Instance().Clear();
        const auto t0 = Clock::now();
        if (!pc.LogOn())
            throw std::runtime_error("log-on or first load failed");
        const double logOn = Ms(Clock::now() - t0);
        // The first load alone: the model dropped and every change type unknown.
        pc.window->Manager().CleanUpActivitys();
        CCurrentRaceRecord::DeleteUserRefresh();
        DateToShow::Instance().Clear();
        const auto t1 = Clock::now();
        pc.window->GetAllActivity(0, nullptr);
        const double load = Ms(Clock::now() - t1);
        out.ms["logon_to_loaded_ms"].push_back(logOn);
        out.ms["first_load_ms"].push_back(load);
        out.iteration.push_back(logOn + load);
    }
}

void QuorlapLap(int which, int count, Samples& out) {
    Quorlap pc(Db(which));
    if (!pc.LogOn())
        throw std::runtime_error("log-on failed");
    Modeless* list = pc.Open(WindowChoices::LapList, "LapListDlg");
    if (!list)
        throw std::runtime_error("no lap list");
    RunUntil([] { return false; }, 1000);
    // Each database's laps go on where its last round left them.
    static int nextLap[2] = {800000000, 800000000};
    static int64_t passingTime[2] = {1000000, 1000000};
    int& next = nextLap[which];
    int64_t& passing = passingTime[which];
    for (int i = 0; i < count; ++i) {
        LapPacketData lap;
        lap.lapAutoId = ++next;
        lap.realTime = MiCDateTime();
        lap.edited = lap.realTime;
        lap.lapTime = 41000;
        lap.passingTime = passing += 4100;
        lap.activityAutoId = kRunning;
        lap.participantAutoId = QString::number(40000001 + next % kKarts);
        lap.transponder = kFirstTransponder + uint32_t(next % kKarts);
        lap.hits = 5;
        lap.strength = 120;
        const auto t0 = Clock::now();
        pc.server.SendLap(lap);
        if (!RunUntil([&] { return pc.window->arrived.count(next) > 0; }, 10000))
            throw std::runtime_error("the lap never reached the model");
        const double toModel = Ms(pc.window->arrived[next] - t0);
        const auto t1 = Clock::now();
        list->ForceRefresh();
        list->repaint();
        const double toScreen = Ms(Clock::now() - t1);
        out.ms["link_to_model_ms"].push_back(toModel);
        out.ms["lap_list_refresh_ms"].push_back(toScreen);
        out.iteration.push_back(toModel + toScreen);
        RunUntil([] { return false; }, 50);
    }
}

// Start, stop and end of a prepared heat from the tree; after each, the poll of another PC
// that sees the change; then the shown days as the poll reads them, and the activities of the
// shown days read again. In rounds, one PC's session on one database at a time: a log-on, a
// first heat that is reported apart (it saves the layouts of the windows it opens, and the
// profile changed in the last two seconds is read afresh at every read), then the heats timed
// as they run later in the day.
void HeatRound(int which, int heats, Samples& out) {
    Quorlap pc(Db(which));
    if (!pc.LogOn())
        throw std::runtime_error("log-on failed");
    std::map<std::string, std::vector<double>> ms;
    // The command with the poll it runs itself, then the poll of another PC that sees the change.
    const auto command = [&](const char* name, int id, const char* expected, int heat) {
        // As the administrator clicks the heat before each command.
        if (!pc.window->GetTree()->SelectActivity(heat))
            throw std::runtime_error("heat not in the tree");
        NextSecond();
        pc.db->Reset();
        const auto t0 = Clock::now();
        const double cpu0 = ThreadCpuMs();
        pc.window->OnCommand(id);
        ms[std::string(name) + "_this_pc_ms"].push_back(Ms(Clock::now() - t0));
        // The window thread's own work, apart from the database's and the machine's.
        ms[std::string(name) + "_this_pc_cpu_ms"].push_back(ThreadCpuMs() - cpu0);
        ms[std::string(name) + "_write_ms"].push_back(pc.db->spent.write);
        if (qEnvironmentVariableIsSet("KELDRA_BENCH_SHOW_SLOWEST"))
            std::fprintf(stderr, "%s: %d statements of the command, %.1f ms, the slowest %.1f ms: %s\n", name,
                         pc.db->spent.statements, pc.db->spent.total, pc.db->spent.slowest,
                         qPrintable(pc.db->spent.slowestSql));
        if (pc.Status(heat) != QLatin1String(expected))
            throw std::runtime_error(std::string(name) + " did not take");
        // Another PC: its poll finds the stamp newer than what its readers acted on.
        NextSecond();
        for (const char* reader : {ActivityManager::Reader, "TREE", "RACE"})
            CCurrentRaceRecord::DeleteNameTypeRefresh(QString::fromLatin1(reader),
                                                      QStringLiteral("U_ACTIVITY"));
        pc.db->Reset();
        const auto t1 = Clock::now();
        pc.window->OnTimer(KalveroTimer::Poll);
        const double pollMs = Ms(Clock::now() - t1);
        if (Activity* heatNow = pc.window->pFindActivity(heat, false);
            !heatNow || heatNow->GetStatus() != QLatin1String(expected))
            throw std::runtime_error(std::string(name) + ": the poll did not see it");
        ms[std::string(name) + "_other_pc_ms"].push_back(pollMs);
        ms["poll_stamps_ms"].push_back(pc.db->spent.stamps);
        ms["poll_shown_days_ms"].push_back(pc.db->spent.shownDays);
        ms["poll_reads_ms"].push_back(pc.db->spent.reads);
        if (qEnvironmentVariableIsSet("KELDRA_BENCH_SHOW_SLOWEST"))
            std::fprintf(stderr, "%s: slowest statement of the poll %.1f ms: %s\n", name,
                         pc.db->spent.slowest, qPrintable(pc.db->spent.slowestSql));
        QCoreApplication::processEvents();
    };
    const auto nextHeat = [&] {
        const int heat = g_Db.nextHeat[which]++;
        if (heat >= kFirstPrepared + kPrepared)
            throw std::runtime_error("no prepared heat left");
        return heat;
    };
    const MiCDateTime today = DateToShow::Instance().GetDate();
    const int first = nextHeat();
    command("start", 102, "Running", first);
    command("stop", 177, "Stopped", first);
    command("end", 103, "Finished", first);
    for (const std::string c : {"start", "stop", "end"})
        out.ms["first_" + c + "_this_pc_ms"].push_back(ms[c + "_this_pc_ms"].front());
    ms.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    for (int i = 0; i < heats; ++i) {
        const int heat = nextHeat();
        const auto t0 = Clock::now();
        command("start", 102, "Running", heat);
        command("stop", 177, "Stopped", heat);
        command("end", 103, "Finished", heat);
        out.iteration.push_back(Ms(Clock::now() - t0));
        auto t1 = Clock::now();
        const QString days = ReadShownRelDays(pc.db, true, today, MiCDateTime(RaceClock::ServerSeconds()));
        ms["shown_days_ms"].push_back(Ms(Clock::now() - t1));
        benchmark::DoNotOptimize(days);
        t1 = Clock::now();
        pc.window->GetAllActivity(ActivityLoad::Activities, nullptr);
        ms["reload_ms"].push_back(Ms(Clock::now() - t1));
    }
    for (auto& [name, values] : ms)
        out.ms[name].insert(out.ms[name].end(), values.begin(), values.end());
}

// The shown days as the poll read them before, after every round: its read of the whole table
// would leave the caches cold for whatever the program read next.
void ShownDaysPreviousForm(int which, int reads, Samples& out) {
    Quorlap pc(Db(which));
    if (!pc.LogOn())
        throw std::runtime_error("log-on failed");
    for (int i = 0; i < reads; ++i) {
        const auto t0 = Clock::now();
        CKalveroRecord rs(pc.db);
        if (rs.Open(QStringLiteral("SELECT RELDAY FROM DBA.ACTIVITY WHERE NOT STATUS IN "
                                   "('FINISHED','LOCKED') AND PARENT IS NULL AND coalesce(flags, 0) & 32 "
                                   "<> 32 AND RELDAY IS NOT NULL UNION SELECT CURRENT_DATE - DATE "
                                   "'2000-01-01' FROM DUMMY ORDER BY 1")))
            for (; !rs.IsEOF(); rs.MoveNext()) {
            }
        rs.Close();
        out.ms["shown_days_previous_form_ms"].push_back(Ms(Clock::now() - t0));
    }
}

void QuorlapDropIn(int which, int count, Samples& out) {
    Quorlap pc(Db(which));
    if (!pc.LogOn())
        throw std::runtime_error("log-on failed");
    YesPrompter prompter;
    const QString name = NewRaceText(299);
    for (int i = 0; i < count; ++i) {
        const MiCDateTime shown = DateToShow::Instance().GetDate();
        CKalveroRecord rs(pc.db);
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(rs.sGetNumberForThisType(name, shown, true));
        out.ms["number_for_type_ms"].push_back(Ms(Clock::now() - t0));
        t0 = Clock::now();
        benchmark::DoNotOptimize(rs.sGetNextDropInNumber(name, MiCDateTime(RaceClock::ServerSeconds())));
        out.ms["next_dropin_number_ms"].push_back(Ms(Clock::now() - t0));
        t0 = Clock::now();
        if (!MakeDropIn(1, pc.db, shown, prompter, pc.window.get()))
            throw std::runtime_error("no drop-in made");
        out.ms["make_dropin_ms"].push_back(Ms(Clock::now() - t0));
        out.iteration.push_back(out.ms["make_dropin_ms"].back());
        QCoreApplication::processEvents();
    }
}

void QuorlapStatistics(int which, int count, Samples& out) {
    Quorlap pc(Db(which));
    if (!pc.LogOn())
        throw std::runtime_error("log-on failed");
    Modeless* daily = pc.Open(WindowChoices::DailyStatistics, "DaylyStatistics");
    Modeless* fastest = pc.Open(WindowChoices::FastestToday, "FastestTimeDayDlg1");
    if (!daily || !fastest)
        throw std::runtime_error("a statistics window did not open");
    for (int i = 0; i < count; ++i) {
        auto t0 = Clock::now();
        daily->ForceRefresh();
        const double d = Ms(Clock::now() - t0);
        t0 = Clock::now();
        fastest->ForceRefresh();
        const double f = Ms(Clock::now() - t0);
        out.ms["daily_statistics_ms"].push_back(d);
        out.ms["fastest_today_ms"].push_back(f);
        out.iteration.push_back(d + f);
    }
}

// A path whose every round is one PC's session on one database: rounds of `perRound`
// iterations, in turn.
void InRounds(Samples (&side)[2], int count, int perRound, void (*round)(int, int, Samples&)) {
    for (int done = 0, r = 0; done < count; done += perRound, ++r)
        for (int which : InTurn(r))
            round(which, std::min(perRound, count - done), side[which]);
}

// ---- Ratios

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred)
                for (const auto& [name, counter] : run.counters)
                    values[run.benchmark_name()][name] = counter.value;
    }
    void Print() const {
        std::printf("\n%-46s %12s %12s %8s\n", "path", "today only", "season", "ratio");
        for (const auto& [bench, counters] : values) {
            const std::string::size_type slash = bench.find("/today");
            if (slash == std::string::npos)
                continue;
            const std::string base = bench.substr(0, slash);
            const auto season = std::find_if(values.begin(), values.end(), [&](const auto& entry) {
                return entry.first.rfind(base + "/season", 0) == 0;
            });
            if (season == values.end())
                continue;
            for (const auto& [name, value] : counters) {
                const auto other = season->second.find(name);
                if (other == season->second.end())
                    continue;
                std::printf("%-46s %12.2f %12.2f %8.2f\n", (base + " " + name).c_str(), value, other->second,
                            value > 0 ? other->second / value : 0.0);
            }
        }
    }
    std::map<std::string, std::map<std::string, double>> values;
};

// A path whose halves run in turn: the first of its two benchmarks to run measures both, and
// each reports its own half.
struct PairedRun {
    bool done = false;
    std::string error;
    Samples side[2];
};

void RegisterPaired(const std::string& name, std::function<void(Samples (&)[2], int)> run, int iterations) {
    const std::string season = "/season_" + std::to_string(g_Db.size);
    auto pair = std::make_shared<PairedRun>();
    for (int which : {0, 1})
        benchmark::RegisterBenchmark((name + (which ? season : "/today")).c_str(),
                                     [run, pair, which, iterations](benchmark::State& state) {
                                         if (!pair->done) {
                                             pair->done = true;
                                             try {
                                                 run(pair->side, iterations);
                                             } catch (const std::exception& e) {
                                                 pair->error = e.what();
                                             }
                                         }
                                         if (!pair->error.empty()) {
                                             state.SkipWithError(pair->error.c_str());
                                             return;
                                         }
                                         const Samples& s = pair->side[which];
                                         size_t i = 0;
                                         for (auto _ : state)
                                             state.SetIterationTime(
                                                 i < s.iteration.size() ? s.iteration[i++] / 1e3 : 0);
                                         for (const auto& [counter, values] : s.ms)
                                             state.counters[counter] = Median(values);
                                         for (const auto& [counter, value] : s.counters)
                                             state.counters[counter] = value;
                                     })
            ->Iterations(iterations)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
}
} // namespace

int main(int argc, char** argv) {
    return RunWidgetBenchmarks(argc, argv, [] {
        InstallGridPrinterChooser([](QPrinter*, QWidget*) { return false; });
        InstallSchemaUpgrade(std::make_shared<KalveroUpgrade>());
        InstallPrompter(std::make_shared<YesPrompter>());
        RaceClock::SetLocalClock([] { return int64_t(std::time(nullptr)) + g_Skew; });
        std::time_t t0 = std::time(nullptr);
        PrepareDatabases();
        std::fprintf(stderr, "databases ready in %lld s\n", static_cast<long long>(std::time(nullptr) - t0));
        // First, on the day as seeded, the paths that load the day: the passings the Quorlink
        // paths store within seconds all stay within the margin for late commits that a reload
        // reads laps again from, so every load after them reads hundreds of laps again, as no
        // track's heat does.
        // Enough heats that one slow round (a cold cache on the copied database) does not
        // decide the median.
        RegisterPaired(
            "Quorlap_HeatStartStopEnd",
            [](Samples(&side)[2], int n) {
                InRounds(side, n, 3, HeatRound);
                for (int which : {0, 1})
                    ShownDaysPreviousForm(which, n, side[which]);
            },
            12);
        RegisterPaired(
            "Quorlap_LogOnFirstLoad", [](Samples(&side)[2], int n) { InRounds(side, n, 5, QuorlapLogOn); },
            15);
        RegisterPaired(
            "Quorlink_Passing", [](Samples(&side)[2], int n) { QuorlinkPaired(side, n, 1); }, 200);
        RegisterPaired(
            "Quorlink_Burst10", [](Samples(&side)[2], int n) { QuorlinkPaired(side, n, 10); }, 30);
        RegisterPaired(
            "Quorlap_LapLinkToScreen", [](Samples(&side)[2], int n) { InRounds(side, n, 10, QuorlapLap); },
            40);
        RegisterPaired(
            "Quorlap_NewDropIn", [](Samples(&side)[2], int n) { InRounds(side, n, 5, QuorlapDropIn); }, 15);
        RegisterPaired(
            "Quorlap_DailyStatisticsFastest",
            [](Samples(&side)[2], int n) { InRounds(side, n, 3, QuorlapStatistics); }, 9);
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        reporter.Print();
        g_SharedCpu.reset();
        g_Db.season.reset();
        g_Db.today.reset();
    });
}
