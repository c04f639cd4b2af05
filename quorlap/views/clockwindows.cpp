/*
 * Provides two borderless windows that show the main window's current heat, one for laps and one
 * for time left. The shared base sets font, place and heat; each derived constructor adds its own
 * grid view.
 */
#include "quorlap/views/clockwindows.h"

#include "quorlap/service/generalkalverodialog.h"
#include "quorlap/views/clockgrids.h"

ClockWindow::ClockWindow(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, const ListWindowKind& kind,
                         const QRect& defaultRect)
    : ListGridDlg(mainWindow, db, kind), m_DefaultRect(defaultRect) {
    m_HaveBorder = false;
}

void ClockWindow::SetDefaultFont(LOGFONT* font) {
    // The base fills in the font first, and only its height is replaced afterwards.
    ListGridDlg::SetDefaultFont(font);
    font->lfHeight = kFontHeight;
}

Activity* ClockWindow::GetActivityToBeUsed() {
    return m_pMainWindow ? m_pMainWindow->pGetCurrentActivity() : nullptr;
}

const ListWindowKind TimeLapLeftDlg::kKind{"TimeLapLeftDlg1", false, 0, ClockWindow::kIcon, true, true};
const ListWindowKind TimeDlg::kKind{"TimeDlg1", false, 0, ClockWindow::kIcon, true, true};

TimeLapLeftDlg::TimeLapLeftDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
    : ClockWindow(mainWindow, db, kKind, QRect(12, 12, 400, 100)) {
    MakeView<TimeLapLeftGrid>();
}

TimeDlg::TimeDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
    : ClockWindow(mainWindow, db, kKind, QRect(12, 112, 400, 100)) {
    MakeView<TimeGrid>();
}
