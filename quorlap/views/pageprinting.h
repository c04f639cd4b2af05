#pragma once

#include "quorlap/views/gridprintsession.h"

#include <QRectF>
#include <functional>

class Activity;
class CGeneralKalveroDialog;
class CKalveroDB;
class QPainter;
class QWidget;

// Print jobs of drawn pages: each page has the result page header, the caller's content and
// the footer band. Pages are drawn on a logical page of a screen page's width.
namespace PagePrinting {

constexpr double kLogicalWidth = 794;
constexpr double kHeaderShare = 0.125;

// A general setting as a number; 0 when it cannot be read.
int IntSetting(unsigned id, CKalveroDB* db);

class Job {
public:
    using DrawContent = std::function<void(QPainter& painter, const QRectF& area, int page)>;
    Job(QWidget* window, CGeneralKalveroDialog* mainWindow, CKalveroDB* db, bool& allowCancel);
    // The window cannot be closed while it runs; cancelling the printer choice prints nothing.
    // headerShare: the result page header's fraction of the page.
    GridPrintSession::Result Print(const QString& docName, const Activity* heat, int pages,
                                   const DrawContent& draw, double headerShare = kHeaderShare);

private:
    GridPrintSession::Result Run(const QString& docName, const Activity* heat, int pages,
                                 const DrawContent& draw, double headerShare);

    QWidget* m_pWindow;
    CGeneralKalveroDialog* m_pMainWindow;
    CKalveroDB* m_pDB;
    bool& m_AllowCancel;
};

} // namespace PagePrinting
