// The main window at the end of a heat: the windows that follow a heat, the results and
// start positions that follow from it, and the printout of locked heats.
#include "keldra/db/currentracerecord.h"
#include "keldra/db/kalverodb.h"
#include "keldra/model/activity.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/generalsettings.h"
#include "quorlap/main/activitydlg.h"
#include "quorlap/main/kalverodlg.h"
#include "quorlap/main/kalverodlgids.h"
#include "quorlap/main/windowchoices.h"
#include "quorlap/service/catchall.h"
#include "quorlap/views/modeless.h"

#include <QMetaObject>
#include <QPointer>
#include <QStringList>

namespace {
using namespace WindowChoices;

// Every window of a heat end may print; a printer that fails is told once, after the heat end
// has gone on to its results and start positions.
class HeatEndPrinting {
public:
    HeatEndPrinting(bool& printing, int& failures) : m_Printing(printing), m_Failures(failures) {
        m_Printing = true;
        m_Failures = 0;
    }
    ~HeatEndPrinting() {
        m_Printing = false;
        m_Failures = 0;
    }
    // Called once the heat end's printing is over.
    void Tell() {
        m_Printing = false;
        if (m_Failures > 0)
            CatchAll([&] {
                CGeneralKalveroDialog::TellPrintFailed(QStringLiteral("%1 at heat end").arg(m_Failures));
            });
        m_Failures = 0;
    }
    HeatEndPrinting(const HeatEndPrinting&) = delete;
    HeatEndPrinting& operator=(const HeatEndPrinting&) = delete;

private:
    bool& m_Printing;
    int& m_Failures;
};

constexpr auto Setting = GetIntValueFromGeneralSettingsOrZero;

// Marks the end-of-heat work as running for the time of one call.
class InRaceRefresh {
public:
    explicit InRaceRefresh(bool& flag) : m_Flag(flag) { m_Flag = true; }
    ~InRaceRefresh() { m_Flag = false; }
    InRaceRefresh(const InRaceRefresh&) = delete;
    InRaceRefresh& operator=(const InRaceRefresh&) = delete;

private:
    bool& m_Flag;
};
} // namespace

void CKalveroDlg::ShowRaceDialogs(Activity* activity) {
    if (!activity)
        return;
    CKalveroDB* db = GetDB();
    RaceDialogInput in;
    in.dropIn = activity->GetIsDropin();
    in.setting25 = Setting(25, db);
    in.setting41 = Setting(41, db);
    in.setting14 = Setting(14, db);
    in.mode = activity->GetWhoToCalculateResult();
    // The question for the next heat may reload the model: the heat is not used after it.
    for (const int command : RaceDialogCommands(in, [this] { return GetNextRunningActivity() != nullptr; }))
        CatchAll([&] { RunCommandHandler(command); });
}

void CKalveroDlg::ResfreshRace() {
    KELDRA_LOG(QStringLiteral("CKalveroDlg::ResfreshRace"), DebugLevel::Program);
    // Another PC's change of a race must not wipe what the user is typing into the panel.
    if (m_pActivityDlg && !m_pActivityDlg->Logic().CanReset())
        m_pActivityDlg->Reload();
    // Printing and questions run nested loops where the poll comes again: the heat waits
    // for this one, then gets its own call.
    if (m_InRaceRefresh) {
        m_RaceRefreshAgain = true;
        return;
    }
    std::optional<int> heatId;
    {
        InRaceRefresh running(m_InRaceRefresh);
        CKalveroDB* db = GetDB();
        if (db && db->IsOpen())
            heatId = TakeAwaitedHeat(AwaitedHeats(), [this](int id) { return pFindActivity(id, true); });
        if (heatId)
            HandleFinishedHeat(*heatId);
        ResfreshToolsMenu();
    }
    if (m_RaceRefreshAgain) {
        m_RaceRefreshAgain = false;
        QMetaObject::invokeMethod(
            this, [this] { CatchAll([&] { ResfreshRace(); }); }, Qt::QueuedConnection);
    }
}

void CKalveroDlg::HandleFinishedHeat(int heatId) {
    Activity* heat = pFindActivity(heatId, false);
    // A heat reset to "Prepared" meanwhile only leaves the list.
    if (!heat || heat->GetStatus() != QLatin1String("Finished"))
        return;
    KELDRA_LOG(QStringLiteral("CKalveroDlg::ResfreshRace finished heat %1").arg(heatId), DebugLevel::Program);
    HeatEndPrinting printing(m_HeatEndPrinting, m_HeatEndPrintFailures);
    CKalveroDB* db = GetDB();
    CatchAll([&] { RefreshTree(); });
    if (Activity* shown = pFindActivity(heatId, false)) {
        // The rebuilt tree gives its selection back only by a posted message, and the windows
        // show the tree's selection: without it they would show and print no heat.
        CatchAll([&] { SelectTreeItem(shown); });
        if ((shown = pFindActivity(heatId, false)))
            CatchAll([&] { ShowRaceDialogs(shown); });
    }
    RefreshAllWindowsNow();
    if (Setting(11, db) != 0)
        OnPrinTMiutton(QString());
    if (Setting(13, db) != 0)
        CloseAllDialog(false);
    CatchAll([&] { GenerateResultForAllActivities(); });
    CatchAll([&] { CreateStartPos_AndPrint(); });
    printing.Tell();
    m_bSelectAfterReload = true;
    PostMessage(KalveroMsg::SelectActivity, 0, 0);
    CCurrentRaceRecord::DeleteTypeRefresh(QStringLiteral("LAP"));
}

void CKalveroDlg::ShowAndPrintLocked(const std::vector<int>& ids) {
    KELDRA_TRACE(QStringLiteral("CKalveroDlg::ShowAndPrintLocked"));
    const Activity* selected = pGetSelectedActivity(0);
    const int selectedId = selected ? selected->AutoId : 0;
    bool treeRefreshed = false;
    for (const int id : ids) {
        Activity* activity = nullptr;
        try {
            activity = pFindActivity(id, true);
        } catch (...) {
            // Not fully loaded: nothing to show for it.
            continue;
        }
        if (!activity)
            continue;
        if (!treeRefreshed) {
            CatchAll([&] { RefreshTree(); });
            treeRefreshed = true;
        }
        if (activity->HasChild())
            continue;
        // The result window shows the tree's selection: each leaf is printed showing itself.
        SelectTreeItem(activity);
        CatchAll([&] { RunCommandHandler(ResultWindow); });
        RefreshAllWindowsNow();
        QStringList names;
        for (const Modeless* window : m_Windows.List())
            if (window->GetWindowName().startsWith(ResultSectionPrefix) &&
                !names.contains(window->GetWindowName()))
                names << window->GetWindowName();
        for (const QString& name : names)
            OnPrinTMiutton(name);
    }
    if (selectedId)
        if (Activity* again = pFindActivity(selectedId, false))
            SelectTreeItem(again);
}

void CKalveroDlg::PrintFailed(const QString& docName) {
    if (!m_HeatEndPrinting) {
        TellPrintFailed(docName);
        return;
    }
    KELDRA_LOG(QStringLiteral("Print failed at heat end: ") + docName, DebugLevel::Program);
    ++m_HeatEndPrintFailures;
}
