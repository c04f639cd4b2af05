/*
 * Shows one heat's start list on screen and on paper through the same StartListDrawing steps: rows
 * are taken from the heat, laid out for a given size, then drawn. The window puts the whole list
 * on one page of its own size, while printing cuts it into pages of kRowsPerPage. Nothing is kept
 * between paints, so a refresh is no more than a repaint.
 */
#include "quorlap/views/startlistracingdlg.h"

#include "keldra/grid/gridctrl.h"
#include "keldra/model/activity.h"
#include "keldra/util/cmistring.h"
#include "quorlap/service/generalkalverodialog.h"
#include "quorlap/service/windowname.h"
#include "quorlap/views/dialogunits.h"
#include "quorlap/views/pageprinting.h"
#include "quorlap/views/pictures.h"
#include "quorlap/views/startgriddrawing.h"

#include <QPainter>

StartListRacingDlg::StartListRacingDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
    : Modeless(kTemplateId, mainWindow, mainWindow), m_pDB(db) {
    sClassName = LowestFreeWindowName(QStringLiteral("StartListRacingDlg"), mainWindow);
}

QString StartListRacingDlg::GetTitle() const {
    return CMiString::GetLangString(649);
}

void StartListRacingDlg::GetDefaultRect(QRect* rect) {
    *rect = DialogTemplateRect(196, 102);
}

bool StartListRacingDlg::OnInitDialog() {
    Modeless::OnInitDialog();
    setWindowTitle(GetTitle());
    SetWindowPicture(this, kIcon);
    return true;
}

void StartListRacingDlg::ForceRefresh() {
    update();
}

void StartListRacingDlg::paintEvent(QPaintEvent* event) {
    Modeless::paintEvent(event);
    CGridCtrl::Guarded("StartListRacingDlg::paintEvent", [&] {
        if (!m_AllowCancel)
            return;
        const Activity* heat = GetActivityToBeUsed();
        if (!heat)
            return;
        const std::vector<QStringList> rows = StartListDrawing::RowsOf(*heat);
        const auto page =
            StartListDrawing::LayoutPage(rows, 0, int(rows.size()), width(), height(), 0.05, 0.98);
        QPainter painter(this);
        StartListDrawing::DrawPage(painter, page, QRectF(rect()));
        // Counts finished drawings; a paint that returned early above is not counted.
        ++m_Paints;
    });
}

void StartListRacingDlg::resizeEvent(QResizeEvent* event) {
    Modeless::resizeEvent(event);
    ForceRefresh();
}

void StartListRacingDlg::OnPrint() {
    // A print asked for while a loop of this window is running is dropped.
    if (InOwnLoop())
        return;
    CGridCtrl::Guarded("StartListRacingDlg::OnPrint", [&] {
        const Activity* heat = GetActivityToBeUsed();
        if (!heat)
            return;
        const std::vector<QStringList> rows = StartListDrawing::RowsOf(*heat);
        const int perPage = StartListDrawing::kRowsPerPage;
        // Rounds up, with at least one page: at 20 rows a page, 41 rows give (41 + 19) / 20 = 3,
        // and an empty list still gives 1.
        const int pages = std::max((int(rows.size()) + perPage - 1) / perPage, 1);
        PagePrinting::Job job(this, m_pMainWindow, m_pDB, m_AllowCancel);
        OwnLoop loop(this);
        job.Print(GetTitle(), heat, pages, [&](QPainter& painter, const QRectF& area, int page) {
            const auto layout = StartListDrawing::LayoutPage(rows, page * perPage, perPage, area.width(),
                                                             area.height(), 0.02, 0.77);
            painter.save();
            // DrawPage gets a rectangle that starts at 0,0, so the painter is moved to the area
            // instead. Without save and restore the shift would add up from page to page.
            painter.translate(area.topLeft());
            StartListDrawing::DrawPage(painter, layout, QRectF(QPointF(0, 0), area.size()));
            painter.restore();
        });
        // update only queues the paint, so it is handled after job and loop have gone out of
        // scope.
        update();
    });
}
