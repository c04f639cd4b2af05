/*
 * Prints a given number of pages whose content the caller draws through a callback. Run chooses
 * the printer, maps every page to a fixed logical width and puts a header and footer around the
 * content; Print passes its outcome on to the main window's reporting.
 */
#include "quorlap/views/pageprinting.h"

#include "keldra/db/kalverodb.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/textexception.h"
#include "quorlap/views/resultpageheader.h"

#include <QPainter>
#include <QPrinter>

namespace PagePrinting {

int IntSetting(unsigned id, CKalveroDB* db) {
    return GetIntValueFromGeneralSettingsOrZero(id, db);
}

Job::Job(QWidget* window, CGeneralKalveroDialog* mainWindow, CKalveroDB* db, bool& allowCancel)
    : m_pWindow(window), m_pMainWindow(mainWindow), m_pDB(db), m_AllowCancel(allowCancel) {}

GridPrintSession::Result Job::Print(const QString& docName, const Activity* heat, int pages,
                                    const DrawContent& draw, double headerShare) {
    return GridPrintSession::Told(Run(docName, heat, pages, draw, headerShare), m_pMainWindow, docName);
}

GridPrintSession::Result Job::Run(const QString& docName, const Activity* heat, int pages,
                                  const DrawContent& draw, double headerShare) {
    // Stays alive until Run returns, so it spans the printer choice as well as all pages.
    PrintGuard guard(m_AllowCancel, nullptr, nullptr, nullptr);
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(docName);
    if (!ChooseJobPrinter(&printer, m_pWindow, IntSetting(12, m_pDB) != 0, HasDefaultPrinter()))
        return GridPrintSession::Result::Cancelled;
    const TrackTexts track = TrackTextsOf(m_pDB);
    QString logo;
    // The logo is optional: if reading it throws, the text stays empty and printing goes on.
    try {
        logo = GetValueFromGeneralSettings(9, m_pDB);
    } catch (const TextException&) {
    }
    GridPrinting::Bands bands = GridPrintSession::MakeBands(m_pMainWindow, docName, heat, track);

    GridPrinting::PageLayout L;
    L.charWidth = GridPrinting::AverageCharWidth(GridPrinting::PixelFont(bands.footerFont), nullptr);
    L.paperWidth = int(kLogicalWidth);
    // Keeps the printer's proportions: 2000 by 3000 device units give a height of 1.5 logical
    // widths. The lower bound of 1 prevents a division by zero.
    L.paperHeight = int(kLogicalWidth * printer.height() / std::max(printer.width(), 1));
    L.footerHeight = int(0.03 * L.paperHeight);
    const double width = L.paperWidth - 2 * L.charWidth;

    QPainter painter;
    if (!painter.begin(&printer))
        return GridPrintSession::Result::Failed;
    for (int page = 0; page < pages; ++page) {
        // Starting the painter already opens the first page, so three pages need two calls.
        if (page > 0 && !printer.newPage()) {
            painter.end();
            return GridPrintSession::Result::Failed;
        }
        // Each page sets its own mapping; without save and restore the mappings would add up.
        painter.save();
        GridPrinting::MapPage(painter, &printer, L);
        const ResultPageHeader head =
            ResultPageHeader::Draw(painter, L.paperWidth, L.paperHeight, headerShare, false, L.charWidth,
                                   heat, track, logo, QString());
        // The content gets what header and footer leave: at height 1550 the footer takes 46, and a
        // header ending at 200 leaves 1304.
        const QRectF area(0, head.bottom, width, L.paperHeight - L.footerHeight - head.bottom);
        if (draw)
            draw(painter, area, page);
        GridPrinting::DrawFooterBand(painter, L, bands, pages);
        painter.restore();
    }
    // A spooler that refuses the finished job fails here.
    return painter.end() ? GridPrintSession::Result::Printed : GridPrintSession::Result::Failed;
}

} // namespace PagePrinting
