#pragma once

#include "keldra/db/tracktexts.h"
#include "quorlap/views/gridprintjob.h"

#include <QFont>
#include <functional>

class Activity;
class CGeneralKalveroDialog;
class CKalveroDB;
class CKalveroGridCtrl;
class QPrinter;
class QWidget;

// The track texts, empty without a database or when it cannot be read.
TrackTexts TrackTextsOf(CKalveroDB* db);

// Setting 12 on: the print dialog every time; off: the default printer, and the dialog only
// when there is none. False when the dialog is cancelled.
bool ChooseJobPrinter(QPrinter* printer, QWidget* parent, bool alwaysAsk, bool hasDefaultPrinter);
bool HasDefaultPrinter();

// Keeps a window closed to Esc and the close box while it prints, and its grid in the
// printer font; both come back on every way out.
class PrintGuard {
public:
    PrintGuard(bool& allowCancel, CKalveroGridCtrl* grid, const QFont* printerFont, const QFont* ownFont);
    ~PrintGuard();
    PrintGuard(const PrintGuard&) = delete;
    PrintGuard& operator=(const PrintGuard&) = delete;

private:
    bool& m_AllowCancel;
    bool m_Was;
    CKalveroGridCtrl* m_pGrid;
    QFont m_Restore;
};

// One print command of a grid window.
class GridPrintSession {
public:
    enum class Result { Printed, Cancelled, Failed };
    using PageHead =
        std::function<void(QPainter&, const GridPrinting::PageLayout&, const GridPrinting::Bands&, int)>;

    GridPrintSession(QWidget* window, CGeneralKalveroDialog* mainWindow, CKalveroGridCtrl* grid,
                     const QFont* ownFont, bool& allowCancel);

    // Rows per page come from setting 6; when the printer holds another number the setting
    // takes it, refill runs and the pages are laid out once more.
    Result Run(const QString& docName, const Activity* activity, CKalveroDB* db,
               const std::function<void()>& refill, double titleShare, double footerShare,
               const PageHead& pageHead);

    // A failed result is told to the user through the main window (or at once without one).
    static Result Told(Result result, CGeneralKalveroDialog* mainWindow, const QString& docName);

    // The band texts of a window's pages.
    static GridPrinting::Bands MakeBands(CGeneralKalveroDialog* mainWindow, const QString& title,
                                         const Activity* activity, const TrackTexts& track);

private:
    Result Print(const QString& docName, const Activity* activity, CKalveroDB* db,
                 const std::function<void()>& refill, double titleShare, double footerShare,
                 const PageHead& pageHead);

    QWidget* m_pWindow;
    CGeneralKalveroDialog* m_pMainWindow;
    CKalveroGridCtrl* m_pGrid;
    const QFont* m_pOwnFont;
    bool& m_AllowCancel;
};
