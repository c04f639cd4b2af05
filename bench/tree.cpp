// The activity tree rebuilt from a busy day: 30 competitions of 10 heats with 10 drivers each
// (300 heats, 3,000 participants), a participant selected and selected again after every
// rebuild, in hierarchy and in schedule mode. A rebuild should stay within 100 ms.
#include "fixtures/tree_standin.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/generalsettings.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

void FillDay(TreeModel& model) {
    int heatId = 1000;
    int participantId = 100000;
    for (int c = 1; c <= 30; ++c) {
        model.Add(c, QStringLiteral("Competition %1").arg(c), "Prepared", 0, QString(),
                  QStringLiteral("Club %1").arg(c));
        for (int h = 0; h < 10; ++h) {
            const QString time =
                QStringLiteral("2026-06-10 %1:%2:00").arg(8 + h, 2, 10, QChar('0')).arg(c, 2, 10, QChar('0'));
            Activity* heat = model.Add(++heatId, QStringLiteral("Heat %1").arg(h + 1),
                                       h < 3 ? "Finished" : "Prepared", c, time);
            for (int d = 1; d <= 10; ++d)
                model.Driver(heat, ++participantId, c * 100 + d, QStringLiteral("Driver %1").arg(d), "Last",
                             d, d);
        }
    }
    model.Index();
}

void Rebuild(benchmark::State& state) {
    SetValueGeneralSettings(23, int(state.range(0)), nullptr);
    SetValueGeneralSettings(18, 1, nullptr);
    TreeMainWindow w;
    FillDay(w.model);
    w.tree.Refresh();
    TreeMainWindow::Pump();
    w.tree.SelectRef({TreeItemKind::Participant, 1150, 101495});
    for (auto _ : state) {
        w.tree.Refresh();
        TreeMainWindow::Pump();
    }
    if (!(w.tree.SelectedRef() == TreeItemRef{TreeItemKind::Participant, 1150, 101495}))
        state.SkipWithError("selection not restored");
    state.SetLabel(state.range(0) ? "schedule mode" : "hierarchy mode");
}
BENCHMARK(Rebuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    if (qEnvironmentVariableIsEmpty("KELDRA_CONFIG_DIR"))
        qputenv("KELDRA_CONFIG_DIR", config.path().toUtf8());
    QApplication app(argc, argv);
    // No trace of every rebuild in a log file.
    DebugLog::SetDebugDirectory(config.path());
    DebugLog::SetDebugLevel(0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
