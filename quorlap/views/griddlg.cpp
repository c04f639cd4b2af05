/*
 * Keeps a window's grid in step with the database and handles its layout, printing and saving. A
 * one-second timer drives OnTimer, which picks the light refresh, ReFreshActivity, or the full
 * one, ReFreshGrid, by the change stamps; the full one runs the light one first and then refills
 * the rows. m_InRefresh stops refreshes from nesting, and an OwnLoop holds them back while a print
 * or file dialog is running. Subclasses make the grid window and the view, and GridDlg deletes
 * both.
 */
#include "quorlap/views/griddlg.h"

#include "keldra/db/currentracerecord.h"
#include "keldra/db/kalverodb.h"
#include "keldra/model/activity.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/prompter.h"
#include "quorlap/service/generalkalverodialog.h"
#include "quorlap/service/savefilechooser.h"
#include "quorlap/views/gridexport.h"
#include "quorlap/views/gridprintsession.h"
#include "quorlap/views/kalverogrid.h"
#include "quorlap/views/kalverogridctrl.h"

#include <QVBoxLayout>

ChildGridDlg::ChildGridDlg(CGeneralKalveroDialog* mainWindow, QWidget* parent, unsigned templateId)
    : Modeless(templateId, mainWindow, parent) {}

bool ChildGridDlg::OnInitDialog() {
    Modeless::OnInitDialog();
    if (m_pGridCtrl) {
        m_pGridCtrl->SetDlgCtrlID(kGridControlId);
        // A subclass that has already set a layout has to place the grid window itself.
        if (!layout()) {
            auto* box = new QVBoxLayout(this);
            box->setContentsMargins(0, 0, 0, 0);
            box->addWidget(m_pGridCtrl);
        }
    }
    return true;
}

bool ChildGridDlg::Debug() {
    KELDRA_LOG("ChildGridDlg::Debug " + GetWindowName(), DebugLevel::Dump);
    if (m_pGridCtrl)
        m_pGridCtrl->Debug();
    if (m_pGrid)
        m_pGrid->Debug();
    return true;
}

void ChildGridDlg::OnModelDropped() {
    if (m_pGrid)
        m_pGrid->Clear();
}

GridDlg::GridDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, unsigned templateId)
    : ChildGridDlg(mainWindow, mainWindow, templateId), m_pDB(db) {
    connect(&m_RefreshTimer, &QTimer::timeout, this, [this] { OnTimer(kRefreshTimerId); });
}

GridDlg::~GridDlg() {
    // The timer stops first so that no tick meets a half-destroyed window. Virtual calls made from
    // this destructor reach no further than GridDlg's overrides, so a subclass with more to save
    // must do it in its own destructor.
    m_RefreshTimer.stop();
    // The view saves its layout while it still has its grid window.
    DestroyWindow();
    delete m_pGrid;
    m_pGrid = nullptr;
    delete m_pGridCtrl;
    m_pGridCtrl = nullptr;
}

bool GridDlg::OnInitDialog() {
    ChildGridDlg::OnInitDialog();
    m_RefreshTimer.start(kRefreshPeriodMs);
    if (m_pDB && m_pGrid && m_pGridCtrl) {
        if (m_pFont)
            m_pGridCtrl->setFont(*m_pFont);
        m_pGrid->InitGrid(GetWindowName(), GetInitGridFlag());
        // The first fill happens at once instead of waiting for a tick to notice a change.
        ReFreshGrid();
    }
    return true;
}

void GridDlg::OnTimer(int id) {
    CGridCtrl::Guarded("GridDlg::OnTimer", [&] {
        Modeless::OnTimer(id);
        KELDRA_LOG(QStringLiteral("GridDlg::OnTimer %1").arg(id), DebugLevel::Program);
        // The base class has seen the tick by now, whatever its id; from here on only the refresh
        // timer's own tick counts, and not while a refresh is running.
        if (id != kRefreshTimerId || TickMustWait() || m_InRefresh)
            return;
        if (!m_pDB || !m_pDB->IsOpen())
            return;
        bool unchanged = true;
        {
            CCurrentRaceRecord record(m_pDB);
            const QString name = GetWindowName();
            for (const char* type : {"LAP", "U_ACTIVITY", "U_PARTICIPANT"})
                unchanged = record.RefreshItemExist(name, QString::fromLatin1(type)) && unchanged;
        }
        if (unchanged)
            ReFreshActivity();
        else
            ReFreshGrid();
    });
}

void GridDlg::ReFreshActivity() {
    if (!m_pDB || !m_pGrid || m_InRefresh || InOwnLoop())
        return;
    // Set after the early return, so a refused call cannot clear the flag of the refresh that is
    // still running.
    m_InRefresh = true;
    CGridCtrl::Guarded("GridDlg::ReFreshActivity", [&] {
        Activity* activity = GetActivityToBeUsed();
        // An invalid activity is passed on as null, so ShowActivity has to handle just a valid one
        // or none.
        ShowActivity(activity && activity->IsValid() ? activity : nullptr);
    });
    m_InRefresh = false;
}

void GridDlg::ShowActivity(Activity* activity) {
    m_pGrid->ReFreshActivity(activity);
}

void GridDlg::ReFreshGrid() {
    KELDRA_LOG(QStringLiteral("GridDlg::ReFreshGrid"), DebugLevel::Program);
    if (m_InRefresh || InOwnLoop())
        return;
    // Must come before the flag is set below, because ReFreshActivity sets and clears the same
    // flag and would return at once if it were already up.
    ReFreshActivity();
    if (!m_pDB || !m_pGrid)
        return;
    m_InRefresh = true;
    CGridCtrl::Guarded("GridDlg::ReFreshGrid", [&] { m_pGrid->ReFresh(); });
    // Refilled rows are repainted whole, whatever part of them the fill got to.
    m_pGrid->Refresh();
    m_InRefresh = false;
}

void GridDlg::CaptionWithActivity() {
    QString caption = GetTitle();
    const Activity* activity = m_pGrid ? m_pGrid->GetCurrentActivity() : nullptr;
    // The name and company go in with one arg call, so a percent sign and digit inside the name
    // are not taken for the company's place.
    if (activity && activity->IsValid())
        caption += QStringLiteral(" %1 %2 %3")
                       .arg(activity->AutoId)
                       .arg(QString::fromStdString(activity->name), activity->GetCompany());
    setWindowTitle(caption);
}

void GridDlg::ForceRefresh() {
    KELDRA_LOG(QStringLiteral("GridDlg::ForceRefresh"), DebugLevel::Program);
    ReFreshGrid();
}

void GridDlg::SaveWindowSettings() {
    // While the settings are locked, neither the window's settings nor the grid's layout is
    // written. The layout is saved under the same window name that InitGrid is given.
    if (IsSettingsLocked())
        return;
    Modeless::SaveWindowSettings();
    if (m_pGrid)
        m_pGrid->SaveSettings(GetWindowName());
}

void GridDlg::OnDestroy() {
    KELDRA_LOG(QStringLiteral("GridDlg::OnDestroy"), DebugLevel::Program);
    m_RefreshTimer.stop();
    if (m_pGrid)
        m_pGrid->EndEditing();
    Modeless::OnDestroy();
}

void GridDlg::FillPopupMenu(MenuEntries& menu) {
    Modeless::FillPopupMenu(menu);
    if (m_pGrid && m_pGrid->GetColumnRecordCount() > 0)
        m_pGrid->FillPopupMenu(menu);
}

bool GridDlg::OnCommand(int id) {
    // Ids from GridScrollBars to GridRangeEnd, both included, belong to the grid. They count as
    // handled even when the settings are locked or there is no view, so the base class does not
    // get them.
    if (id < WindowCommand::GridScrollBars || id > WindowCommand::GridRangeEnd)
        return Modeless::OnCommand(id);
    if (m_pGrid && !IsSettingsLocked())
        m_pGrid->OnGridCommand(id);
    return true;
}

void GridDlg::ApplyWindowFont() {
    if (!m_pGridCtrl || !m_pFont)
        return;
    m_pGridCtrl->setFont(*m_pFont);
    // Row heights depend on the font, so they are recalculated after it is set.
    m_pGridCtrl->AutoSizeRows();
    if (m_pGrid)
        m_pGrid->Refresh();
}

void GridDlg::PrintPage(QPainter& painter, const GridPrinting::PageLayout& layout,
                        const GridPrinting::Bands& bands, int /*page*/) {
    GridPrinting::DrawTitleBand(painter, layout, bands);
}

void GridDlg::OnPrint() {
    if (!m_pGrid || !m_pGridCtrl || InOwnLoop())
        return;
    CGridCtrl::Guarded("GridDlg::OnPrint", [&] {
        Activity* activity = GetActivityToBeUsed();
        // Has to run before the OwnLoop below exists, since ReFreshGrid does nothing inside one.
        // For the same reason the session is given the view's own ReFresh as its refill call.
        ReFreshGrid();
        GridPrintSession session(this, m_pMainWindow, m_pGridCtrl, m_pFont.get(), m_AllowCancel);
        OwnLoop loop(this);
        session.Run(
            GetTitle(), activity, m_pDB, [this] { m_pGrid->ReFresh(); }, GetPrintHeaderPart() + 0.03,
            GetPrintFooterPart(),
            [this](QPainter& painter, const GridPrinting::PageLayout& layout,
                   const GridPrinting::Bands& bands, int page) { PrintPage(painter, layout, bands, page); });
    });
}

void GridDlg::OnSaveToFile() {
    if (!m_pGrid || InOwnLoop())
        return;
    CGridCtrl::Guarded("GridDlg::OnSaveToFile", [&] {
        const QString title = windowTitle();
        SaveFileRequest request;
        request.defaultSuffix = QStringLiteral("txt");
        request.initialName = title;
        request.filter =
            QStringLiteral("Hemsida(*.html)|*.html|Textfilsformat(*.txt)|*.txt|Excelformat(*.xls)|*.xls||");
        SaveFileAnswer answer;
        {
            // The dialog's own loop must not poll or close the window.
            OwnLoop loop(this);
            answer = ChooseSaveFile(request, this);
        }
        if (!answer.path) {
            // No path and no error means the user cancelled, which ends quietly.
            if (answer.error != 0)
                KMessageBox(QStringLiteral("Save to file failed with error ") + QString::number(answer.error),
                            MessageBox::MB_OK | MessageBox::MB_ICONERROR);
            return;
        }
        const QString* path = &*answer.path;
        // Asked for after the dialog has closed, so the footer describes the activity in use at
        // the time of saving.
        const Activity* activity = GetActivityToBeUsed();
        const QString footer = GridExport::Footer(TrackTextsOf(m_pDB).organiserLine, activity);
        GridExport::SaveByPath(*m_pGrid, *path, title, footer);
    });
}
