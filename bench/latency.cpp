// The road of a live lap through both programs: a decoder record written by the communication
// program's simulated network decoder, read by its decoder link, stored and sent as a lap packet,
// received by the timing program's main window and held in its model; then the lap list window
// repainted with it. One passing every 100 ms on average (each gap drawn from 50 to 150 ms, so
// that the sender does not lock in step with the 100 ms decoder poll), for five minutes
// (KELDRA_BENCH_SECONDS for a shorter try), over ten karts of today's running heat.
// The floor is measured in the same run: from each record to the first tick of the decoder poll
// after it, the least any design that polls the decoder every 100 ms can do.
// That tick is seen after the frame has handled it, so the floor holds the reading of the record
// and its insertion. Where the rest goes: poll_to_stored (from the start of that tick to the lap
// handed on by the insertion), stored_to_model (the lap link: the lap server's send and the timing
// program's read) and model_to_screen (the lap list's refresh timer and its paint).
// The records go in the "szAMB130" dialect, which carries the passing time unchanged, so each lap
// finds its record; its records carry no sign of life, so the communication program's link check
// drops and reopens the silent link once, and the records on the wire then are lost
// (records - laps_stored).
// Needs a running test cluster: bash scripts/pgtest.sh start build/pgtest
#include "bench/quorlapday.h"
#include "bench/widgetmain.h"
#include "keldra/model/activity.h"
#include "keldra/util/inifile.h"
#include "quorlap/main/kalverodlg.h"
#include "quorlap/main/kalverodlgids.h"
#include "quorlap/main/windowchoices.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/resultwindows.h"
#include "quorlink/logview.h"
#include "quorlink/mainframe.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <iterator>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr int kKarts = 10;

QElapsedTimer g_Clock;

double Ms(qint64 ns) {
    return double(ns) / 1e6;
}

// The main window as the program runs it; each lap it takes into its model is timed.
class TimedMainWindow : public CKalveroDlg {
public:
    bool AddLap(int activityId, int participantId, Lap* lap) override {
        const uint32_t transponder = lap ? lap->transponder : 0;
        const int64_t passingTime = lap ? lap->passingTime : 0;
        const bool added = CKalveroDlg::AddLap(activityId, participantId, lap);
        if (added)
            arrived.push_back({{transponder, passingTime}, g_Clock.nsecsElapsed()});
        return added;
    }
    std::vector<std::pair<std::pair<uint32_t, int64_t>, qint64>> arrived;
};

// When the lap list was last refreshed by its timer and when it was painted after that.
class PaintWatch : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && refreshedAt > paintedAfterRefresh)
            paints.push_back(paintedAfterRefresh = g_Clock.nsecsElapsed());
        return false;
    }
    qint64 refreshedAt = -1, paintedAfterRefresh = -1;
    std::vector<qint64> refreshes, paints;
};

// Stamps each lap as the insertion hands it on (committed), then passes it to the lap server.
class StampingSink : public LapPacketSink {
public:
    explicit StampingSink(LapPacketSink& next) : m_Next(next) {}
    void SendLap(const LapPacketData& lap) override {
        stored[{lap.transponder, lap.passingTime}] = g_Clock.nsecsElapsed();
        m_Next.SendLap(lap);
    }
    std::map<std::pair<uint32_t, int64_t>, qint64> stored;

private:
    LapPacketSink& m_Next;
};

// When each tick of a timer begins, before any handler of it runs.
class TickStarts : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Timer)
            starts.push_back(g_Clock.nsecsElapsed());
        return false;
    }
    std::vector<qint64> starts;
};

int FreePort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

// The event loop for ms, asleep while nothing happens (processEvents with a time limit would spin).
void Run(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

template <class Ready> bool RunUntil(Ready ready, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!ready() && clock.elapsed() < limitMs)
        Run(20);
    return ready();
}

struct Percentiles {
    double median = 0, p99 = 0, max = 0;
};

Percentiles Of(std::vector<double> v) {
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back()};
}

void Report(benchmark::State& state, const char* name, const std::vector<double>& values) {
    const Percentiles p = Of(values);
    state.counters[std::string(name) + "_p50_ms"] = p.median;
    state.counters[std::string(name) + "_p99_ms"] = p.p99;
    state.counters[std::string(name) + "_max_ms"] = p.max;
}

void BM_DecoderRecordToLapOnScreen(benchmark::State& state) {
    const int seconds = qEnvironmentVariableIntValue("KELDRA_BENCH_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("KELDRA_BENCH_SECONDS")
                            : 300;
    BenchDatabase database;
    InstallRaceAdmin(database, QStringLiteral("BENCHLATENCY"));
    RunningHeat(database, kKarts);
    SetLinkPort(database, FreePort());

    // The communication program, its own decoder through the simulated network decoder.
    QTemporaryDir folder;
    IniFile profile(folder.filePath(QStringLiteral("Quorlink.INI")));
    profile.WriteProfileInt("System", "Simulate", 1);
    profile.WriteProfileString("System", "szTCPIP_RS232", "TCPIP");
    profile.WriteProfileInt("System", "TCPStaticIp", 1);
    profile.WriteProfileString("System", "IP", "127.0.0.1");
    profile.WriteProfileString("System", "System", "szAMB130");
    FrameOptions options;
    options.profilePath = profile.Path();
    options.decoderPort = FreePort();
    CMainFrame frame(std::move(options));
    frame.OnTimer(FrameTimer::LogOn);
    if (!frame.Db().IsOpen()) {
        state.SkipWithError("Quorlink could not log on");
        return;
    }

    TimedMainWindow window;
    window.OnInitDialog();
    window.show();
    window.OpenDb();
    if (!window.GetDB()->IsOpen()) {
        state.SkipWithError("Quorlap could not log on");
        return;
    }
    if (!RunUntil(
            [&] { return frame.TcpClient().GetConnected() && !frame.GetLapServer().Connections().empty(); },
            30000)) {
        state.SkipWithError("the links never came up");
        return;
    }
    window.OnCommand(WindowChoices::LapList);
    LapListDlg* list = nullptr;
    for (Modeless* open : window.Windows().List())
        if ((list = dynamic_cast<LapListDlg*>(open)))
            break;
    auto grids = list ? list->findChildren<CKalveroGridCtrl*>() : QList<CKalveroGridCtrl*>();
    if (grids.isEmpty()) {
        state.SkipWithError("no lap list");
        return;
    }
    PaintWatch watch;
    grids.front()->installEventFilter(&watch);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(grids.front()))
        area->viewport()->installEventFilter(&watch);
    QObject::connect(&list->RefreshTimer(), &QTimer::timeout, &watch,
                     [&] { watch.refreshes.push_back(watch.refreshedAt = g_Clock.nsecsElapsed()); });
    // The decoder poll: a tick of the frame's 100 ms timer, seen after the frame has handled it.
    std::vector<qint64> polls;
    TickStarts pollStarts;
    for (QTimer* timer : frame.Timers().findChildren<QTimer*>())
        if (timer->interval() == 100 && timer->isActive()) {
            QObject::connect(timer, &QTimer::timeout, &watch,
                             [&] { polls.push_back(g_Clock.nsecsElapsed()); });
            timer->installEventFilter(&pollStarts);
        }
    Run(2000);
    StampingSink stamps(frame.GetLapServer());
    frame.Inserter().SetLapSink(&stamps);

    g_Clock.start();
    std::map<std::pair<uint32_t, int64_t>, qint64> pending;
    std::vector<qint64> written;
    std::vector<double> toModel, toScreen, pollToStored, storedToModel, modelToScreen;
    int64_t sequence = 0, clock = 12 * 3600000;
    QRandomGenerator random(36);
    bool sending = true;
    QTimer sender;
    sender.setSingleShot(true);
    sender.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sender, &QTimer::timeout, [&] {
        const int gap = random.bounded(50, 151);
        clock += gap;
        const uint32_t transponder = uint32_t(sequence % kKarts) + 1;
        frame.GetSimulation().SimulatedPassing(Passing(++sequence, transponder, clock, 80, 40, 7), false);
        frame.GetSimulation().PollServer(); // the decoder sends at once
        const qint64 at = g_Clock.nsecsElapsed();
        pending[{transponder, clock}] = at;
        written.push_back(at);
        if (sending)
            sender.start(gap);
    });
    sender.start(100);
    size_t matched = 0;
    long unmatched = 0;
    for (auto _ : state) {
        Run(seconds * 1000);
        sending = false;
        RunUntil([&] { return window.arrived.size() >= written.size(); }, 10000);
        Run(1500); // the last refresh of the lap list
    }
    // Each lap to its record, then to the paint of the lap list that showed it.
    const bool dump = qEnvironmentVariableIsSet("KELDRA_BENCH_DUMP"); // every lap on the error stream
    for (const auto& [key, at] : window.arrived) {
        const auto record = pending.find(key);
        if (record == pending.end()) {
            ++unmatched;
            continue;
        }
        const qint64 writtenAt = record->second;
        toModel.push_back(Ms(at - writtenAt));
        // Where the time went: the decoder poll's tick, the insertion, the lap link, the lap list.
        const auto storedAt = stamps.stored.find(key);
        if (storedAt != stamps.stored.end()) {
            storedToModel.push_back(Ms(at - storedAt->second));
            // From the start of the tick that read the record (the last before the lap was stored).
            const auto tick =
                std::upper_bound(pollStarts.starts.begin(), pollStarts.starts.end(), storedAt->second);
            if (tick != pollStarts.starts.begin() && *std::prev(tick) >= writtenAt)
                pollToStored.push_back(Ms(storedAt->second - *std::prev(tick)));
        }
        if (dump)
            std::fprintf(stderr, "kart %u written at %.1f ms, in the model %.1f ms later\n", key.first,
                         Ms(writtenAt), toModel.back());
        ++matched;
        const auto refresh = std::lower_bound(watch.refreshes.begin(), watch.refreshes.end(), at);
        if (refresh == watch.refreshes.end())
            continue;
        const auto paint = std::lower_bound(watch.paints.begin(), watch.paints.end(), *refresh);
        if (paint != watch.paints.end()) {
            toScreen.push_back(Ms(*paint - writtenAt));
            modelToScreen.push_back(Ms(*paint - at));
        }
    }
    if (dump) {
        for (const auto& [key, at] : window.arrived)
            pending.erase(key);
        for (const auto& [key, at] : pending)
            std::fprintf(stderr, "never in the model: kart %u, passing time %lld, written at %.1f ms\n",
                         key.first, static_cast<long long>(key.second), Ms(at));
        std::fprintf(stderr, "%s\n", qPrintable(frame.GetLog().Text()));
    }
    std::vector<double> floor;
    for (qint64 at : written) {
        const auto poll = std::lower_bound(polls.begin(), polls.end(), at);
        if (poll != polls.end())
            floor.push_back(Ms(*poll - at));
    }
    Report(state, "model", toModel);
    Report(state, "screen", toScreen);
    Report(state, "floor", floor);
    Report(state, "poll_to_stored", pollToStored);
    Report(state, "stored_to_model", storedToModel);
    Report(state, "model_to_screen", modelToScreen);
    state.counters["records"] = double(written.size());
    state.counters["laps_in_model"] = double(matched);
    state.counters["unmatched"] = double(unmatched);
    // Laps the link could not hand over (the model was busy loading) come with the next reload.
    const Activity* heat = window.pFindActivity(1, false);
    state.counters["laps_held_at_end"] = heat ? double(heat->GetPassingMap().size()) : 0.0;
    PGresult* stored = PQexec(database.admin, "SELECT count(*) FROM lap");
    state.counters["laps_stored"] =
        PQresultStatus(stored) == PGRES_TUPLES_OK ? std::atof(PQgetvalue(stored, 0, 0)) : -1;
    PQclear(stored);
    state.counters["decoder_poll_ms"] = frame.Timers().Interval(FrameTimer::TcpDecoder);
    state.counters["lap_server_tick_ms"] = frame.Timers().Interval(FrameTimer::LapServer);
    state.counters["lap_link_tick_ms"] = window.TimerInterval(KalveroTimer::Link);
    state.counters["lap_list_refresh_ms"] = list->RefreshTimer().interval();
    frame.Inserter().SetLapSink(&frame.GetLapServer());
    window.CloseDbDirect();
}
BENCHMARK(BM_DecoderRecordToLapOnScreen)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
} // namespace

int main(int argc, char** argv) {
    return RunWidgetBenchmarks(argc, argv);
}
