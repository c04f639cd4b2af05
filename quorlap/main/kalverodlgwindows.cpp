// The main window's open windows: the display commands, closing and waiting for windows,
// printing them, the windows reopened at log-on and the refresh of every view.
#include "keldra/db/currentracerecord.h"
#include "keldra/db/kalverodb.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/inifile.h"
#include "keldra/util/inisections.h"
#include "keldra/util/messagepump.h"
#include "quorlap/main/kalverodlg.h"
#include "quorlap/main/kalverodlgids.h"
#include "quorlap/main/racecommands.h"
#include "quorlap/main/windowchoices.h"
#include "quorlap/service/catchall.h"
#include "quorlap/views/daterangegriddlg.h"
#include "quorlap/views/modeless.h"
#include "quorlap/views/programprofile.h"
#include "quorlap/views/resultdlg.h"
#include "quorlap/views/resultwindows.h"
#include "quorlap/views/startgridgraphicdlg.h"
#include "quorlap/views/startgridwindows.h"
#include "quorlap/views/startlistracingdlg.h"
#include "quorlap/views/statisticswindows.h"

#include <QPointer>
#include <algorithm>

namespace {
using namespace WindowChoices;
// The display windows' refresh timer: called directly, a window refreshes at once.
constexpr int kRefreshTimer = 1000;

bool MarkedShowAllways(const Modeless& window) {
    return window.Profile().IsShowAllways(window.GetDefaultShowAllways());
}

// Weak copies of the open windows: a handler run in a loop may close and delete other windows,
// whose entries then turn null instead of dangling.
std::vector<QPointer<Modeless>> Tracked(const std::vector<Modeless*>& windows) {
    return {windows.begin(), windows.end()};
}
} // namespace

// The model holds plain pointers to its views, so the view has to take itself off the list before
// it goes; Attach does the same before it changes models.
WindowsModelView::~WindowsModelView() {
    if (m_pModel)
        std::erase(m_pModel->views, this);
}

void WindowsModelView::Attach(ActivityModel& model) {
    if (m_pModel)
        std::erase(m_pModel->views, this);
    m_pModel = &model;
    model.views.push_back(this);
}

void WindowsModelView::ActivityModelDropped() {
    for (const QPointer<Modeless>& window : Tracked(m_Windows.List()))
        if (window)
            CatchAll([&] { window->OnModelDropped(); });
}

// Has to run before log-on reopens the always-shown windows: StartUpShowAllwaysDialog does that by
// running these handlers, and RunCommandHandler silently ignores an id that has none.
void CKalveroDlg::RegisterWindowCommands() {
    m_WindowsView.Attach(Manager().Model());
    m_DialogPump = [] { MessagePump(); };
    const auto single = [this](int id, auto open) { SetCommandHandler(id, open); };
    single(DiffTime, [this] { Opener().OpenSingle<DiffTimeDlg>(); });
    single(Qualify, [this] { Opener().OpenSingle<QualifyDlg>(); });
    single(RaceResult, [this] { Opener().OpenSingle<RaceResultDlg>(); });
    single(WindowChoices::StartPositions, [this] { Opener().OpenSingle<StartGridDlg>(); });
    single(StartGrid, [this] { Opener().OpenSingle<StartGridGraphicDlg>(); });
    single(StartList, [this] { Opener().OpenAlways<StartListRacingDlg>(); });
    single(LapList, [this] { Opener().OpenSingle<LapListDlg>(); });
    single(NextHeat, [this] { Opener().OpenSingle<NextRunStartGridDlg>(); });
    single(DailyStatistics, [this] { Opener().OpenSingle<DaylyStatistics>(); });
    single(FastestToday, [this] { Opener().OpenSingle<FastestTimeDayDlg>(); });
    single(FastestHour, [this] { Opener().OpenSingle<FastestTimeHourDlg>(); });
    single(FastestMonth, [this] { Opener().OpenSingle<FastestTimeMonthDlg>(); });
    single(FastestYear, [this] { Opener().OpenSingle<FastestTimeYearDlg>(); });
    single(FastestAll, [this] { Opener().OpenSingle<FastestTimeDlg>(); });
    single(LapListResultSetting, [this] { Opener().OpenSingle<LapListDlgResultSetting>(); });
    // The name is both a command id in WindowChoices and a window class, so the id is qualified
    // and the class is taken with a leading ::.
    single(WindowChoices::FastestDayResultSetting,
           [this] { Opener().OpenSingle<::FastestDayResultSetting>(); });
    single(WindowChoices::FastestMonthResultSetting,
           [this] { Opener().OpenSingle<::FastestMonthResultSetting>(); });
    single(ResultWindow, [this] { OpenResultWindow(QString()); });
    SetCommandHandler(Secretary, [this] { Opener().OpenByName<SecretaryDlg>(); });
    for (const int id : PrintCommands)
        SetCommandHandler(id, [this] { OnPrinTMiutton(QString()); });
    SetCommandHandler(KalveroCmd::Refresh, [this] { OnRefresh(); });
}

// An empty mode opens the ordinary result window through the opener; a given mode is handed to a
// new window, unless some ResultDlg is already open.
void CKalveroDlg::OpenResultWindow(const QString& mode) {
    if (mode.isEmpty()) {
        Opener().OpenSingle<ResultDlg>();
        return;
    }
    if (m_Windows.HasClass<ResultDlg>())
        return;
    AddAndCreatThisDialog(new ResultDlg(this, GetDB(), mode));
}

void CKalveroDlg::RunCommandHandler(int id) {
    const auto found = m_Commands.find(id);
    if (found != m_Commands.end())
        found->second();
}

std::vector<int>& CKalveroDlg::AwaitedHeats() {
    return Race().AwaitedHeats();
}

// ---- closing, waiting and printing

bool CKalveroDlg::CloseAllDialog(bool all) {
    // With all false, windows marked as always shown stay. A window whose close throws doesn't
    // stop the others. The result is true even if a window stayed open, so a caller that needs
    // them gone has to ask WaitForAllDialogsToClose.
    KELDRA_TRACE(QStringLiteral("CKalveroDlg::CloseAllDialog"));
    if (m_CloseAllDialogHook)
        m_CloseAllDialogHook();
    // A window's close takes it off the list at once: work from the windows open now.
    for (const QPointer<Modeless>& window : Tracked(m_Windows.List())) {
        if (!window || window->IsClosed())
            continue;
        if (!all && MarkedShowAllways(*window))
            continue;
        CatchAll([&] { window->reject(); });
    }
    ResfreshToolsMenu();
    return true;
}

void CKalveroDlg::CloseDialogsNotShownAlways() {
    CloseAllDialog(false);
}

bool CKalveroDlg::WaitForAllDialogsToClose(bool all) {
    const auto done = [&] {
        // With all false, open windows marked as always shown count as done; an empty list is done
        // in both cases.
        const std::vector<Modeless*> open = m_Windows.List();
        return all ? open.empty() : std::all_of(open.begin(), open.end(), [](const Modeless* w) {
            return MarkedShowAllways(*w);
        });
    };
    constexpr int kPasses = 500;
    // The first pass only looks; each later one pumps messages first, since a close may still
    // depend on them. That makes up to 500 checks and 499 pumps, after which the answer is false.
    for (int pass = 0; pass < kPasses; ++pass) {
        if (pass > 0 && m_DialogPump)
            m_DialogPump();
        if (done())
            return true;
    }
    return false;
}

void CKalveroDlg::CloseWindowsForLogOff() {
    CloseAllDialog(true);
    // Windows still open after the wait are destroyed and taken off the list below, so none stays
    // listed after the log-off.
    if (WaitForAllDialogsToClose(true))
        return;
    // A window that would not close goes anyway, once its own handler has returned.
    for (Modeless* window : m_Windows.List()) {
        KELDRA_LOG("CKalveroDlg: window still open at log-off " + window->GetWindowName(),
                   DebugLevel::Program);
        window->DestroyWindow();
        m_Windows.Remove(window);
    }
    ResfreshToolsMenu();
}

void CKalveroDlg::OnPrinTMiutton(const QString& name) {
    KELDRA_TRACE(QStringLiteral("CKalveroDlg::OnPrinTMiutton"));
    // An empty name prints every open window that allows printing from outside; a given name must
    // match exactly, and several windows with that name all print.
    for (const QPointer<Modeless>& window : Tracked(m_Windows.List())) {
        if (!window || window->IsClosed())
            continue;
        if (!name.isEmpty() && window->GetWindowName() != name)
            continue;
        if (window->IsExternPrint())
            CatchAll([&] { window->OnPrint(); });
    }
}

void CKalveroDlg::RefreshAllWindowsNow() {
    // Doesn't wait for each window's own timer, so a printout started right afterwards shows the
    // refreshed content.
    for (const QPointer<Modeless>& window : Tracked(m_Windows.List()))
        if (window && !window->IsClosed())
            CatchAll([&] { window->OnTimer(kRefreshTimer); });
}

// ---- log-on and refresh

void CKalveroDlg::StartUpShowAllwaysDialog() {
    // Reopens the windows marked as always shown by running each one's command; administrators get
    // none.
    KELDRA_TRACE(QStringLiteral("CKalveroDlg::StartUpShowAllwaysDialog"));
    const CKalveroDB* db = GetDB();
    if (!db || !db->IsOpen() || db->bUserIsAdmin())
        return;
    for (const ShowAllwaysEntry& entry : ShowAllwaysList()) {
        const QString name = QString::fromLatin1(entry.name);
        // Result windows have sections of their own under a common prefix, so the profile's
        // sections are searched for a marked one and the window is opened in its mode.
        if (name == ResultSectionPrefix) {
            const IniFile* profile = ProgramProfile();
            if (!profile)
                continue;
            const auto mode = ShownResultMode(
                IniSections(*profile), [](const QString& section) { return IsShowAllways(section, false); });
            if (mode)
                CatchAll([&] { OpenResultWindow(*mode); });
            continue;
        }
        if (IsShowAllways(name, false))
            CatchAll([&] { RunCommandHandler(entry.command); });
    }
}

void CKalveroDlg::OnRefresh() {
    // Drops what is shown and lets a poll fill it again: panels, tree and grid let go of the heats
    // before CleanUpActivitys runs. Without an open database only the poll is made.
    KELDRA_TRACE(QStringLiteral("CKalveroDlg::OnRefresh"));
    // From a nested loop of a load or of a heat's end: that work is still using the model.
    if (m_InRaceRefresh || Manager().IsLoading())
        return;
    const CKalveroDB* db = GetDB();
    if (db && db->IsOpen()) {
        RefreshPanels();
        ClearTree();
        ShowWindowGrid(0, nullptr);
        CleanUpActivitys();
        CCurrentRaceRecord::DeleteUserRefresh();
    }
    RefreshPoll();
}
