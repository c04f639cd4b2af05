/*
 * Runs one print command of a grid window from settings to finished job. Run calls Print and hands
 * its result to Told, which reports a failure. Print puts the grid in the printer font under a
 * PrintGuard, picks the printer, lays out the pages and, when the rows per page differ from the
 * setting, refills the grid and lays it out again before drawing. The font must be set before the
 * layout and the printer chosen before it, since both decide the page measures.
 */
#include "quorlap/views/gridprintsession.h"

#include "keldra/db/dbexception.h"
#include "keldra/db/kalverodb.h"
#include "keldra/grid/gridprint.h"
#include "keldra/model/activity.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/textexception.h"
#include "quorlap/service/generalkalverodialog.h"
#include "quorlap/views/kalverogridctrl.h"

#include <QPrinter>
#include <QPrinterInfo>

namespace {
constexpr unsigned kRowsPerPageSetting = 6;
constexpr unsigned kAlwaysAskPrinterSetting = 12;
} // namespace

// A database fault costs only the track name and the organiser's line: it is logged and the job
// goes on with empty texts.
TrackTexts TrackTextsOf(CKalveroDB* db) {
    if (!db || !db->IsOpen())
        return {};
    try {
        return ReadTrackTexts(db);
    } catch (const CDBException& e) {
        KELDRA_LOG(QStringLiteral("TrackTextsOf: ") + QString::fromUtf8(e.what()), DebugLevel::Always);
        return {};
    }
}

bool HasDefaultPrinter() {
    return !QPrinterInfo::defaultPrinter().isNull();
}

// Returning true without a dialog leaves the printer untouched. The presence of a default printer
// is passed in, so this choice does not query the system itself.
bool ChooseJobPrinter(QPrinter* printer, QWidget* parent, bool alwaysAsk, bool hasDefaultPrinter) {
    if (!alwaysAsk && hasDefaultPrinter)
        return true; // a new QPrinter is the default printer
    return ChooseGridPrinter(printer, parent);
}

PrintGuard::PrintGuard(bool& allowCancel, CKalveroGridCtrl* grid, const QFont* printerFont,
                       const QFont* ownFont)
    : m_AllowCancel(allowCancel), m_Was(allowCancel), m_pGrid(grid) {
    // m_Was took the old value in the initialiser list, before this line overwrites it.
    m_AllowCancel = false;
    if (m_pGrid) {
        // Taken before the font changes. The window's own font goes first; the grid's present font
        // is used only when the window has none.
        m_Restore = ownFont ? *ownFont : m_pGrid->font();
        if (printerFont)
            m_pGrid->setFont(GridPrinting::PixelFont(*printerFont));
    }
}

// Runs on each return from Print and when an exception unwinds it, so the grid and the flag behind
// allowCancel must outlive the guard.
PrintGuard::~PrintGuard() {
    if (m_pGrid)
        m_pGrid->setFont(m_Restore);
    m_AllowCancel = m_Was;
}

GridPrintSession::GridPrintSession(QWidget* window, CGeneralKalveroDialog* mainWindow, CKalveroGridCtrl* grid,
                                   const QFont* ownFont, bool& allowCancel)
    : m_pWindow(window), m_pMainWindow(mainWindow), m_pGrid(grid), m_pOwnFont(ownFont),
      m_AllowCancel(allowCancel) {}

// Missing parts just stay empty: without an activity the left text is blank and the right one
// holds only the track name.
GridPrinting::Bands GridPrintSession::MakeBands(CGeneralKalveroDialog* mainWindow, const QString& title,
                                                const Activity* activity, const TrackTexts& track) {
    GridPrinting::Bands bands;
    if (mainWindow && mainWindow->GetPrinterHeaderFont())
        bands.headerFont = GridPrinting::PixelFont(*mainWindow->GetPrinterHeaderFont());
    if (mainWindow && mainWindow->GetPrinterFooterFont())
        bands.footerFont = GridPrinting::PixelFont(*mainWindow->GetPrinterFooterFont());
    if (activity)
        bands.left = QString::fromStdString(activity->name);
    bands.centre = title;
    // The blank belongs to the company, so a track name standing alone is not pushed away from its
    // start.
    if (activity && !activity->GetCompany().isEmpty())
        bands.right = activity->GetCompany() + QLatin1Char(' ');
    bands.right += track.trackName;
    bands.footerLeft = track.organiserLine;
    bands.pageOfPattern = CMiString::GetLangString(412);
    bands.timePattern = CMiString::GetLangString(207);
    bands.printedAt = QDateTime::currentDateTime();
    return bands;
}

// Hands the result back unchanged so that it can wrap a call. A cancelled job passes silently, as
// the user ended it.
GridPrintSession::Result GridPrintSession::Told(Result result, CGeneralKalveroDialog* mainWindow,
                                                const QString& docName) {
    if (result != Result::Failed)
        return result;
    if (mainWindow)
        mainWindow->PrintFailed(docName);
    else
        CGeneralKalveroDialog::TellPrintFailed(docName);
    return result;
}

GridPrintSession::Result GridPrintSession::Run(const QString& docName, const Activity* activity,
                                               CKalveroDB* db, const std::function<void()>& refill,
                                               double titleShare, double footerShare,
                                               const PageHead& pageHead) {
    // Print has returned by the time Told runs, so its guard has already given back the window's
    // font and cancel state when the message comes.
    return Told(Print(docName, activity, db, refill, titleShare, footerShare, pageHead), m_pMainWindow,
                docName);
}

GridPrintSession::Result GridPrintSession::Print(const QString& docName, const Activity* activity,
                                                 CKalveroDB* db, const std::function<void()>& refill,
                                                 double titleShare, double footerShare,
                                                 const PageHead& pageHead) {
    if (!m_pGrid)
        return Result::Failed;
    PrintGuard guard(m_AllowCancel, m_pGrid, m_pMainWindow ? m_pMainWindow->GetPrinterFont() : nullptr,
                     m_pOwnFont);
    // These values stand when a setting cannot be read. If only the second read throws, the rows
    // already read are kept.
    int rows = 0;
    bool alwaysAsk = false;
    try {
        rows = GetIntValueFromGeneralSettings(kRowsPerPageSetting, db);
        alwaysAsk = GetIntValueFromGeneralSettings(kAlwaysAskPrinterSetting, db) != 0;
    } catch (const TextException&) {
    }
    m_pGrid->SetRowsPerPage(rows);
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(docName);
    // Leaving here lets the guard put the font back; no setting has been written yet.
    if (!ChooseJobPrinter(&printer, m_pWindow, alwaysAsk, HasDefaultPrinter()))
        return Result::Cancelled;

    const QFont gridFont = m_pGrid->font();
    GridPrinting::PageLayout layout =
        GridPrinting::LayoutPages(*m_pGrid, &printer, gridFont, titleShare, footerShare);
    // With 40 in the setting and room for 35, the grid and the setting both take 35 and the view
    // is filled anew. An unreadable setting counts as 0 and so normally ends up here too.
    if (layout.firstPageRows != rows) {
        m_pGrid->SetRowsPerPage(layout.firstPageRows);
        try {
            // A setting that cannot be stored does not stop the job; the new number still holds in
            // the grid.
            SetValueGeneralSettings(kRowsPerPageSetting, layout.firstPageRows, db);
        } catch (const TextException&) {
        }
        if (refill)
            refill();
        const int learnt = layout.firstPageRows;
        // The refill may have changed the rows, so the old page starts can no longer be used. This
        // is done once and not repeated until the numbers agree, which might never happen.
        layout = GridPrinting::LayoutPages(*m_pGrid, &printer, gridFont, titleShare, footerShare);
        // The refilled view is printed as it pages now; the setting keeps the first answer.
        if (layout.firstPageRows != learnt)
            KELDRA_LOG(QStringLiteral("GridPrintSession: rows per page %1 after refill, %2 learnt")
                           .arg(layout.firstPageRows)
                           .arg(learnt),
                       DebugLevel::Always);
    }
    // Built after the printer dialog and any refill, so the printed time is close to the start of
    // the drawing.
    const GridPrinting::Bands bands = MakeBands(m_pMainWindow, docName, activity, TrackTextsOf(db));
    // PrintPages passes only painter and page to its head function; the lambda adds layout and
    // bands and falls back to the title band when the window has no head of its own.
    const auto outcome =
        GridPrinting::PrintPages(&printer, *m_pGrid, layout, bands, [&](QPainter& painter, int page) {
            if (pageHead)
                pageHead(painter, layout, bands, page);
            else
                GridPrinting::DrawTitleBand(painter, layout, bands);
        });
    return outcome == GridPrinting::Outcome::Printed ? Result::Printed : Result::Failed;
}
