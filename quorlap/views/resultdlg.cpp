/*
 * Shows a heat's result in one visible grid and prints it together with three hidden ones. The
 * constructor creates the controls and OnInitDialog the side views on them; without a connection
 * neither is made. On screen only the main grid is refreshed, while OnPrint refreshes all four,
 * sets fonts and titles and lets DrawGrids place them on the page. The result mode decides the
 * window name, under which font and place are kept, so a change of mode swaps those settings too.
 */
#include "quorlap/views/resultdlg.h"

#include "keldra/db/currentracerecord.h"
#include "keldra/model/activity.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/format.h"
#include "quorlap/service/generalkalverodialog.h"
#include "quorlap/views/dialogunits.h"
#include "quorlap/views/fastestlapgrid.h"
#include "quorlap/views/gridprintjob.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/laplistgrid.h"
#include "quorlap/views/pageprinting.h"
#include "quorlap/views/pictures.h"
#include "quorlap/views/resultpagegrids.h"

#include <QPainter>
#include <QPrinter>
#include <algorithm>

namespace {
const QString kNameBase = QStringLiteral("Result_Dlg");

// Turns an invalid heat into no heat, so one null test covers both cases.
Activity* Valid(Activity* activity) {
    return activity && activity->IsValid() ? activity : nullptr;
}
} // namespace

// The main control goes to the base class; the three side controls are made here and hidden, as
// they serve printing. Without db no control is created and the side pointers stay null.
ResultDlg::ResultDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, const QString& modeWithoutHeat)
    : CreateGridDlg(mainWindow, db, db ? new CKalveroPrintGridCtrl(nullptr) : nullptr, true, kTemplateId),
      m_ModeWithoutHeat(modeWithoutHeat) {
    // Inside a constructor ModeOf resolves to this class's version. It reads m_ModeWithoutHeat,
    // which the initialiser list has already set.
    sClassName = WindowNameFor(ModeOf(GetActivityToBeUsed()));
    if (!db)
        return;
    m_pLapListGridCtrl = new CKalveroPrintGridCtrl(this);
    m_pLapListGridCtrl->SetDlgCtrlID(kLapListGridId);
    m_pTodayGridCtrl = new CKalveroPrintGridCtrl(this);
    m_pTodayGridCtrl->SetDlgCtrlID(kTodayGridId);
    m_pMonthGridCtrl = new CKalveroPrintGridCtrl(this);
    m_pMonthGridCtrl->SetDlgCtrlID(kMonthGridId);
    for (CKalveroGridCtrl* side : {m_pLapListGridCtrl, m_pTodayGridCtrl, m_pMonthGridCtrl})
        side->hide();
}

ResultDlg::~ResultDlg() {
    KELDRA_LOG(QStringLiteral("ResultDlg::~ResultDlg"), DebugLevel::Program);
    DestroyWindow();
    // Views go before the controls they were given, so no view outlives its control. Deleting the
    // controls here also takes them off this window's child list, so Qt does not delete them a
    // second time. Pointers that were never set are null, which delete accepts.
    delete m_pLapListGrid;
    delete m_pTodayGrid;
    delete m_pMonthGrid;
    delete m_pLapListGridCtrl;
    delete m_pTodayGridCtrl;
    delete m_pMonthGridCtrl;
}

QString ResultDlg::WindowNameFor(const QString& mode) {
    return kNameBase + mode;
}

QString ResultDlg::ModeOf(const Activity* activity) const {
    return activity ? activity->GetWhoToCalculateResult() : m_ModeWithoutHeat;
}

QString ResultDlg::GetTitle() const {
    return CMiString::GetLangString(kTitle);
}

void ResultDlg::GetDefaultRect(QRect* rect) {
    *rect = DialogTemplateRect(343, 193);
}

// "BestLap" over 3 laps adds text 433 with the 3 filled in, while a count of 0 or 1 adds text 135.
// A mode not listed here adds nothing, not even the space.
QString ResultDlg::MainPrintTitle(const QString& title, const Activity* heat) {
    if (!heat)
        return title;
    const QString mode = heat->GetWhoToCalculateResult();
    QString words;
    if (mode == QLatin1String("NumberOfLaps")) {
        words = CMiString::GetLangString(360);
    } else if (mode == QLatin1String("DiffTime")) {
        words = CMiString::GetLangString(383);
    } else if (mode == QLatin1String("BestLap")) {
        const int laps = heat->GetBestLapNrLap();
        words = laps < 2 ? CMiString::GetLangString(135)
                         : CheckedFormat(CMiString::GetLangString(433), {QString::number(laps)});
    }
    return words.isEmpty() ? title : title + QLatin1Char(' ') + words;
}

bool ResultDlg::OnInitDialog() {
    CreateGridDlg::OnInitDialog();
    SetWindowPicture(this, kIcon);
    if (m_pGridCtrl)
        m_pGridCtrl->SetDlgCtrlID(kMainGridId);
    if (GetHeaderGridCtrl())
        GetHeaderGridCtrl()->hide();
    if (m_pDB) {
        m_pLapListGrid = new LapListGrid(m_pMainWindow, m_pDB, m_pLapListGridCtrl, kLapListPerBand);
        m_pTodayGrid = new FastestLapGrid(m_pMainWindow, m_pDB, m_pTodayGridCtrl, CCurrentRaceRecord::Today);
        m_pMonthGrid =
            new FastestLapGrid(m_pMainWindow, m_pDB, m_pMonthGridCtrl, CCurrentRaceRecord::ThisMonth);
        const std::pair<CKalveroGrid*, const char*> sides[] = {{m_pLapListGrid, "LapListDlgResultSetting"},
                                                               {m_pTodayGrid, "FastestDayResultSetting"},
                                                               {m_pMonthGrid, "FastestMonthResultSetting"}};
        // Each side view gets its own fixed settings section, whatever the result mode, and
        // receives the window font before InitGrid runs. Giving it a heat is left to
        // ReFreshAllGrids.
        for (const auto& [view, section] : sides) {
            if (m_pFont)
                view->GetGridCtrl()->setFont(*m_pFont);
            view->InitGrid(QString::fromLatin1(section));
            view->ShowWindow(false);
        }
    }
    ReFreshGrid();
    return true;
}

void ResultDlg::PlaceGrids(int cx, int cy) {
    if (!m_pGridCtrl || layout())
        return;
    // The control reaches 4 pixels past every edge: an area of 400 by 300 gives a control of 408
    // by 308 at -4, -4. A window with a Qt layout has returned above, since the layout places the
    // grid.
    m_pGridCtrl->setGeometry(-4, -4, cx + 8, cy + 8);
    if (m_pGrid)
        m_pGrid->AutoSizeColumns(0);
    m_pGridCtrl->Refresh();
    update();
}

// Moves the window to another settings section, for example from "Result_DlgBestLap" to
// "Result_DlgDiffTime". The order matters: save under the old name, change sClassName, then load
// under the new one; saving after the change would put the old place into the new mode's section.
// With first set, only the name changes.
void ResultDlg::OnResultModeChange(const QString& mode, bool first) {
    const QString name = WindowNameFor(mode);
    if (name == sClassName)
        return;
    // The old mode keeps its place; the new one comes up where it was last.
    if (!first && !IsSettingsLocked())
        Modeless::SaveWindowSettings();
    sClassName = name;
    if (!first) {
        LoadFontAndPlace();
        ApplyWindowFont();
    }
}

void ResultDlg::ReFreshGrid() {
    CreateGridDlg::ReFreshGrid();
    CaptionWithActivity();
}

// The side views are given the heat only here, so between prints they can still hold an earlier
// one. Each gets the activity before its ReFresh, so that its rows belong to the current heat.
void ResultDlg::ReFreshAllGrids() {
    ReFreshActivity();
    ReFreshGrid();
    if (!m_pDB || !m_pLapListGrid || !m_pTodayGrid || !m_pMonthGrid)
        return;
    Activity* heat = Valid(GetActivityToBeUsed());
    for (CKalveroGrid* side : SideViews()) {
        side->ReFreshActivity(heat);
        side->ReFresh();
    }
}

// The side views are null until OnInitDialog has run, hence the test of each pointer.
void ResultDlg::OnModelDropped() {
    CreateGridDlg::OnModelDropped();
    for (CKalveroGrid* side : SideViews())
        if (side)
            side->Clear();
}

// InOwnLoop turns away a second print while one is still running.
void ResultDlg::OnPrint() {
    if (!m_pGrid || !m_pGridCtrl || !m_pLapListGrid || InOwnLoop())
        return;
    CGridCtrl::Guarded("ResultDlg::OnPrint", [&] {
        // Locals are destroyed in reverse order when the lambda ends, so this guard outlives the
        // four font guards below.
        PrintGuard closed(m_AllowCancel, nullptr, nullptr, nullptr);
        // Done before the heat is read, since refreshing can change the activity the window uses.
        ReFreshAllGrids();
        Activity* heat = Valid(GetActivityToBeUsed());
        const QFont* printerFont = m_pMainWindow ? m_pMainWindow->GetPrinterFont() : nullptr;
        // Printing sets only the print font; the screen fonts come back afterwards.
        PrintGuard mainFont(m_AllowCancel, m_pGridCtrl, printerFont, m_pFont.get());
        PrintGuard lapFont(m_AllowCancel, m_pLapListGridCtrl, printerFont, nullptr);
        PrintGuard todayFont(m_AllowCancel, m_pTodayGridCtrl, printerFont, nullptr);
        PrintGuard monthFont(m_AllowCancel, m_pMonthGridCtrl, printerFont, nullptr);
        m_pGridCtrl->SetPrintTitle(MainPrintTitle(GetTitle(), heat), nullptr);
        m_pLapListGridCtrl->SetPrintTitle(CMiString::GetLangString(155), nullptr);
        m_pTodayGridCtrl->SetPrintTitle(CMiString::GetLangString(396), nullptr);
        m_pMonthGridCtrl->SetPrintTitle(CMiString::GetLangString(397), nullptr);

        PagePrinting::Job job(this, m_pMainWindow, m_pDB, m_AllowCancel);
        OwnLoop loop(this);
        // One page is printed. The callback takes the size of the whole device instead of the area
        // it is handed, because DrawGrids works in shares of the full page.
        job.Print(
            GetTitle(), heat, 1,
            [&](QPainter& painter, const QRectF&, int) {
                DrawGrids(painter, painter.device()->width(), painter.device()->height());
            },
            kPageHeaderShare);
    });
}

// The main grid and the lap list go on the left, the fastest-lap grids on the right. The variable
// used holds the page share down to the end of the grid drawn last, so the order of the print
// calls matters: if the main grid ends at 0.40, the lap list starts at 0.42. The result lists the
// grids drawn, with their blocks.
std::vector<ResultDlg::PrintedGrid> ResultDlg::DrawGrids(QPainter& painter, int deviceWidth,
                                                         int deviceHeight) {
    using namespace ResultPageGrids;
    std::vector<PrintedGrid> printed;
    if (!m_pGridCtrl || !m_pLapListGridCtrl || !m_pTodayGridCtrl || !m_pMonthGridCtrl)
        return printed;
    // At least 1, so the division below cannot be by zero.
    const int devW = std::max(deviceWidth, 1);
    const double aspect = double(deviceHeight) / devW;
    const CharBox chars = MeasuringChars();
    double used = 0;
    const auto print = [&](CKalveroGridCtrl* grid, Margins margins, double header, double footer) {
        const Block block = Layout(*grid, margins, chars, header, footer, aspect);
        Draw(painter, devW, deviceHeight, *grid, block);
        printed.push_back({grid, block});
        used = block.UsedShare();
    };
    // 0.11 starts just below the 0.1 that OnPrint passes as the page header share, and 0.06 keeps
    // the foot of the page free. Today's grid has a footer of 0.45 instead, so its rows stop at
    // 0.55 of the height and leave room beneath.
    print(m_pGridCtrl, LeftColumn(GridWidth(*m_pGridCtrl), chars.width), 0.11, 0.06);
    print(m_pLapListGridCtrl, LeftColumn(GridWidth(*m_pLapListGridCtrl), chars.width), used + 0.02, 0.06);
    // A fastest-lap grid with only its fixed row is left off.
    if (m_pTodayGridCtrl->GetRowCount() > 1)
        print(m_pTodayGridCtrl, TodaysFastest(GridWidth(*m_pTodayGridCtrl), chars.width), 0.11, 0.45);
    if (m_pMonthGridCtrl->GetRowCount() > 1)
        print(m_pMonthGridCtrl, MonthsFastest(GridWidth(*m_pMonthGridCtrl), chars.width), used + 0.02, 0.06);
    return printed;
}

std::array<CKalveroGrid*, 3> ResultDlg::SideViews() const {
    return {m_pLapListGrid, m_pTodayGrid, m_pMonthGrid};
}

// Null when the window was made without a connection; the window keeps ownership.
CKalveroGridCtrl* ResultDlg::GetLapListGridCtrl() const {
    return m_pLapListGridCtrl;
}
CKalveroGridCtrl* ResultDlg::GetTodayGridCtrl() const {
    return m_pTodayGridCtrl;
}
CKalveroGridCtrl* ResultDlg::GetMonthGridCtrl() const {
    return m_pMonthGridCtrl;
}
// Null until OnInitDialog has run with a connection.
CKalveroGrid* ResultDlg::GetLapListView() const {
    return m_pLapListGrid;
}
CKalveroGrid* ResultDlg::GetTodayView() const {
    return m_pTodayGrid;
}
CKalveroGrid* ResultDlg::GetMonthView() const {
    return m_pMonthGrid;
}
