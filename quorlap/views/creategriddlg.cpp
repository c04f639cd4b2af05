/*
 * Holds three result views over one shared grid control and shows the one that fits the heat's
 * result mode, below a separate header grid. ShowActivity selects the view, refreshes it and then
 * lets derived windows react through OnActivityShown. A change of mode saves the old view's layout
 * before the new view is initialised. The two grids are positioned by PlaceGrids, which works only
 * once the dialog's layout has been deleted.
 */
#include "quorlap/views/creategriddlg.h"

#include "keldra/db/currentracerecord.h"
#include "keldra/model/activity.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/debuglog.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/laptimeresultgrid.h"
#include "quorlap/views/raceresultgrid.h"

#include <QLayout>
#include <QResizeEvent>

CreateGridDlg::CreateGridDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, CKalveroGridCtrl* mainGrid,
                             bool viewFlag, unsigned templateId)
    : GridDlg(mainWindow, db, templateId), m_LapsCaption(CMiString::GetLangString(146)),
      m_TimeCaption(CMiString::GetLangString(127)) {
    // The dialog owns mainGrid from here on, even without a database: it is then deleted and no
    // grids or views are made, which is why later methods test these pointers.
    if (!db) {
        delete mainGrid;
        return;
    }
    m_pGridCtrl = mainGrid ? mainGrid : new CKalveroGridCtrl(this);
    if (m_pGridCtrl->parent() != this)
        m_pGridCtrl->setParent(this);
    m_pHeaderGridCtrl = new CKalveroGridCtrl(this);
    m_pHeaderGridCtrl->SetDlgCtrlID(kHeaderControlId);
    m_pQualifyGrid = new QualifyGrid(mainWindow, db, m_pGridCtrl, viewFlag);
    m_pRaceResultGrid = new RaceResultGrid(mainWindow, db, m_pGridCtrl, viewFlag);
    m_pDiffTimeGrid = new DiffTimeGrid(mainWindow, db, m_pGridCtrl, viewFlag);
    m_pGrid = m_pQualifyGrid;
}

CreateGridDlg::~CreateGridDlg() {
    KELDRA_LOG(QStringLiteral("CreateGridDlg::~CreateGridDlg"), DebugLevel::Program);
    // The current view saves its layout while every view still stands.
    DestroyWindow();
    // Cleared before the views go, so it never points at a deleted one. The views are deleted by
    // hand, whereas the grid controls are child widgets that Qt removes with the dialog.
    m_pGrid = nullptr;
    delete m_pQualifyGrid;
    delete m_pRaceResultGrid;
    delete m_pDiffTimeGrid;
    m_pQualifyGrid = m_pRaceResultGrid = m_pDiffTimeGrid = nullptr;
}

QString CreateGridDlg::ResultModeOf(const Activity* activity) {
    return activity ? activity->GetWhoToCalculateResult() : QStringLiteral("BestLap");
}

bool CreateGridDlg::OnInitDialog() {
    // The view of the heat shown first is the one initialised, under the heat's name.
    if (m_pGrid)
        SelectViewForActivity(GetActivityToBeUsed());
    GridDlg::OnInitDialog();
    // The grids are placed by hand.
    delete layout();
    if (m_pGridCtrl)
        m_pGridCtrl->SetListMode(false);
    // PlaceGrids does nothing while a layout exists, so this call has to follow the deletion
    // above.
    PlaceGrids(width(), height());
    return true;
}

CKalveroGrid* CreateGridDlg::ViewForMode(const QString& mode) const {
    if (mode == QLatin1String("DiffTime"))
        return m_pDiffTimeGrid;
    if (mode == QLatin1String("NumberOfLaps"))
        return m_pRaceResultGrid;
    // "BestLap" and any mode not named above end here, so a heat with an unknown mode still gets a
    // view.
    return m_pQualifyGrid;
}

void CreateGridDlg::SelectViewForActivity(const Activity* activity) {
    if (!m_pGrid)
        return;
    const QString mode = ModeOf(activity);
    // Heats that share a mode keep the view as it is, with no saving and no new initialisation.
    if (m_ModeShown && *m_ModeShown == mode)
        return;
    const bool first = !m_ModeShown;
    // The old view keeps its layout under the name it was shown with.
    if (!first && !IsSettingsLocked())
        m_pGrid->SaveSettings(GetWindowName());
    // The hook runs after the save but before the switch, so an override still finds the old view
    // in m_pGrid. The window name is asked for again afterwards, when the new view is initialised.
    OnResultModeChange(mode, first);
    m_pGrid = ViewForMode(mode);
    m_ModeShown = mode;
    // While the window is set up its own initialisation does this.
    if (!first)
        m_pGrid->InitGrid(GetWindowName(), kViewInitFlag);
}

void CreateGridDlg::ShowActivity(Activity* activity) {
    if (!activity) {
        // Without a heat the current view and mode stay, and OnActivityShown is not called.
        m_pGrid->ReFreshActivity(nullptr);
        return;
    }
    SelectViewForActivity(activity);
    m_pGrid->ReFreshActivity(activity);
    OnActivityShown(*activity);
}

void CreateGridDlg::OnModelDropped() {
    // The hidden views are cleared as well, so that none keeps contents from the dropped model
    // until it is next selected.
    for (CKalveroGrid* view : {m_pQualifyGrid, m_pRaceResultGrid, m_pDiffTimeGrid})
        if (view)
            view->Clear();
}

void CreateGridDlg::SaveWindowSettings() {
    GridDlg::SaveWindowSettings();
    // A window opened again under this name counts its first poll as a change.
    CCurrentRaceRecord::DeleteNameTypeRefresh(GetWindowName(), QStringLiteral("U_ACTIVITY"));
}

void CreateGridDlg::moveEvent(QMoveEvent* event) {
    // A move can arrive while the grids do not exist, as in a dialog built without a database; it
    // then bypasses GridDlg's handling.
    if (m_pGridCtrl && m_pHeaderGridCtrl)
        GridDlg::moveEvent(event);
    else
        QDialog::moveEvent(event);
}

void CreateGridDlg::resizeEvent(QResizeEvent* event) {
    GridDlg::resizeEvent(event);
    CGridCtrl::Guarded("CreateGridDlg::OnSize",
                       [&] { PlaceGrids(event->size().width(), event->size().height()); });
}

void CreateGridDlg::PlaceGrids(int cx, int cy) {
    if (!m_pGridCtrl || !m_pHeaderGridCtrl || layout())
        return;
    // The header takes an eleventh of the height. In a window 440 high h is 40: the list starts at
    // y 40 and is 408 high, ending 8 pixels below the window, and both grids reach 4 pixels past
    // the left and right sides, which keeps their outer edges out of sight.
    const int h = cy / 11;
    m_pGridCtrl->setGeometry(-4, h, cx + 8, cy - h + 8);
    if (m_pGrid)
        m_pGrid->AutoSizeColumns(0);
    m_pGridCtrl->Refresh();
    // The single header cell is built on the first placement, or again if the grid has lost its
    // row or column; otherwise only its size changes.
    if (m_pHeaderGridCtrl->GetRowCount() == 0 || m_pHeaderGridCtrl->GetColumnCount() == 0) {
        if (m_pFont)
            m_pHeaderGridCtrl->setFont(*m_pFont);
        m_pHeaderGridCtrl->SetColumnCount(1);
        m_pHeaderGridCtrl->SetRowCount(1);
    }
    // The cell follows the window's size, and a header text fitted to the old size is measured
    // again the next time it is shown.
    m_pHeaderGridCtrl->SetColumnWidth(0, cx);
    m_pHeaderGridCtrl->SetRowHeight(0, h);
    m_pHeaderGridCtrl->setGeometry(-4, -4, cx + 8, h + 4);
    m_pHeaderGridCtrl->Refresh();
    update();
}
