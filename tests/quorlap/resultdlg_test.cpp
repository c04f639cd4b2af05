/*
 * Checks the result window, which shows one of three views according to the selected heat's result
 * mode and keeps a name, layout, font and place for each mode. The fixture's Heat both adds a heat
 * and selects it; a window takes it up when opened or at its next ReFreshActivity. The three side
 * grids stay hidden with columns only until ReFreshAllGrids fills them, so that call precedes
 * DrawGrids. Two further tests check the page arithmetic and the dialog units without a window.
 */
#include "keldra/grid/gridprint.h"
#include "quorlap/views/dialogunits.h"
#include "quorlap/views/laptimeresultgrid.h"
#include "quorlap/views/raceresultgrid.h"
#include "quorlap/views/resultdlg.h"
#include "quorlap/views/resultpagegrids.h"
#include "tests/quorlap/grids_harness.h"
#include "tests/quorlap/print_support.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPrinter>

namespace {

// Counts the window's full and light refreshes.
class CountedResultDlg : public ResultDlg {
public:
    using ResultDlg::ResultDlg;
    // Both refreshes are virtual, so calls that the window's own polling makes are counted too.
    // The base version still runs, and the window behaves as an ordinary ResultDlg.
    void ReFreshGrid() override {
        ++full;
        ResultDlg::ReFreshGrid();
    }
    void ReFreshActivity() override {
        ++light;
        ResultDlg::ReFreshActivity();
    }
    // Opens a protected member to the print test, which needs to see that cancelling is barred
    // while the printer is being chosen.
    bool AllowsCancel() const { return m_AllowCancel; }
    int full = 0;
    int light = 0;
};

class ResultDlgTest : public GridsTest, protected PdfPrinting {
protected:
    void SetUp() override {
        GridsTest::SetUp();
        InstallPdfChooser(m_Dir.File("result.pdf"));
    }
    // A heat of the mode with three drivers in race, shown by the tree.
    Activity* Heat(const QString& mode, int id, int bestLapCount = 1) {
        RaceBuilder race(mode, "Finished", id);
        race.activity().name = ("Heat " + QString::number(id)).toStdString();
        race.activity().SetCompany("Club");
        race.activity().SetBestLapNrLap(bestLapCount);
        for (int pos = 1; pos <= 3; ++pos)
            race.Laps(race.Driver(pos), {0, 30000 + pos * 100, 60000 + pos * 300});
        // take() hands the activity over from the builder to the main window, so the builder is
        // not used afterwards. Selecting its id makes it the heat that the next opening or refresh
        // shows.
        Activity* heat = m_Main.AddActivity(race.take());
        m_Main.selectedId = heat->AutoId;
        return heat;
    }
    CountedResultDlg* OpenResult() { return OpenWindow<CountedResultDlg>(); }
    static QString ViewKind(ResultDlg* w) {
        // The casts also accept a null view, which falls through to "none".
        CKalveroGrid* view = w->GetGrid();
        if (dynamic_cast<DiffTimeGrid*>(view))
            return "diff";
        if (dynamic_cast<QualifyGrid*>(view))
            return "qualify";
        if (dynamic_cast<RaceResultGrid*>(view))
            return "race";
        return "none";
    }
    // Laps driven today, for the fastest-lap grids.
    void LapsToday() {
        RaceRows rows{m_Db};
        const int heat = rows.Activity("Earlier heat", "Finished");
        m_Db.Exec("INSERT INTO person (autoid, name, lastname) VALUES (900, 'Anna', 'Berg')");
        m_Db.Exec(QString("INSERT INTO participant (autoid, activity, person, active, disq, penaltytime) "
                          "VALUES (901, %1, 900, 1, 0, 0)")
                      .arg(heat));
        // clock_timestamp() dates the lap at the moment of the insert, so it counts as driven
        // today, and this month, on whatever day the test runs.
        m_Db.Exec("INSERT INTO lap (autoid, participant, laptime, passingtime, realtime, status) VALUES "
                  "(1, 901, 31000, 1, clock_timestamp()::timestamp, 0)");
    }
};

TEST_F(ResultDlgTest, ModeOfTheHeatNamesTheWindowAndChoosesTheView) {
    struct Case {
        QString mode; // empty: no heat
        QString name, view;
    };
    // BestLap and Position share the qualify view but not the window name, so each still keeps its
    // own settings. Without a heat the window falls back to BestLap.
    const Case cases[] = {
        {"DiffTime", "Result_DlgDiffTime", "diff"},  {"NumberOfLaps", "Result_DlgNumberOfLaps", "race"},
        {"BestLap", "Result_DlgBestLap", "qualify"}, {"Position", "Result_DlgPosition", "qualify"},
        {"", "Result_DlgBestLap", "qualify"},
    };
    int id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // The selection of the previous round is dropped, otherwise the last case would open with
        // a heat instead of without one.
        m_Main.selectedId = 0;
        if (!c.mode.isEmpty())
            Heat(c.mode, ++id);
        auto* w = OpenResult();
        EXPECT_EQ(w->GetWindowName(), c.name);
        EXPECT_EQ(ViewKind(w), c.view);
        EXPECT_GT(w->GetGridCtrl()->GetColumnCount(), 1);
        EXPECT_EQ(w->GetTemplateId(), 337u);
        EXPECT_EQ((std::vector<unsigned>{
                      w->GetGridCtrl()->GetDlgCtrlID(), w->GetLapListGridCtrl()->GetDlgCtrlID(),
                      w->GetTodayGridCtrl()->GetDlgCtrlID(), w->GetMonthGridCtrl()->GetDlgCtrlID()}),
                  (std::vector<unsigned>{1270, 1271, 1269, 1273}));
        EXPECT_TRUE(w->bOfferShowAllways());
        EXPECT_TRUE(w->bOfferExternPrint());
        // A single arg fills both places marked %1, so heat 101 gives " 101 Heat 101 Club" after
        // the window's text.
        if (!c.mode.isEmpty())
            EXPECT_EQ(w->windowTitle(), T(434) + QString(" %1 Heat %1 Club").arg(id));
        else
            EXPECT_EQ(w->windowTitle(), T(434));
        w->OnOK();
    }

    // The opener's probe: no main window, no connection.
    {
        // A window without main window and connection must still know its name, but it builds no
        // view.
        ResultDlg probe(nullptr, nullptr);
        EXPECT_EQ(probe.GetWindowName(), "Result_DlgBestLap");
        EXPECT_EQ(probe.GetGrid(), nullptr);
    }
    const int before = ResultDlg::Count();
    // Building and deleting a window must leave the instance count where it was. The mode given as
    // third argument names the window even though there is no heat to read it from.
    delete new ResultDlg(nullptr, nullptr, "DiffTime");
    EXPECT_EQ(ResultDlg::Count(), before);
    EXPECT_EQ(ResultDlg(nullptr, nullptr, "DiffTime").GetWindowName(), "Result_DlgDiffTime");
}

TEST_F(ResultDlgTest, EachModeKeepsItsOwnLayoutFontAndPlace) {
    for (const char* section : {"Result_DlgNumberOfLaps", "Result_DlgDiffTime"}) {
        // With automatic sizing off, the widths 222 and 77 set by hand below are what each layout
        // has to keep.
        Set(section, "ColumnAutoSize", 0);
        Set(section, "HaveFont", 1);
    }
    // A negative height gives the pixel size without its sign: -12 comes back as 12 and -30 as 30
    // in the checks below.
    Set("Result_DlgNumberOfLapsFONT", "Height", -12);
    Set("Result_DlgDiffTimeFONT", "Height", -30);
    Activity* laps = Heat("NumberOfLaps", 101);
    auto* w = OpenResult();
    QCoreApplication::processEvents();
    // Kept to show later that switching modes and coming back returns the very same view object,
    // not a rebuilt one.
    CKalveroGrid* raceView = w->GetGrid();
    w->setGeometry(100, 110, 500, 300);
    w->GetGrid()->SetColumnWidth(3, 222);

    // The same mode again keeps the view as it stands.
    Heat("NumberOfLaps", 102);
    w->ReFreshActivity();
    EXPECT_EQ(w->GetGrid(), raceView);
    EXPECT_EQ(Width(w, 3), 222);

    // Another mode: the old one saves under its own name, the new one comes up under its own.
    Set("Result_DlgDiffTime", "X", 300);
    Set("Result_DlgDiffTime", "Y", 310);
    Set("Result_DlgDiffTime", "WIDHT", 600);
    Set("Result_DlgDiffTime", "HEIGHT", 390);
    Heat("DiffTime", 103);
    w->ReFreshActivity();
    EXPECT_EQ(w->GetWindowName(), "Result_DlgDiffTime");
    EXPECT_EQ(ViewKind(w), "diff");
    EXPECT_EQ(w->geometry(), QRect(300, 310, 600, 390));
    EXPECT_EQ(w->GetGridCtrl()->font().pixelSize(), 30);
    EXPECT_NE(Width(w, 3), 222);
    // The place of the mode being left is written at the switch itself; the window has not been
    // closed yet.
    EXPECT_EQ(Key("Result_DlgNumberOfLaps", "X"), "100");
    EXPECT_EQ(Key("Result_DlgNumberOfLaps", "WIDHT"), "500");
    // A width set in the diff-time view must not reach the lap-count view, whose column 3 has to
    // come back as 222.
    w->GetGrid()->SetColumnWidth(3, 77);

    // Back: the lap-count layout and place return; the diff-time one was kept.
    m_Main.selectedId = laps->AutoId;
    w->ReFreshActivity();
    EXPECT_EQ(w->GetWindowName(), "Result_DlgNumberOfLaps");
    EXPECT_EQ(w->GetGrid(), raceView);
    EXPECT_EQ(Width(w, 3), 222);
    EXPECT_EQ(w->geometry(), QRect(100, 110, 500, 300));
    EXPECT_EQ(w->GetGridCtrl()->font().pixelSize(), 12);
    EXPECT_EQ(Key("Result_DlgDiffTime", "X"), "300");

    // No heat any more: the view lets go and the window keeps its mode.
    m_Main.DropModel();
    m_Main.selectedId = 0;
    w->ReFreshActivity();
    EXPECT_EQ(w->GetWindowName(), "Result_DlgNumberOfLaps");
    EXPECT_EQ(w->GetGrid()->GetCurrentActivityId(), 0);

    // Closing saves under the mode shown.
    w->OnOK();
    EXPECT_FALSE(Key("Result_DlgNumberOfLaps", "X").isEmpty());
}

TEST_F(ResultDlgTest, EveryChangeTypeRefreshesInFullAndQuietTicksLightly) {
    Heat("NumberOfLaps", 101);
    auto* w = OpenResult();
    // A window's first poll counts as a change, so it is spent here before the counters are read.
    Tick({w});
    for (const char* type : {"U_ACTIVITY", "U_PARTICIPANT", "LAP"}) {
        SCOPED_TRACE(type);
        const int full = w->full, light = w->light;
        Stamp(type);
        Tick({w});
        // One stamp gives one full refresh. The next tick finds nothing new and leaves full alone,
        // while light must have grown by at least two over both ticks.
        EXPECT_EQ(w->full, full + 1);
        Tick({w});
        EXPECT_EQ(w->full, full + 1);
        EXPECT_GT(w->light, light + 1);
    }

    // Closed and opened again under its name: the first poll counts as a change.
    w->OnOK();
    auto* again = OpenResult();
    // Read after opening, so that refreshes made by the opening itself are not taken for the
    // poll's.
    const int full = again->full;
    Tick({again});
    EXPECT_EQ(again->full, full + 1);
}

TEST_F(ResultDlgTest, SideGridsStayHiddenWithTheirOwnSectionsAndFillOnlyForPrinting) {
    LapsToday();
    Heat("NumberOfLaps", 101);
    auto* w = OpenResult();
    const std::pair<CKalveroGridCtrl*, CKalveroGrid*> sides[] = {
        {w->GetLapListGridCtrl(), w->GetLapListView()},
        {w->GetTodayGridCtrl(), w->GetTodayView()},
        {w->GetMonthGridCtrl(), w->GetMonthView()}};
    for (const auto& [ctrl, view] : sides) {
        ASSERT_TRUE(ctrl && view);
        EXPECT_TRUE(ctrl->isHidden());
        EXPECT_GT(view->GetColumnRecordCount(), 0);
        // At most the fixed heading row may exist at this point.
        EXPECT_LE(ctrl->GetRowCount(), 1) << "filled only when printing";
    }
    EXPECT_EQ(w->GetTodayGridCtrl()->GetColumnCount(), w->GetMonthGridCtrl()->GetColumnCount());

    w->ReFreshAllGrids();
    for (const auto& [ctrl, view] : sides)
        EXPECT_GT(ctrl->GetRowCount(), 1);
    EXPECT_EQ(w->GetLapListView()->GetCurrentActivityId(), 101);
    // Row 0 is the heading, so row 1 is the first lap: the one LapsToday stored for Anna.
    EXPECT_EQ(w->GetTodayGridCtrl()->GetItemText(1, 2), "Anna");

    // The model goes: no view keeps the heat.
    m_Main.DropModel();
    // No refresh is called between DropModel and these checks: the views must release the heat as
    // the model goes, or they would hold on to an activity that is gone.
    for (const auto& [ctrl, view] : sides)
        EXPECT_EQ(view->GetCurrentActivityId(), 0);
    EXPECT_EQ(w->GetGrid()->GetCurrentActivityId(), 0);
}

TEST_F(ResultDlgTest, PrintTitleNamesTheResultMode) {
    struct Case {
        QString mode;
        int bestLapCount;
        QString title;
    };
    // The count matters for BestLap alone: 1 takes a text of its own, 3 fills the %d of text 433,
    // and Position ignores it.
    const Case cases[] = {
        {"NumberOfLaps", 1, T(434) + " " + T(360)},
        {"DiffTime", 1, T(434) + " " + T(383)},
        {"BestLap", 1, T(434) + " " + T(135)},
        {"BestLap", 3, T(434) + " " + QString(T(433)).replace("%d", "3")},
        {"Position", 3, T(434)},
    };
    for (const Case& c : cases) {
        RaceBuilder race(c.mode, "Finished");
        race.activity().SetBestLapNrLap(c.bestLapCount);
        EXPECT_EQ(ResultDlg::MainPrintTitle(T(434), &race.activity()), c.title) << c.mode.toStdString();
    }
    EXPECT_EQ(ResultDlg::MainPrintTitle("R", nullptr), "R");

    // A translation whose placeholders do not match shows its text and the count.
    QFile lang(m_Dir.File("odd.lang"));
    ASSERT_TRUE(lang.open(QIODevice::WriteOnly));
    // The text asks for a string before the number, while the code has only the number to give.
    // The result must show the text as it stands with the 3 added, not format it.
    lang.write("433,BestLapCount,\"Best %s of %d\"\r\n");
    lang.close();
    ASSERT_TRUE(CMiString::LoadFromFile(lang.fileName()));
    RaceBuilder race("BestLap", "Finished");
    race.activity().SetBestLapNrLap(3);
    const QString odd = ResultDlg::MainPrintTitle("R", &race.activity());
    // The language table is static and shared with later tests, so the normal one is loaded back
    // before any check on the text is made.
    ASSERT_TRUE(CMiString::LoadFromFile(InstallFolder() + "/en.lang"));
    EXPECT_TRUE(odd.startsWith("R Best %s of %d")) << odd.toStdString();
    EXPECT_TRUE(odd.endsWith("3")) << odd.toStdString();
}

TEST_F(ResultDlgTest, OnePageHoldsTheResultAndLapListLeftAndTheFastestLapsRight) {
    Heat("DiffTime", 101);
    auto* w = OpenResult();
    // DrawGrids prints what the grids hold, so the side grids must be filled first.
    w->ReFreshAllGrids();
    QImage page(1000, 1414, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    // Without laps today both fastest-lap grids have only their fixed row.
    auto printed = w->DrawGrids(painter, page.width(), page.height());
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[0].grid, w->GetGridCtrl());
    EXPECT_EQ(printed[1].grid, w->GetLapListGridCtrl());
    // Each block has paper units of its own, so places are compared as shares of the height: the
    // lap list starts 0.02 below the end of the result.
    EXPECT_NEAR(printed[1].block.titleBand.top() / printed[1].block.paperHeight,
                printed[0].block.UsedShare() + 0.02, 1e-6);

    LapsToday();
    w->ReFreshAllGrids();
    printed = w->DrawGrids(painter, page.width(), page.height());
    painter.end();
    ASSERT_EQ(printed.size(), 4u);
    EXPECT_EQ(printed[2].grid, w->GetTodayGridCtrl());
    EXPECT_EQ(printed[3].grid, w->GetMonthGridCtrl());
    for (const auto& p : printed) {
        // The left share tells the columns apart. By the margins of the page test, a grid 300 wide
        // with characters of 6 starts at 6 / 486, about 0.01, on the left, and today's laps at 750
        // / 1080, about 0.69.
        const double leftShare = p.block.left / p.block.paperWidth;
        if (p.grid == w->GetTodayGridCtrl() || p.grid == w->GetMonthGridCtrl())
            EXPECT_GT(leftShare, 0.5);
        else
            EXPECT_LT(leftShare, 0.05);
        EXPECT_LE(p.block.bottom, p.block.paperHeight);
    }
    // The right column starts again at 0.11 from the top instead of continuing below the grids on
    // the left.
    EXPECT_NEAR(printed[2].block.titleBand.top() / printed[2].block.paperHeight, 0.11, 1e-6);
    EXPECT_NEAR(printed[3].block.titleBand.top() / printed[3].block.paperHeight,
                printed[2].block.UsedShare() + 0.02, 1e-6);
}

TEST(ResultDlgPageTest, MarginsAndRowsFollowTheShares) {
    using namespace ResultPageGrids;
    // Margins are counted in characters, here for a grid 300 wide and characters 6 wide. They
    // become units only in Layout, which multiplies them by the character width.
    EXPECT_EQ(LeftColumn(300, 6).left, 1);
    EXPECT_EQ(LeftColumn(300, 6).right, 30);
    EXPECT_EQ(TodaysFastest(300, 6).left, 125);
    EXPECT_EQ(TodaysFastest(300, 6).right, 5);
    EXPECT_EQ(MonthsFastest(300, 6).left, 90);
    EXPECT_EQ(MonthsFastest(1, 6).left, 0) << "never a negative margin";

    CGridCtrl grid(21, 2, 1, 0);
    for (int c = 0; c < 2; ++c)
        grid.SetColumnWidth(c, 150);
    for (int r = 0; r < 21; ++r)
        grid.SetRowHeight(r, 40);
    const CharBox chars{6, 12};
    const Block b = Layout(grid, {1, 30}, chars, 0.11, 0.06, 1.0);
    // 300 for the two columns plus 1 + 30 margin characters of 6 make a paper width of 486.
    EXPECT_EQ(b.paperWidth, 300 + 31 * 6);
    EXPECT_EQ(b.left, 6);
    // The last argument of Layout is 1.0, so the paper is as high as it is wide and the share of
    // 0.11 gives 53.46 either way. The rows start three character heights of 12 lower, at 89.46.
    EXPECT_DOUBLE_EQ(b.titleBand.top(), 0.11 * b.paperWidth);
    EXPECT_DOUBLE_EQ(b.rowsTop, b.titleBand.top() + 36);
    // Rows that do not fit above the footer share are left off.
    const int fit = int((0.94 * b.paperHeight - b.rowsTop - 40) / 40);
    EXPECT_EQ(b.endRow - b.firstRow, fit);
    EXPECT_LT(fit, 20);
    EXPECT_LE(b.UsedShare(), 0.94);
}

TEST_F(ResultDlgTest, PrintAsksThePrinterBySettingAndNeitherClosesNorKeepsThePrintFont) {
    SettingScope ask(12, "1", m_Conn);
    Heat("BestLap", 101, 3);
    auto* w = OpenResult();
    const QFont screen = w->GetGridCtrl()->font();
    for (bool print : {false, true}) {
        SCOPED_TRACE(print);
        answer = print;
        chooserCalls = 0;
        bool openDuring = false;
        // Runs while the chooser is open. Cancelling at that moment must do nothing, since the
        // window is still needed by the print command that is waiting for the answer.
        duringChoice = [&] {
            w->OnCancel();
            openDuring = !w->IsClosed() && !w->AllowsCancel();
        };
        QFile::remove(m_Dir.File("result.pdf"));
        w->OnCommand(32862);
        EXPECT_EQ(chooserCalls, 1);
        EXPECT_TRUE(openDuring);
        // A refused chooser leaves no file, which PdfPages reports as -1; an accepted one gives a
        // single page.
        EXPECT_EQ(PdfPages(m_Dir.File("result.pdf")), print ? 1 : -1);
        EXPECT_EQ(w->GetGridCtrl()->font(), screen);
        // Cancelling has to be allowed again on both ways out, also when the chooser was refused.
        EXPECT_TRUE(w->AllowsCancel());
    }
    EXPECT_EQ(w->GetGridCtrl()->GetPrintTitle(), T(434) + " " + QString(T(433)).replace("%d", "3"));
    EXPECT_EQ(w->GetLapListGridCtrl()->GetPrintTitle(), T(155));
    EXPECT_EQ(w->GetTodayGridCtrl()->GetPrintTitle(), T(396));
    EXPECT_EQ(w->GetMonthGridCtrl()->GetPrintTitle(), T(397));
    // The callback refers to openDuring, which ended with the loop, so it is removed before the
    // window is used again.
    duringChoice = {};
    w->OnCancel();
    EXPECT_TRUE(w->IsClosed());
}

TEST(ResultDlgUnitsTest, DialogUnitsFollowTheFont) {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    const QSize size = DialogUnitsToPixels(196, 102, font);
    // A dialog unit is a quarter of the average character width across and an eighth of the font
    // height down. With a width of 7 and a height of 15, 196 by 102 units make 343 by 191 pixels,
    // the fraction being dropped.
    EXPECT_EQ(size.width(), 196 * GridPrinting::AverageCharWidth(font, nullptr) / 4);
    EXPECT_EQ(size.height(), 102 * QFontMetrics(font).height() / 8);
    EXPECT_EQ(DialogTemplateRect(343, 193).topLeft(), QPoint(12, 12));
    EXPECT_EQ(DialogTemplateRect(343, 193).size(), DialogUnitsToPixels(343, 193, QApplication::font()));
}

} // namespace
