// Start lists printed by the program's main window, to PDF.
#include "keldra/db/currentracerecord.h"
#include "keldra/grid/gridprint.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/raceclock.h"
#include "quorlap/service/datetoshow.h"
#include "quorlap/views/startgridwindows.h"
#include "tests/db/racerows.h"
#include "tests/quorlap/print_support.h"
#include "tests/quorlap/shell_support.h"
#include "tests/support/tempdir.h"

#include <QPrinter>
#include <ctime>

namespace {
// The using declaration makes CreateStartPos_AndPrint callable from the tests, which run the
// window's own pass instead of a copy of its steps.
class StartPosWindow : public CKalveroDlg {
public:
    explicit StartPosWindow(std::unique_ptr<CKalveroDB> db) : CKalveroDlg(nullptr, std::move(db)) {}
    using CKalveroDlg::CreateStartPos_AndPrint;
};

// A cup of two finished heats and a final fed from them, on a logged-on main window.
class StartPosMainWindow : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        RaceRows rows{m_Db};
        rows.RootUser();
        CCurrentRaceRecord::DeleteUserRefresh();
        DateToShow::Instance().Clear();
        now = std::time(nullptr);
        // The clock reads the fixture's member at each call, so a test moves the program's time
        // with ++now. TearDown has to remove the hook because it captures this.
        RaceClock::SetLocalClock([this] { return now; });
        const int cup = rows.Activity("Cup");
        const int heatA = rows.Activity("Heat A", "Finished", cup);
        const int heatB = rows.Activity("Heat B", "Finished", cup);
        finalId = rows.Activity("Final", "Prepared", cup);
        // relday counts days from 2000-01-01, so the activities fall on today. Bit 4 marks results
        // as computed and is taken off the cup and the final again below, which leaves it on the
        // two source heats.
        m_Db.Exec("UPDATE activity SET relday=current_date - DATE '2000-01-01',who_to_calculate_result="
                  "'NumberOfLaps',who_to_finish='Time',when_to_finish='10',flags=4");
        m_Db.Exec(
            QStringLiteral("UPDATE activity SET flags=0 WHERE autoid IN (%1,%2)").arg(cup).arg(finalId));
        // n runs on across both heats: heat A gets Driver 1 and 2, heat B Driver 3 and 4.
        int n = 0;
        for (int heat : {heatA, heatB})
            for (int place = 1; place <= 2; ++place)
                m_Db.Exec(QStringLiteral(
                              "WITH p AS (INSERT INTO person (name,lastname) VALUES ('Driver %3','L') "
                              "RETURNING autoid) INSERT INTO participant (activity,person,active,startpos,"
                              "resultpos) SELECT %1,autoid,1,%2,%2 FROM p")
                              .arg(heat)
                              .arg(place)
                              .arg(++n));
        // Heat A feeds seats 1 and 3, heat B seats 2 and 4. The final has no participant rows yet,
        // so the pass has to insert them.
        m_Db.Exec(
            QStringLiteral("INSERT INTO generatestartpos (activity,activitysource,startposmin,startposmax,"
                           "startposbetween,resultmin) VALUES (%1,%2,1,3,1,1),(%1,%3,2,4,1,1)")
                .arg(finalId)
                .arg(heatA)
                .arg(heatB));
        SetValueGeneralSettings(12, 1, nullptr);
        // With setting 15 on, a first fill marks the start list due, and the print step looks for
        // that mark.
        SetValueGeneralSettings(15, 1, nullptr);
        SetValueGeneralSettings(23, 0, nullptr);
        // Stands in for the printer choice: each print goes to its own numbered PDF, and returning
        // true lets it go on.
        InstallGridPrinterChooser([this](QPrinter* printer, QWidget*) {
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(dir.File(QStringLiteral("list%1.pdf").arg(++printed)));
            return true;
        });
        window = std::make_unique<StartPosWindow>(std::make_unique<CKalveroDB>());
        window->OnInitDialog();
        LogOnAs(*window, m_Db.CreateUser("STARTWIN", "pw", true), "pw");
        ASSERT_TRUE(window->GetDB()->IsOpen());
        window->GetAllActivity(0, nullptr);
    }
    void TearDown() override {
        InstallGridPrinterChooser({});
        // The connection is closed while the window that owns it still exists.
        if (window->GetDB()->IsOpen())
            window->CloseDbDirect();
        window.reset();
        DateToShow::Instance().Clear();
        CCurrentRaceRecord::DeleteUserRefresh();
        RaceClock::SetLocalClock({});
        ShellTest::TearDown();
    }

    TempDir dir;
    int printed = 0;
    int finalId = 0;
    int64_t now = 0;
    std::unique_ptr<StartPosWindow> window;
};
} // namespace

// The start-position window already open is closed, opened again on the final and printed.
TEST_F(StartPosMainWindow, FilledFinalPrintsItsStartListOnce) {
    // Leaves a start-position window open beforehand, so the pass meets one it did not open
    // itself.
    ASSERT_NE(window->Opener().OpenSingle<StartGridDlg>(), nullptr);
    ++now;
    window->CreateStartPos_AndPrint();
    EXPECT_EQ(
        m_Db.Value(QStringLiteral("SELECT string_agg(p.name,',' ORDER BY startpos) FROM participant JOIN "
                                  "person p ON p.autoid=person WHERE activity=%1")
                       .arg(finalId)),
        "Driver 1,Driver 3,Driver 2,Driver 4");
    EXPECT_EQ(printed, 1);
    EXPECT_GE(PdfPages(dir.File("list1.pdf")), 1);
    // The mask 11 covers bits 8, 2 and 1. The result 9 means all rules applied and list printed,
    // with the due bit 2 cleared.
    EXPECT_EQ(m_Db.Value(QStringLiteral("SELECT flags & 11 FROM activity WHERE autoid=%1").arg(finalId)),
              "9");
    EXPECT_TRUE(window->Windows().IsEmpty());
    EXPECT_TRUE(boxes->boxes.empty());

    // Bit 8 keeps the second pass from filling the final again and bit 2 is no longer set, so
    // nothing is printed.
    ++now;
    window->CreateStartPos_AndPrint();
    EXPECT_EQ(printed, 1) << "printed once";
}
