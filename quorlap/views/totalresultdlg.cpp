/*
 * Shows the overall standing in a list window and prints it page by page. The window caption and
 * the printed heading both come from TitleFor. OnPrint collects the rows once, and TotalResultPage
 * then lays out one slice of them for each page.
 */
#include "quorlap/views/totalresultdlg.h"

#include "keldra/grid/gridctrl.h"
#include "keldra/model/activity.h"
#include "keldra/util/cmistring.h"
#include "quorlap/views/pageprinting.h"
#include "quorlap/views/startgriddrawing.h"
#include "quorlap/views/totalresultgrid.h"

#include <QPainter>

namespace {
constexpr double kTopShare = 0.02;
constexpr double kHeightShare = 0.77;

// Headings and fractions pair up by index, and the rows of TotalResultRows bring their cells in
// the same order. A column moved here must move there too.
StartListDrawing::TableSpec PageSpec(const QString& title) {
    const auto text = [](int id) { return CMiString::GetLangString(id); };
    return {title,
            {text(561), text(201), text(279), text(247), text(603), text(604), text(262)},
            {0.0, 0.066, 0.121, 0.374, 0.429, 0.484, 0.671}};
}

} // namespace

StartListDrawing::Page TotalResultPage(const QString& title, const std::vector<QStringList>& rows, int page,
                                       const QSizeF& size) {
    const int perPage = StartListDrawing::kRowsPerPage;
    // The table takes 0.98 * 0.77 = 0.7546 of the height, so 754.6 of an area 1000 high.
    const double used = (1 - kTopShare) * kHeightShare * size.height();
    return StartListDrawing::LayoutTable(PageSpec(title), rows, page * perPage, perPage, size.width(),
                                         size.height(), kTopShare, kHeightShare, used);
}

const ListWindowKind TotalResultDlg::kKind{"TotalResultDlg", true, 152, 207, true, true};

TotalResultDlg::TotalResultDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
    : ListGridDlg(mainWindow, db, kKind) {
    MakeView<TotalResultGrid>();
}

QString TotalResultDlg::TitleFor(const Activity* activity) {
    const Activity* top = activity ? activity->GetParent(Activity::ParentTop) : nullptr;
    // Without an activity, or without a top one above it, nothing counts as locked and text 658
    // stays in the title.
    const bool locked = top && top->GetStatus() == QLatin1String("Locked");
    return (locked ? QString() : CMiString::GetLangString(658)) + CMiString::GetLangString(152);
}

QString TotalResultDlg::GetTitle() const {
    return TitleFor(m_pGrid ? m_pGrid->GetCurrentActivity() : nullptr);
}

bool TotalResultDlg::OnInitDialog() {
    // The base class goes first because GetTitle reads the current activity from the grid.
    ListGridDlg::OnInitDialog();
    // The first fill decides the title.
    setWindowTitle(GetTitle());
    return true;
}

void TotalResultDlg::ForceRefresh() {
    ListGridDlg::ForceRefresh();
    CaptionWithActivity();
}

void TotalResultDlg::OnPrint() {
    // A print command that arrives while the window runs a loop of its own is dropped.
    if (InOwnLoop())
        return;
    CGridCtrl::Guarded("TotalResultDlg::OnPrint", [&] {
        Activity* activity = GetActivityToBeUsed();
        if (!activity)
            return;
        const QString title = TitleFor(activity);
        const std::vector<QStringList> rows = TotalResultRows(*activity);
        const int perPage = StartListDrawing::kRowsPerPage;
        // Rounds up: if a page held 40 rows, 41 rows would give (41 + 39) / 40 = 2 pages. An empty
        // standing still prints one page.
        const int pages = std::max((int(rows.size()) + perPage - 1) / perPage, 1);
        PagePrinting::Job job(this, m_pMainWindow, m_pDB, m_AllowCancel);
        OwnLoop loop(this);
        job.Print(title, activity, pages, [&](QPainter& painter, const QRectF& area, int page) {
            const auto layout = TotalResultPage(title, rows, page, area.size());
            // The layout starts at 0,0, so the painter is moved to the area's corner. Restoring it
            // keeps the shift from adding up over the pages.
            painter.save();
            painter.translate(area.topLeft());
            StartListDrawing::DrawPage(painter, layout, QRectF(QPointF(0, 0), area.size()));
            painter.restore();
        });
    });
}
