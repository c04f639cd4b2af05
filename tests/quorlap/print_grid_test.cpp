/*
 * Checks grid printing from the footer texts and the page layout up to whole jobs written to a PDF
 * file. RowsView fills a three-column grid and counts its refills, PrintWindow puts it into a
 * dialog, and PrintTest adds a printer chooser that redirects the job to out.pdf. The job tests
 * send command 32862 to the window and then compare setting 6, the refill count and the number of
 * PDF pages.
 */
#include "keldra/grid/gridprint.h"
#include "quorlap/views/gridprintjob.h"
#include "quorlap/views/gridprintsession.h"
#include "tests/quorlap/grids_harness.h"
#include "tests/quorlap/print_support.h"

#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>

namespace {

// A view of rows of one height, counting its refills.
class RowsView : public ReadOnlyGrid {
public:
    using ReadOnlyGrid::ReadOnlyGrid;
    // Row 0 is the heading, hence rows + 1. The hook runs last so that it can override what the
    // refill has just set, such as the row height.
    bool ReFresh() override {
        ++refills;
        CKalveroGridCtrl* g = GetGridCtrl();
        g->SetColumnCount(3);
        g->SetRowCount(rows + 1);
        g->SetFixedRowCount(1);
        for (int c = 0; c < 3; ++c) {
            g->SetColumnWidth(c, 80);
            g->SetItemText(0, c, QStringLiteral("H%1").arg(c));
        }
        for (int r = 1; r <= rows; ++r)
            g->SetItemText(r, 0, QString::number(r));
        // Row 0 alone is set, but the layout test divides by the same 20 for the data rows, so the
        // tests rely on one height for the whole grid.
        g->SetRowHeight(0, height);
        if (onRefill)
            onRefill();
        return true;
    }
    int rows = 100;
    int height = 20;
    int refills = 0;
    std::function<void()> onRefill;
};

class PrintWindow : public GridDlg {
public:
    // The control must exist before the view that fills it. The view is kept twice, in the
    // dialog's own pointer and as a RowsView, so that tests reach its counter and hook.
    PrintWindow(CGeneralKalveroDialog* main, CKalveroDB* db) : GridDlg(main, db) {
        sClassName = QStringLiteral("PrintTest");
        m_pGridCtrl = new CKalveroGridCtrl(this);
        m_pGrid = view = new RowsView(main, db, m_pGridCtrl);
    }
    QString GetTitle() const override { return QStringLiteral("Printed"); }
    bool AllowsCancel() const { return m_AllowCancel; }
    RowsView* view;
};

class PrintTest : public GridsTest, protected PdfPrinting {
protected:
    // The chooser captures this object; the PdfPrinting destructor uninstalls it, so it doesn't
    // outlive the test.
    void SetUp() override {
        GridsTest::SetUp();
        InstallPdfChooser(m_Dir.File("out.pdf"));
    }
    PrintWindow* OpenPrintWindow() {
        auto* w = new PrintWindow(&m_Main, m_Conn);
        w->SetProfile(&m_Ini);
        w->GetGrid()->SetProfile(&m_Ini);
        m_Main.AddAndCreatThisDialog(w);
        return w;
    }
    int Setting(unsigned id) { return GetIntValueFromGeneralSettings(id, m_Conn); }
};

TEST(PrintTimeTest, FooterTimePatternIsCheckedAndPageCountFollowsTheOrganiser) {
    const QDateTime when(QDate(2026, 5, 7), QTime(14, 3, 9));
    // Known codes are replaced and %% becomes one percent sign. A pattern with an unknown code or
    // a lone % at its end stays as typed, followed by the time in the default form.
    const std::pair<QString, QString> cases[] = {
        {"%Y-%m-%d %H:%M:%S", "2026-05-07 14:03:09"},
        {"%d.%m.%y %H%% ", "07.05.26 14% "},
        {"%Q", "%Q 2026-05-07 14:03:09"},
        {"at %H:%M %", "at %H:%M % 2026-05-07 14:03:09"},
    };
    for (const auto& [pattern, text] : cases)
        EXPECT_EQ(GridPrinting::FormatPrintTime(pattern, when), text) << pattern.toStdString();

    GridPrinting::Bands bands;
    bands.footerLeft = "Org";
    bands.pageOfPattern = "Sida %d av %d";
    // A single page gets no page count. With three pages, a pattern with one %d is filled in,
    // while one with two is left unfilled and the number is put at the end.
    EXPECT_EQ(GridPrinting::FooterLeftText(bands, 1), "Org");
    const QString many = GridPrinting::FooterLeftText(bands, 3);
    EXPECT_TRUE(many.startsWith("Org  Sida %d av %d")) << many.toStdString();
    EXPECT_TRUE(many.endsWith("3")) << many.toStdString();
    bands.pageOfPattern = "Pages: %d";
    EXPECT_EQ(GridPrinting::FooterLeftText(bands, 3), "Org  Pages: 3");
}

TEST_F(PrintTest, PrinterIsAskedForOnlyWhenTheSettingOrAMissingDefaultSaysSo) {
    struct Case {
        bool alwaysAsk, hasDefault, asked;
    };
    for (Case c : {Case{true, true, true}, Case{true, false, true}, Case{false, false, true},
                   Case{false, true, false}}) {
        // One fixture serves all four cases, so the counter restarts for each of them.
        chooserCalls = 0;
        QPrinter printer;
        EXPECT_TRUE(ChooseJobPrinter(&printer, nullptr, c.alwaysAsk, c.hasDefault));
        EXPECT_EQ(chooserCalls, c.asked ? 1 : 0) << c.alwaysAsk << c.hasDefault;
    }
}

TEST_F(PrintTest, PageLayoutLeavesTheBandsTheirShares) {
    CKalveroGridCtrl grid(&m_Ini, nullptr);
    RowsView view(&m_Main, m_Conn, &grid);
    view.rows = 50;
    view.ReFresh();
    QImage page(1000, 2000, QImage::Format_RGB32);
    const QFont font = grid.font();
    const GridPrinting::PageLayout L = GridPrinting::LayoutPages(grid, &page, font, 0.11, 0.03);
    const int cw = GridPrinting::AverageCharWidth(font, nullptr);
    // Three columns of 80 make 240, plus a character width on either side. With a width of 7 the
    // paper is 254 by 508, the title int(55.88) = 55 and the footer int(15.24) = 15.
    EXPECT_EQ(L.paperWidth, 240 + 2 * cw);
    EXPECT_EQ(L.paperHeight, 2 * L.paperWidth);
    EXPECT_EQ(L.titleHeight, int(0.11 * L.paperHeight));
    EXPECT_EQ(L.footerHeight, int(0.03 * L.paperHeight));
    EXPECT_EQ(L.firstPageRows, L.rowRoom / 20);
    // Rounds up: 50 rows at 20 per page give 69 / 20 = 3 pages.
    EXPECT_EQ(L.Pages(), (50 + L.firstPageRows - 1) / L.firstPageRows);

    // A short view still tells how many rows a page holds.
    view.rows = 3;
    view.ReFresh();
    EXPECT_EQ(GridPrinting::LayoutPages(grid, &page, font, 0.11, 0.03).firstPageRows, L.firstPageRows);

    // The page draws onto an image too.
    page.fill(Qt::white);
    QPainter painter(&page);
    // The layout counts in its own units, not in the image's 1000 pixels, so the mapping has to
    // come before the drawing.
    GridPrinting::MapPage(painter, &page, L);
    GridPrinting::DrawGridRows(painter, grid, L, 0, L.titleHeight);
    GridPrinting::Bands bands;
    GridPrinting::DrawFooterBand(painter, L, bands, 1);
    painter.end();
    // The footer takes 3% of the height, so its upper edge lies at 2000 - 60 = 1940.
    EXPECT_NE(page.pixelColor(500, 2000 - 2000 * 3 / 100), QColor(Qt::white)) << "footer line";
}

TEST_F(PrintTest, RowsPerPageAreLearntOnceAndTheRefilledViewPrinted) {
    SettingScope ask(12, "1", m_Conn);
    // Setting 6 starts at a value the page isn't expected to hold, so a different value afterwards
    // shows that the job has measured it.
    SettingScope perPage(6, "45", m_Conn);
    PrintWindow* w = OpenPrintWindow();
    const int refills = w->view->refills;
    w->OnCommand(32862);
    EXPECT_EQ(chooserCalls, 1);
    const int learnt = Setting(6);
    EXPECT_NE(learnt, 45);
    EXPECT_GT(learnt, 0);
    EXPECT_EQ(w->GetGridCtrl()->GetRowsPerPage(), learnt);
    // One refill before printing and one after learning.
    EXPECT_EQ(w->view->refills, refills + 2);
    // Rounds up: if 30 rows fit, 100 rows need 129 / 30 = 4 pages.
    EXPECT_EQ(PdfPages(m_Dir.File("out.pdf")), (100 + learnt - 1) / learnt);

    // The next job finds the setting right.
    w->OnCommand(32862);
    EXPECT_EQ(Setting(6), learnt);
    // One refill more than before, since nothing has to be learnt this time.
    EXPECT_EQ(w->view->refills, refills + 3);
    EXPECT_TRUE(w->AllowsCancel());
}

TEST_F(PrintTest, RefillThatChangesRowHeightsStillPrints) {
    SettingScope ask(12, "1", m_Conn);
    SettingScope perPage(6, "45", m_Conn);
    PrintWindow* w = OpenPrintWindow();
    // Counted from after the window has opened, so call 1 is the refill before printing and call 2
    // the one after learning.
    int calls = 0;
    // The refill after learning makes every row taller, so the page holds fewer.
    w->view->onRefill = [&] {
        if (++calls == 2)
            w->GetGridCtrl()->SetRowHeight(0, 40);
    };
    w->OnCommand(32862);
    const int learnt = Setting(6);
    EXPECT_NE(learnt, 45);
    // Rows of 40 instead of 20 need more pages than the learnt number alone would give.
    EXPECT_GT(PdfPages(m_Dir.File("out.pdf")), (100 + learnt - 1) / learnt);
}

TEST_F(PrintTest, WhilePrintingTheWindowNeitherClosesNorPollsAndAfterwardsItDoes) {
    SettingScope ask(12, "1", m_Conn);
    for (bool print : {false, true}) {
        SCOPED_TRACE(print);
        PrintWindow* w = OpenPrintWindow();
        answer = print;
        const int perPage = Setting(6);
        const QFont own = w->GetGridCtrl()->font();
        // Starts at -1 so that a job which never opens the chooser fails the check for 0 below.
        int refillsDuring = -1;
        // Runs inside the chooser, in the middle of the job, and tries a cancel, the refresh timer
        // and a tick. It refers to locals of this loop pass, so it is cleared before the pass
        // ends.
        duringChoice = [&] {
            const int before = w->view->refills;
            w->OnCancel();
            w->OnTimer(GridDlg::kRefreshTimerId);
            Tick({w});
            refillsDuring = w->view->refills - before;
            EXPECT_FALSE(w->IsClosed());
            EXPECT_FALSE(w->AllowsCancel());
        };
        // A file left by an earlier job would hide whether this one printed.
        QFile::remove(m_Dir.File("out.pdf"));
        w->OnCommand(32862);
        EXPECT_EQ(refillsDuring, 0);
        EXPECT_EQ(QFile::exists(m_Dir.File("out.pdf")), print);
        // A cancelled job must leave the setting alone; a printed one may learn a new value.
        if (!print)
            EXPECT_EQ(Setting(6), perPage);
        EXPECT_EQ(w->GetGridCtrl()->font(), own);
        EXPECT_TRUE(w->AllowsCancel());
        duringChoice = {};
        w->OnCancel();
        EXPECT_TRUE(w->IsClosed());
    }
}

} // namespace
