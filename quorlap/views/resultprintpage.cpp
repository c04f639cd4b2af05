// The printed page head of the result windows.
#include "keldra/db/kalverodb.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/textexception.h"
#include "quorlap/views/gridprintsession.h"
#include "quorlap/views/resultpageheader.h"
#include "quorlap/views/resultwindows.h"

namespace {
// Both result windows print through this helper, so their heads differ only in what the window
// itself supplies: header share, activity and title.
void DrawResultHead(GridDlg& window, QPainter& painter, const GridPrinting::PageLayout& layout) {
    QString logo;
    // A setting that cannot be read must not stop the printout. The path then stays empty and the
    // head is drawn without a logo.
    try {
        logo = GetValueFromGeneralSettings(9, window.GetDB());
    } catch (const TextException&) {
    }
    ResultPageHeader::Draw(painter, layout.paperWidth, layout.paperHeight, window.GetPrintHeaderPart(), false,
                           layout.charWidth, window.GetActivityToBeUsed(), TrackTextsOf(window.GetDB()), logo,
                           window.GetTitle());
}
} // namespace

// The bands and the page number are not used, so each page gets the same head.
void QualifyDlg::PrintPage(QPainter& painter, const GridPrinting::PageLayout& layout,
                           const GridPrinting::Bands& /*bands*/, int /*page*/) {
    DrawResultHead(*this, painter, layout);
}

void RaceResultDlg::PrintPage(QPainter& painter, const GridPrinting::PageLayout& layout,
                              const GridPrinting::Bands& /*bands*/, int /*page*/) {
    DrawResultHead(*this, painter, layout);
}
