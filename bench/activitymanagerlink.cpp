// The link of the timing program under its timer: (1) how long a lap takes from the
// communication program's SendLap until the activity manager's model holds it, with the
// link timer at 25 ms (setting 28), as the 99th percentile of 1,000 laps; (2) the longest
// stall of the event loop while the link searches 254 addresses that never answer.
// The first needs a running test cluster: bash scripts/pgtest.sh start build/pgtest
#include "bench/benchdb.h"
#include "bench/quiethost.h"
#include "keldra/db/kalverodb.h"
#include "quorlap/main/activitymanager.h"
#include "quorlap/main/kalverolistenclient.h"
#include "quorlap/service/generalkalverodialog.h"
#include "quorlink/lapserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <map>

namespace {
// Runs both ends of the link in one process and one event loop, moved by three timers. A lap
// stamped in sent goes from the server through the link to LapWindow::AddLap, where it is stamped
// in arrived and passed on to the manager. Both maps take their times from the window's clock and
// use the lap number as key, so they can be joined once the loop ends. The stall case has no
// server and no window: it watches how late a 1 ms timer fires while the link works.
constexpr int kLinkTimerMs = 25, kLaps = 1000;

// The main window as the link sees it: laps go to the manager; each arrival is timed.
class LapWindow : public CGeneralKalveroDialog {
public:
    // Keeps a reference to the caller's pointer, because the manager is built later, from this
    // window's own database. Setting that pointer afterwards is enough, but it has to happen
    // before the first AddLap.
    explicit LapWindow(ActivityManager*& manager) : m_Manager(manager) {}
    bool AddLap(int activityId, int participantId, Lap* lap) override {
        // Stamped on entry, before the manager handles the lap. A null lap goes under 0, a number
        // the sender never uses, so the join leaves it out. A repeated lap overwrites its earlier
        // time.
        arrived[lap ? lap->AutoId : 0] = clock.nsecsElapsed();
        return m_Manager->AddLap(activityId, participantId, lap);
    }
    QString BuildActivityRefreshCondition(int, std::vector<Activity*>*) override { return {}; }
    Activity* GetSchemaActivity() override { return nullptr; }
    Activity* pFindActivity(int, bool) override { return nullptr; }
    void GetAllActivity(int, std::vector<Activity*>*) override {}
    void RefreshActivities(TableItem*, bool) override {}
    void ForceRefreshAllDialogs() override {}
    bool KeyDown(int) override { return false; }

    QElapsedTimer clock;
    std::map<int, qint64> arrived;

private:
    ActivityManager*& m_Manager;
};

void BM_PacketToModelLatency(benchmark::State& state) {
    BenchDatabase database;
    const QString user = QStringLiteral("BENCHLINK_%1").arg(getpid());
    CreateLoginRole(database.admin, user);
    // Activity 1 and participant 1 are the ones every sent lap names. relday counts days from
    // 2000-01-01, the same expression the host's day list uses, so the load finds the heat.
    Exec(database.admin,
         QStringLiteral(
             "INSERT INTO granteduser (granteduser,raceadmin) VALUES ('%1',1),('KALVEROROOT',0);"
             "INSERT INTO activity (autoid,name,status,date,relday,flags) VALUES (1,'Heat','Running',"
             "current_date,current_date - DATE '2000-01-01',0);"
             "INSERT INTO person (autoid,name) VALUES (1,'Driver');"
             "INSERT INTO participant (autoid,activity,person,active) VALUES (1,1,1,1)")
             .arg(user)
             .toUtf8()
             .constData());
    ActivityManager* manager = nullptr;
    LapWindow window(manager);
    if (!window.GetDB()->Open(user, "pw")) {
        state.SkipWithError("log-on refused");
        return;
    }
    QuietHost host(QStringLiteral("SELECT current_date - DATE '2000-01-01'"));
    ActivityModel model;
    ActivityManager loaded(window.GetDB(), host, model);
    manager = &loaded;
    // The day list as a sub-select: the load needs no second query for it.
    loaded.GetAllActivity(0, nullptr);

    LapServer server(database.name); // the database name is the greeting the link expects
    // Port 0 lets the system pick a free port, so the link can be given the number only after
    // StartListen.
    server.SetPort(0);
    server.Startup();
    server.StartListen();
    KalveroListenClient link(&window, nullptr);
    link.SetPort(int(server.GetPort()));
    // The set holds addresses in host byte order, hence ntohl: loopback becomes 0x7F000001.
    link.SetSearchAddresses(std::set<uint32_t>{ntohl(inet_addr("127.0.0.1"))});
    link.Startup();

    std::map<int, qint64> sent;
    int next = 1;
    window.clock.start();
    QTimer serverTimer, linkTimer, sender;
    QObject::connect(&serverTimer, &QTimer::timeout, [&] { server.ListenServerNonBlockedHandler(); });
    QObject::connect(&linkTimer, &QTimer::timeout, [&] { link.HandlingState(); });
    QObject::connect(&sender, &QTimer::timeout, [&] {
        // Nothing is stamped or sent before the link is connected, so the time spent searching
        // does not count as latency.
        if (!link.GetConnected() || next > kLaps)
            return;
        LapPacketData lap;
        lap.lapAutoId = next;
        lap.realTime = MiCDateTime();
        lap.edited = lap.realTime;
        lap.lapTime = 30000;
        lap.passingTime = 1000LL * next;
        lap.activityAutoId = 1;
        lap.participantAutoId = QStringLiteral("1");
        // Stamped before SendLap, so the cost of sending is part of the latency.
        sent[next++] = window.clock.nsecsElapsed();
        server.SendLap(lap);
    });
    serverTimer.start(10);
    linkTimer.start(kLinkTimerMs);
    // 7 ms has no common factor with the link's 25 ms, so sends fall at shifting points of its
    // interval instead of one fixed phase. 1,000 laps take at least about 7 s to send.
    sender.start(7);
    for (auto _ : state) {
        QElapsedTimer limit;
        limit.start();
        // The map's size counts distinct laps, so repeats do not end the wait early. The 120 s
        // limit ends a run whose link never connects.
        while (int(window.arrived.size()) < kLaps && limit.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    std::vector<double> latencies;
    for (const auto& [id, at] : window.arrived)
        if (sent.count(id))
            latencies.push_back(double(at - sent[id]) / 1e6);
    // The model is looked at only when all laps were matched; at(1) would throw if the activity
    // had not been loaded.
    if (latencies.size() < size_t(kLaps) || model.activities.at(1)->GetPassingMap().size() < size_t(kLaps)) {
        state.SkipWithError("not every lap reached the model");
        return;
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["p50_ms"] = latencies[latencies.size() / 2];
    // Multiplying before dividing keeps the integer index exact: 1,000 values give index 990, and
    // the median above uses 500.
    state.counters["p99_ms"] = latencies[latencies.size() * 99 / 100];
    state.counters["max_ms"] = latencies.back();
}
// One iteration only: arrived is never cleared, so a second would find it full and measure
// nothing.
BENCHMARK(BM_PacketToModelLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SearchStall(benchmark::State& state) {
    KalveroListenClient link(nullptr, nullptr);
    std::set<uint32_t> silent;
    // TEST-NET-1: nothing there ever answers.
    for (uint32_t host = 1; host <= 254; ++host)
        silent.insert((192u << 24) | (0u << 16) | (2u << 8) | host);
    link.SetSearchAddresses(silent);
    link.SetIP("192.0.2.1");
    link.SetPort(55999);
    link.Startup();
    qint64 longest = 0;
    for (auto _ : state) {
        QTimer linkTimer, beat;
        QElapsedTimer gap, run;
        QObject::connect(&linkTimer, &QTimer::timeout, [&] { link.HandlingState(); });
        // restart returns the milliseconds since the last beat and starts anew. If a handler holds
        // the loop for 40 ms, the next beat reads about 40; an idle loop reads about 1.
        QObject::connect(&beat, &QTimer::timeout, [&] { longest = std::max(longest, gap.restart()); });
        linkTimer.start(kLinkTimerMs);
        beat.start(1);
        // Has to be started before the first beat, as restart on a timer that was never started is
        // undefined.
        gap.start();
        run.start();
        while (run.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    state.counters["longest_stall_ms"] = double(longest);
    state.counters["addresses"] = double(link.Candidates().size());
}
BENCHMARK(BM_SearchStall)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv) {
    // Set before QApplication is built, because its constructor picks the platform plugin. A value
    // from the caller's environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
