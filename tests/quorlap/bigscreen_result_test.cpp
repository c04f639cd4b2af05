/*
 * Checks the two big-screen result windows, one following the main window's previousId and the
 * other its runningOrLastId. A test adds heats to m_Main, stores a heat's AutoId in one of these
 * ids, opens the window and calls Tick, after which grid and header are compared with the heat.
 * The id may also be moved while the window is open, and the next Tick then has to pick the change
 * up.
 */
#include "keldra/db/currentracerecord.h"
#include "keldra/util/profilehelpers.h"
#include "quorlap/views/bigscreenresultdlgs.h"
#include "tests/quorlap/grids_harness.h"
#include "tests/quorlap/leaderheat.h"

#include <QImage>

namespace {

class BigScreenResultTest : public GridsTest {
protected:
    // A running heat of the given result mode, its leader on lap 3 of 10.
    Activity* AddHeat(const QString& mode, int id, const QString& status = QStringLiteral("Running")) {
        auto heat = LeaderOnLapThree("Lap", "10", status, 125, m_Now, id, mode);
        heat->name = QStringLiteral("Heat %1").arg(id).toStdString();
        return m_Main.AddActivity(std::move(heat));
    }
    CurrentRaceDlg* OpenCurrent(Activity* heat) {
        // Set before the window opens, so that it finds its heat from the start; a null heat
        // becomes id 0, which stands for no heat.
        m_Main.runningOrLastId = heat ? heat->AutoId : 0;
        return OpenWindow<CurrentRaceDlg>();
    }
    static QString Header(CreateGridDlg* w) { return w->GetHeaderGridCtrl()->GetItemText(0, 0); }

    CountFirstLapScope firstLap{true};
};

TEST_F(BigScreenResultTest, WindowsShowTheirHeatUnderTheirTitle) {
    Activity* previous = AddHeat("NumberOfLaps", 101);
    Activity* running = AddHeat("NumberOfLaps", 102);
    // Two different heats, so a window that followed the other one's id would fail below.
    m_Main.previousId = previous->AutoId;
    m_Main.runningOrLastId = running->AutoId;
    struct Case {
        std::function<BigScreenResultDlg*()> open;
        QString name;
        int title;
        Activity* shown;
    };
    const std::vector<Case> cases{
        {[this] { return OpenWindow<PreviousRaceDlg>(); }, "PreviousRaceDlg1", 400, previous},
        {[this] { return OpenWindow<CurrentRaceDlg>(); }, "CurrentRaceDlg1", 399, running},
    };
    for (const Case& c : cases) {
        BigScreenResultDlg* w = c.open();
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(w->GetWindowName(), c.name);
        EXPECT_EQ(w->windowTitle(), T(c.title));
        EXPECT_EQ(w->property("iconResource").toInt(), 216);
        EXPECT_TRUE(w->bOfferShowAllways());
        EXPECT_TRUE(w->bOfferExternPrint());
        Tick({w});
        EXPECT_EQ(w->GetGrid()->GetCurrentActivity(), c.shown);
        // For the running heat this is the title T(399), then "Heat 102", T(146) and "3 av 10".
        EXPECT_EQ(Header(w),
                  T(c.title) + " " + QString::fromStdString(c.shown->name) + " " + T(146) + " 3 av 10");
        EXPECT_EQ(w->GetGridCtrl()->GetFixedRowCount(), 1); // no race header row
    }
    EXPECT_EQ(InstanceCounter<PreviousRaceDlg>::Count(), 1);
    EXPECT_EQ(InstanceCounter<CurrentRaceDlg>::Count(), 1);
}

TEST_F(BigScreenResultTest, HeaderTakesAnEleventhOfTheHeightAtEverySize) {
    auto* w = OpenCurrent(AddHeat("NumberOfLaps", 101));
    for (const QSize size : {QSize(300, 110), QSize(1280, 720)}) {
        w->resize(size);
        // Whole-number division: 110 / 11 = 10 and 720 / 11 = 65. At 300x110 the header is
        // QRect(-4, -4, 308, 14), so it ends at y = 10, where the grid's QRect(-4, 10, 308, 108)
        // starts. Both reach 4 pixels past the left and right edges, and the grid 8 past the
        // bottom.
        const int h = size.height() / 11;
        CKalveroGridCtrl* header = w->GetHeaderGridCtrl();
        EXPECT_EQ(header->geometry(), QRect(-4, -4, size.width() + 8, h + 4));
        EXPECT_EQ(w->GetGridCtrl()->geometry(), QRect(-4, h, size.width() + 8, size.height() - h + 8));
        EXPECT_EQ(header->GetColumnCount(), 1);
        EXPECT_EQ(header->GetRowCount(), 1);
        EXPECT_EQ(header->GetColumnWidth(0), size.width());
        EXPECT_EQ(header->GetRowHeight(0), h);
    }
}

TEST_F(BigScreenResultTest, CellsTakeTheProfileColoursWithRedAndBlueInPlace) {
    // COLORREF keeps red in the lowest byte, while QColor takes red first. With the channels
    // swapped, the pixel check below would find QColor(0, 0, 255).
    Write_BKColor(0x0000FF, &m_Ini);   // red
    Write_TextColor(0xFF0000, &m_Ini); // blue
    auto* w = OpenCurrent(AddHeat("NumberOfLaps", 101));
    w->resize(400, 330);
    Tick({w});
    CKalveroGridCtrl* grid = w->GetGridCtrl();
    EXPECT_EQ(grid->GetTextBkColor(), COLORREF(0x0000FF));
    EXPECT_EQ(grid->GetBkColor(), RGB(65, 65, 65));
    EXPECT_EQ(grid->GetGridColor(), RGB(65, 65, 65));
    QImage image(grid->size(), QImage::Format_RGB32);
    grid->render(&image);
    GridRect cell;
    ASSERT_TRUE(grid->GetCellRect(1, 1, &cell));
    EXPECT_EQ(image.pixelColor(cell.right - 3, cell.bottom - 3), QColor(255, 0, 0));
    // Below the last row the grid's own background shows.
    GridRect last;
    ASSERT_TRUE(grid->GetCellRect(grid->GetRowCount() - 1, 1, &last));
    // The point read next must lie well inside the image and below the rows; if the rows filled
    // the grid, no background would show there.
    ASSERT_LT(last.bottom + 5, image.height() - 20);
    EXPECT_EQ(image.pixelColor(last.left + 3, last.bottom + 5), QColor(65, 65, 65));
}

TEST_F(BigScreenResultTest, ResultModePicksTheViewAndKeepsItForTheSameMode) {
    auto* w = OpenCurrent(AddHeat("NumberOfLaps", 101));
    Tick({w});
    EXPECT_EQ(w->GetGrid(), w->GetRaceResultView());
    // The race-result view's own column (570) is kept under the window's name at the change.
    EXPECT_EQ(Key("CurrentRaceDlg1", "BigGap_Show"), "");
    const struct {
        const char* mode;
        CKalveroGrid* (CreateGridDlg::*view)() const;
    } cases[] = {{"DiffTime", &CreateGridDlg::GetDiffTimeView},
                 {"Position", &CreateGridDlg::GetQualifyView},
                 {"BestLap", &CreateGridDlg::GetQualifyView},
                 {"Points", &CreateGridDlg::GetQualifyView},
                 {"NumberOfLaps", &CreateGridDlg::GetRaceResultView}};
    // Ids run from 201 to 205, so each case is a new heat as well as a new mode. The last case
    // returns to NumberOfLaps, which the same-mode check after the loop starts from.
    int id = 200;
    for (const auto& c : cases) {
        m_Main.runningOrLastId = AddHeat(c.mode, ++id)->AutoId;
        Tick({w});
        EXPECT_EQ(w->GetGrid(), (w->*c.view)()) << c.mode;
        // DiffTime comes first, so this is the change away from the race-result view, the moment
        // at which its column setting gets written.
        if (QLatin1String(c.mode) == QLatin1String("DiffTime"))
            EXPECT_EQ(Key("CurrentRaceDlg1", "BigGap_Show"), "1");
    }
    // The same mode again keeps the view and its layout: nothing is saved or read again.
    const int columns = w->GetGrid()->GetColumnRecordCount();
    // Without columns the comparison below would hold as 0 == 0, and GetColumns()[0] would read
    // past the end.
    ASSERT_GT(columns, 0);
    m_Main.runningOrLastId = AddHeat("NumberOfLaps", ++id)->AutoId;
    Tick({w});
    EXPECT_EQ(w->GetGrid(), w->GetRaceResultView());
    EXPECT_EQ(w->GetGrid()->GetColumnRecordCount(), columns);
    EXPECT_EQ(w->GetGrid()->GetColumns()[0].id, 561); // the big-screen set
}

TEST_F(BigScreenResultTest, WithoutAHeatTheGridEmptiesAndTheHeaderStays) {
    auto* w = OpenCurrent(AddHeat("NumberOfLaps", 101));
    Tick({w});
    const QString header = Header(w);
    ASSERT_FALSE(header.isEmpty());
    ASSERT_GT(Rows(w), 1);
    m_Main.runningOrLastId = 0;
    Tick({w});
    EXPECT_EQ(Header(w), header);
    // What is left is the fixed header row; the check before the change made sure there were other
    // rows to lose.
    EXPECT_EQ(Rows(w), w->GetGridCtrl()->GetFixedRowCount());
}

TEST_F(BigScreenResultTest, ClosingForgetsTheWindowsActivityStamp) {
    for (bool current : {false, true}) {
        Activity* heat = AddHeat("NumberOfLaps", current ? 102 : 101);
        m_Main.previousId = m_Main.runningOrLastId = heat->AutoId;
        // The cast gives both branches one pointer type, as the two window classes do not convert
        // to each other.
        CreateGridDlg* w = current ? static_cast<CreateGridDlg*>(OpenWindow<CurrentRaceDlg>())
                                   : OpenWindow<PreviousRaceDlg>();
        // Kept as a copy, because the lambda and the failure message use the name after OnCancel
        // has closed the window.
        const QString name = w->GetWindowName();
        Tick({w});
        const auto stamped = [&] {
            return CCurrentRaceRecord::GetRefreshItems().count({name, QStringLiteral("U_ACTIVITY")}) > 0;
        };
        ASSERT_TRUE(stamped());
        w->OnCancel();
        EXPECT_FALSE(stamped()) << name.toStdString();
    }
}

} // namespace
