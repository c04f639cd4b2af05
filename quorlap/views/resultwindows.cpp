/*
 * Sets up the result and lap list windows on top of ListGridDlg. Each constructor hands the base a
 * window kind and then creates the grid that fills the window. The refresh overrides let the base
 * do its work first and set the caption afterwards, and the lap list also adds a title line to its
 * printed pages.
 */
#include "quorlap/views/resultwindows.h"

#include "keldra/model/activity.h"
#include "keldra/util/cmistring.h"
#include "quorlap/views/laplistgrid.h"
#include "quorlap/views/laptimeresultgrid.h"
#include "quorlap/views/raceresultgrid.h"

#include <QFontMetricsF>

namespace {
constexpr int kLapListCaption = 155;
}

const ListWindowKind QualifyDlg::kKind{"QualifyDlg", true, 199, 216, true, true};
const ListWindowKind RaceResultDlg::kKind{"RaceResultDlg", true, 198, 207, true, true};
const ListWindowKind DiffTimeDlg::kKind{"DiffTimeDlg", true, 386, 368, true, true};
const ListWindowKind LapListDlg::kKind{"LapListDlg", true, 155, 207, true, true};
const ListWindowKind LapListDlgResultSetting::kKind{"LapListDlgResultSetting", false, 155, 207, true, true};

QualifyDlg::QualifyDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
    : ListGridDlg(mainWindow, db, kKind) {
    MakeView<QualifyGrid>(true);
}

void QualifyDlg::ForceRefresh() {
    ListGridDlg::ForceRefresh();
    CaptionWithActivity();
}

RaceResultDlg::RaceResultDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
    : ListGridDlg(mainWindow, db, kKind) {
    MakeView<RaceResultGrid>(true);
}

void RaceResultDlg::ForceRefresh() {
    ListGridDlg::ForceRefresh();
    CaptionWithActivity();
}

DiffTimeDlg::DiffTimeDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
    : ListGridDlg(mainWindow, db, kKind) {
    MakeView<DiffTimeGrid>(true);
}

LapListBaseDlg::LapListBaseDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, const ListWindowKind& kind)
    : ListGridDlg(mainWindow, db, kind) {
    // Names its own control type besides the grid, unlike the other windows here.
    MakeView<LapListGrid, CKalveroPrintGridCtrl>(LapListGrid::kDefaultPerBand);
}

void LapListBaseDlg::ReFreshGrid() {
    ListGridDlg::ReFreshGrid();
    // Without a grid or a current activity the caption stays as the base left it.
    if (const Activity* activity = m_pGrid ? m_pGrid->GetCurrentActivity() : nullptr)
        setWindowTitle(CMiString::GetLangString(kLapListCaption) + " " +
                       QString::fromStdString(activity->name));
}

void LapListBaseDlg::ForceRefresh() {
    ListGridDlg::ForceRefresh();
    CaptionWithActivity();
}

void LapListBaseDlg::PrintPage(QPainter& painter, const GridPrinting::PageLayout& layout,
                               const GridPrinting::Bands& bands, int page) {
    // The base draws first, and the print title is then added on top. Without a grid control only
    // the base's part is printed.
    ListGridDlg::PrintPage(painter, layout, bands, page);
    if (!m_pGridCtrl)
        return;
    // The line is as high as the print title font, or the control's own font when no title font is
    // set. With a title height of 60 and a line of 15 the title occupies 45 to 60.
    const double line = QFontMetricsF(m_pGridCtrl->GetPrintTitleFont() ? *m_pGridCtrl->GetPrintTitleFont()
                                                                       : m_pGridCtrl->font())
                            .height();
    m_pGridCtrl->DrawPrintHeader(
        painter, QRectF(0, layout.titleHeight - line, layout.paperWidth - 2 * layout.charWidth, line));
}
