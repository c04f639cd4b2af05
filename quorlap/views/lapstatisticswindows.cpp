/*
 * Puts off closing or deleting a lap statistics window while its rows are being counted.
 * ReFreshGrid holds m_Counting during the base refresh; reject and event see the flag, note the
 * wish and ask the grid to cancel, and ReFreshGrid carries the wish out once the count has
 * returned. The two concrete windows add their own grid, and the user one hides its time pickers.
 */
#include "quorlap/views/lapstatisticswindows.h"

#include "quorlap/views/lapstatisticgrids.h"

#include <QEvent>
#include <QPointer>

const ListWindowKind UserStatisticGridDlg::kKind{"UserStatisticDlg", false, 464, 216, false, false};
const ListWindowKind CarStatisticGridDlg::kKind{"CarStatisticDlg", false, 465, 216, false, false};

LapStatisticDlg::LapStatisticDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db,
                                 const ListWindowKind& kind)
    : DateRangeGridDlg(mainWindow, db, kind) {}

LapStatisticGrid* LapStatisticDlg::GetStatisticGrid() const {
    // Null when MakeView made no view, as happens without a database connection.
    return dynamic_cast<LapStatisticGrid*>(m_pGrid);
}

void LapStatisticDlg::ReFreshGrid() {
    if (m_Counting)
        return;
    // Events run between the rows, so the window can be destroyed during the refresh; after that
    // not even m_Counting may be touched.
    QPointer<LapStatisticDlg> self(this);
    m_Counting = true;
    DateRangeGridDlg::ReFreshGrid();
    if (!self)
        return;
    m_Counting = false;
    if (m_CloseWanted) {
        m_CloseWanted = false;
        DateRangeGridDlg::reject();
    }
    if (m_DeleteWanted) {
        m_DeleteWanted = false;
        deleteLater();
    }
}

bool LapStatisticDlg::event(QEvent* event) {
    // Returning true swallows this deletion event; ReFreshGrid posts a new one with deleteLater()
    // after the count.
    if (event->type() == QEvent::DeferredDelete && m_Counting) {
        m_DeleteWanted = true;
        if (LapStatisticGrid* grid = GetStatisticGrid())
            grid->RequestCancel();
        return true;
    }
    return DateRangeGridDlg::event(event);
}

void LapStatisticDlg::reject() {
    if (!m_Counting) {
        DateRangeGridDlg::reject();
        return;
    }
    m_CloseWanted = true;
    if (LapStatisticGrid* grid = GetStatisticGrid())
        grid->RequestCancel();
}

UserStatisticGridDlg::UserStatisticGridDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
    : LapStatisticDlg(mainWindow, db, kKind) {
    MakeView<UserStatisticGrid>(&m_FromDate, &m_ToDate);
}

bool UserStatisticGridDlg::OnInitDialog() {
    const bool ok = LapStatisticDlg::OnInitDialog();
    for (const int id : {FromTime, ToTime})
        if (QWidget* picker = findChild<QWidget*>(QString::number(id)))
            picker->hide();
    return ok;
}

CarStatisticGridDlg::CarStatisticGridDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
    : LapStatisticDlg(mainWindow, db, kKind) {
    MakeView<CarStatisticGrid>(&m_FromDate, &m_ToDate);
}
