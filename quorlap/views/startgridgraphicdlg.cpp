/*
 * Shows the start grid window with a hand-placed grid control and prints the grid as boxes. After
 * OnInitDialog has removed the layout, resizeEvent takes over the placing. OnPrint collects the
 * entries once and has each page laid out and drawn inside the print job's callback.
 */
#include "quorlap/views/startgridgraphicdlg.h"

#include "keldra/model/activity.h"
#include "keldra/util/cmistring.h"
#include "quorlap/service/generalkalverodialog.h"
#include "quorlap/views/kalverogrid.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/pageprinting.h"
#include "quorlap/views/startgriddrawing.h"

#include <QLayout>
#include <QPainter>
#include <QResizeEvent>

const ListWindowKind StartGridGraphicDlg::kKind{"StartGridDlg1", false, 458, 372, true, true};

StartGridGraphicDlg::StartGridGraphicDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
    : StartGridDlg(mainWindow, db, kKind) {
    // "StartGridDlg1" followed by the lowest free number of its own.
    const QString base = QString::fromLatin1(kKind.name);
    // The base name already ends in 1, so the first window is StartGridDlg11 and the next
    // StartGridDlg12. Without a main window the first number is taken at once, which also ends the
    // loop.
    for (int n = 1;; ++n) {
        const QString name = base + QString::number(n);
        if (!mainWindow || !mainWindow->bExistThisDialog(name)) {
            sClassName = name;
            break;
        }
    }
}

Activity* StartGridGraphicDlg::GetActivityToBeUsed() {
    Activity* activity = StartGridDlg::GetActivityToBeUsed();
    // A heat with children counts as no heat here, so OnPrint does nothing for it.
    return activity && !activity->HasChild() ? activity : nullptr;
}

bool StartGridGraphicDlg::OnInitDialog() {
    StartGridDlg::OnInitDialog();
    // The grid window is placed by hand, a little past the client area on every side.
    delete layout();
    // A client width of 400 gives a control from -4 to 404.
    if (m_pGridCtrl)
        m_pGridCtrl->setGeometry(-4, -4, width() + 8, height() + 8);
    return true;
}

void StartGridGraphicDlg::resizeEvent(QResizeEvent* event) {
    StartGridDlg::resizeEvent(event);
    CGridCtrl::Guarded("StartGridGraphicDlg::resizeEvent", [&] {
        // While a layout still exists it does the placing, so resizes before OnInitDialog change
        // nothing here.
        if (!m_pGridCtrl || layout())
            return;
        m_pGridCtrl->setGeometry(-4, -4, event->size().width() + 8, event->size().height() + 8);
        if (m_pGrid)
            m_pGrid->AutoSizeColumns(0);
        ReFreshGrid();
        update();
    });
}

void StartGridGraphicDlg::OnPrint() {
    // A print request that arrives while the window runs its own loop is dropped, so jobs do not
    // nest.
    if (InOwnLoop())
        return;
    CGridCtrl::Guarded("StartGridGraphicDlg::OnPrint", [&] {
        Activity* heat = GetActivityToBeUsed();
        if (!heat)
            return;
        // Copied before the job starts, so the page count and all pages come from the same
        // entries.
        const std::vector<StartGridDrawing::Entry> entries = StartGridDrawing::EntriesOf(*heat);
        const bool poleRight = PagePrinting::IntSetting(8, m_pDB) != 0;
        const bool prepared = heat->GetStatus() == QLatin1String("Prepared");
        const QString title = CMiString::GetLangString(642);
        PagePrinting::Job job(this, m_pMainWindow, m_pDB, m_AllowCancel);
        OwnLoop loop(this);
        job.Print(GetTitle(), heat, StartGridDrawing::PageCount(entries),
                  [&](QPainter& painter, const QRectF& area, int page) {
                      const auto layout = StartGridDrawing::LayoutPage(entries, page, area.width(),
                                                                       area.height(), poleRight, prepared);
                      painter.save();
                      // LayoutPage starts at 0, 0, so the painter is moved to the corner of the
                      // print area.
                      painter.translate(area.topLeft());
                      StartGridDrawing::DrawPage(painter, layout, area.height(), title);
                      painter.restore();
                  });
    });
}
