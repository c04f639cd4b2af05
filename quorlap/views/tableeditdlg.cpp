/*
 * Edits a database table in a grid with a row of buttons above it. Button clicks and grid
 * notifications are passed on to the TableGrid, which does the inserting, updating and deleting;
 * afterwards EnableButtons sets the buttons from the number of marked rows. The dialog also works
 * without a TableGrid: the actions then do nothing and no row counts as marked.
 */
#include "quorlap/views/tableeditdlg.h"

#include "keldra/db/kalverodb.h"
#include "keldra/grid/gridctrl.h"
#include "keldra/util/cmistring.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/pictures.h"
#include "quorlap/views/tablegrid.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TableEditDlg::TableEditDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
    : GridDlg(mainWindow, db, 241) {}

// Both pointers must name the same grid: m_pTableGrid is used for the table actions here, m_pGrid
// is the one GridDlg knows.
void TableEditDlg::SetTableGrid(TableGrid* grid) {
    m_pTableGrid = grid;
    m_pGrid = grid;
}

bool TableEditDlg::OnInitDialog() {
    auto* bar = new QWidget(this);
    bar->setFixedHeight(kButtonRowHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 4, 4, 4);
    auto make = [&](int id, int caption) {
        auto* b = new QPushButton(CMiString::GetLangString(caption), bar);
        // The object name is the button id as text, so a button can be found by its number.
        b->setObjectName(QString::number(id));
        row->addWidget(b);
        return b;
    };
    m_Save = make(kSaveId, 208);
    m_New = make(kNewId, 113);
    m_Delete = make(kDeleteId, 112);
    m_Change = make(kChangeId, 114);
    row->addStretch();
    connect(m_Save, &QPushButton::clicked, this,
            [this] { CGridCtrl::Guarded("TableEditDlg::OnSave", [&] { OnSave(); }); });
    connect(m_New, &QPushButton::clicked, this,
            [this] { CGridCtrl::Guarded("TableEditDlg::OnNew", [&] { OnNew(); }); });
    connect(m_Delete, &QPushButton::clicked, this,
            [this] { CGridCtrl::Guarded("TableEditDlg::OnDelete", [&] { OnDelete(); }); });
    connect(m_Change, &QPushButton::clicked, this,
            [this] { CGridCtrl::Guarded("TableEditDlg::OnChange", [&] { OnChange(); }); });
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(bar);
    if (m_pGridCtrl) {
        box->addWidget(m_pGridCtrl);
        m_pGridCtrl->SetOwner(this);
    }
    GridDlg::OnInitDialog();
    SetWindowPicture(this, kIcon);
    // Comes after GridDlg::OnInitDialog, so that a timer started there is stopped as well.
    if (!bKeepRefreshTimer())
        const_cast<QTimer&>(RefreshTimer()).stop();
    // EnableButtons also asks bCanChange, so the hidden button is not enabled again later.
    if (!bCanChange()) {
        m_Change->setEnabled(false);
        m_Change->hide();
    }
    EnableButtons();
    return true;
}

QPushButton* TableEditDlg::GetButton(int id) const {
    switch (id) {
    case kSaveId:
        return m_Save;
    case kNewId:
        return m_New;
    case kDeleteId:
        return m_Delete;
    case kChangeId:
        return m_Change;
    default:
        return nullptr;
    }
}

// Deleting needs race admin rights, on top of the marked row that EnableButtons asks for.
bool TableEditDlg::bCanDelete() const {
    return m_pTableGrid && m_pDB && m_pDB->bUserIsRaceAdmin();
}

void TableEditDlg::EnableButtons() {
    // The four buttons are made together in OnInitDialog, so m_Save stands for them all; a refresh
    // before that has nothing to set.
    if (!m_Save)
        return;
    const int marked = m_pTableGrid ? m_pTableGrid->CountMarkedRows() : 0;
    // One marked row allows saving, changing and, with the rights, deleting; two or more rule out
    // changing. New is not touched and stays available.
    if (marked > 0) {
        m_Save->setEnabled(true);
        m_Delete->setEnabled(bCanDelete());
        m_Change->setEnabled(bCanChange() && marked == 1);
    } else {
        m_Change->setEnabled(false);
        m_Save->setEnabled(false);
        m_Delete->setEnabled(false);
        // A disabled button cannot keep the keyboard focus, so the dialog takes it.
        setFocus();
    }
}

void TableEditDlg::ReFreshGrid() {
    GridDlg::ReFreshGrid();
    // Refilling can change which rows are marked, so the buttons are set after it.
    EnableButtons();
}

void TableEditDlg::OnNew() {
    if (m_pTableGrid)
        m_pTableGrid->Insert();
    EnableButtons();
}

void TableEditDlg::OnSave() {
    if (m_pTableGrid)
        m_pTableGrid->Update();
    EnableButtons();
}

void TableEditDlg::OnDelete() {
    if (m_pTableGrid)
        m_pTableGrid->Delete();
    EnableButtons();
}

void TableEditDlg::OnEndEdit(int row, int col) {
    if (m_pTableGrid)
        m_pTableGrid->OnEndEdit(row, col);
    EnableButtons();
}

void TableEditDlg::OnBeginEdit(int row, int col) {
    if (m_pTableGrid)
        m_pTableGrid->OnBeginEdit(row, col);
    EnableButtons();
}

LRESULT TableEditDlg::OnGridNotify(unsigned controlId, NMHDR* header) {
    if (controlId != kGridControlId || !header)
        return 0;
    // The cast relies on the control id checked above: what the grid sends is taken as an
    // NM_GRIDVIEW, and its cell is read only for the three codes below.
    const auto* cell = static_cast<NM_GRIDVIEW*>(header);
    CGridCtrl::Guarded("TableEditDlg::OnGridNotify", [&] {
        switch (header->code) {
        case GridNotify::NM_CLICK:
            if (m_pTableGrid)
                m_pTableGrid->OnClickCell(cell->iRow, cell->iColumn);
            // A click has to set the buttons here; the two edit handlers do it themselves.
            EnableButtons();
            break;
        case GridNotify::LVN_BEGINLABELEDITA:
            OnBeginEdit(cell->iRow, cell->iColumn);
            break;
        case GridNotify::LVN_ENDLABELEDITA:
            OnEndEdit(cell->iRow, cell->iColumn);
            break;
        default:
            break;
        }
    });
    return 0;
}
