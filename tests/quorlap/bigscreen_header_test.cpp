/*
 * Checks the big screen header in three steps: which text is shown on each call, which font fits
 * it, and how a grid cell applies both without needless work. The text depends on a call counter
 * inside BigScreenHeaderText, so calls must be made in sequence on one object. The clock is fixed
 * at kNow, which keeps the elapsed time the same however long a test takes. The cell tests measure
 * with the real font and derive their expected sizes from that.
 */
#include "keldra/widgets/fontconv.h"
#include "quorlap/views/bigscreenheader.h"
#include "quorlap/views/kalverogridctrl.h"
#include "tests/model/racebuilder.h"
#include "tests/quorlap/leaderheat.h"
#include "tests/quorlap/views_windows.h"

#include <QFontMetrics>

namespace {
constexpr int64_t kNow = 1800000000;

// "Heat 3" with its leader on lap 3, elapsed seconds after its start.
std::unique_ptr<Activity> Heat(const QString& who, const QString& length, const QString& status,
                               int64_t elapsed = 125) {
    // The default of 125 seconds is what the tests expect to see as 2:05.
    auto heat = LeaderOnLapThree(who, length, status, elapsed, kNow);
    heat->name = "Heat 3";
    return heat;
}

class BigScreenHeaderTest : public ViewsTest {
protected:
    ClockScope clock{kNow};
    CountFirstLapScope firstLap{true};
};

TEST_F(BigScreenHeaderTest, TextRotatesThroughEightPhasesOfFiveCalls) {
    auto heat = Heat("Lap", "10", "Running");
    int asked = 0;
    BigScreenHeaderText header("title", [&] {
        ++asked;
        return QStringLiteral("Välkommen");
    });
    const QString laps = "title Heat 3 " + T(146) + " 3 av 10";
    const QString time = "title Heat 3 " + T(127) + " 2:05";
    for (int call = 1; call <= 40; ++call) {
        // The phase is the call number divided by 5, modulo 8: phases 0 to 2 show laps, 3 to 5
        // time, 6 and 7 the notice. Counting starts at 1, so the first phase has four calls, and
        // call 40 gives 8, which wraps to 0.
        const QString expected = call < 15 ? laps : call < 30 ? time : call < 40 ? "title Välkommen" : laps;
        EXPECT_EQ(header.Next(*heat), expected) << call;
    }
    // Calls 30 to 39 show the notice, so the callback runs ten times in 40 calls.
    EXPECT_EQ(asked, 10); // the fifth line is read only while it is shown
}

TEST_F(BigScreenHeaderTest, HeatKindAndFifthLineDecideThePhaseTexts) {
    struct Case {
        const char* who;
        const char* status;
        QString fifthLine;
        QString lapsPhase, timePhase, noticePhase; // calls 1, 15 and 30
    };
    const QString laps = " " + T(146) + " 3 av 10";
    // A finished lap heat keeps its laps in the time phase, and a time heat shows its name only. A
    // notice of 15 characters drops the title but keeps the space, one of 14 still has it, and an
    // empty one gives way to the heat name.
    const std::vector<Case> cases{
        {"Lap", "Finished", "Hi", "t Heat 3" + laps, "t Heat 3" + laps, "t Hi"},
        {"Time", "Running", "Hi", "t Heat 3", "t Heat 3", "t Hi"},
        {"Lap", "Running", "Fifteen chars!!", "t Heat 3" + laps, "t Heat 3 " + T(127) + " 2:05",
         " Fifteen chars!!"},
        {"Lap", "Running", "Fourteen chars", "t Heat 3" + laps, "t Heat 3 " + T(127) + " 2:05",
         "t Fourteen chars"},
        {"Time", "Running", "", "t Heat 3", "t Heat 3", " Heat 3"},
    };
    for (const Case& c : cases) {
        auto heat = Heat(c.who, c.who == QLatin1String("Lap") ? "10" : "12", c.status);
        BigScreenHeaderText header("t", [&] { return c.fifthLine; });
        std::vector<QString> texts;
        for (int call = 1; call <= 30; ++call)
            texts.push_back(header.Next(*heat));
        const std::string what = std::string(c.who) + " " + c.status + " " + c.fifthLine.toStdString();
        EXPECT_EQ(texts[0], c.lapsPhase) << what;
        EXPECT_EQ(texts[14], c.timePhase) << what;
        EXPECT_EQ(texts[29], c.noticePhase) << what;
    }
}

TEST(BigScreenFontFit, RuleRebuildsOnlyOutsideTheComfortableBand) {
    LOGFONT current;
    current.lfFaceName = "Arial";
    current.lfWeight = 400;
    current.lfHeight = -40;
    struct Case {
        QSize extent;
        int c, r;
        // The expected lfHeight: a font that grows gets the positive row height, one that shrinks
        // keeps its negative sign and is cut towards zero, so -19.6 becomes -19.
        std::optional<int> height; // nothing: the font stays
    };
    const std::vector<Case> cases{
        {{200, 40}, 300, 30, std::nullopt}, // r/t 0.75, c/w 1.5
        {{200, 40}, 400, 30, std::nullopt}, // r/t 0.75, c/w 2: tall enough
        {{200, 40}, 250, 40, std::nullopt}, // r/t 1.0, c/w 1.25
        {{200, 40}, 400, 20, 20},           // too low: r/t 0.5
        {{200, 40}, 400, 40, 40},           // r/t 1.0 and c/w 2: grows to the row
        {{400, 40}, 200, 40, -19},          // too wide: -40 * 0.5 * 0.98 = -19.6
        {{0, 40}, 200, 40, std::nullopt},   // no text
        {{200, 0}, 200, 40, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto font = FittedHeaderFont(current, c.extent, c.c, c.r);
        ASSERT_EQ(font.has_value(), c.height.has_value()) << c.extent.width() << " " << c.c << " " << c.r;
        if (!font)
            continue;
        EXPECT_EQ(font->lfHeight, *c.height);
        // A rebuilt font is always made heavy, whatever the weight before, but keeps its face.
        EXPECT_EQ(font->lfWeight, 900);
        EXPECT_EQ(font->lfFaceName, "Arial");
    }
    // The same font again is no rebuild.
    current.lfWeight = 900;
    current.lfHeight = 40;
    // The row calls for height 40 at weight 900, which the current font already has.
    EXPECT_FALSE(FittedHeaderFont(current, {200, 40}, 400, 40));
}

class BigScreenHeaderCellTest : public ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        grid.SetColumnCount(1);
        grid.SetRowCount(1);
        LOGFONT lf;
        lf.lfFaceName = "Arial";
        lf.lfHeight = -12;
        lf.lfWeight = 400;
        grid.setFont(FontFromLogFont(lf));
    }
    void Size(int c, int r) {
        grid.SetColumnWidth(0, c);
        grid.SetRowHeight(0, r);
    }
    // The sign differs between a grown and a shrunk font, so only the size is compared.
    int Height() const { return std::abs(LogFontFromFont(grid.font()).lfHeight); }

    // The cell keeps a pointer to the grid, so the grid is declared first and destroyed last.
    CKalveroGridCtrl grid{nullptr, nullptr};
    BigScreenHeaderCell cell{&grid};
};

TEST_F(BigScreenHeaderCellTest, ShortTextInAWideHeaderSetsTheFontOnce) {
    Size(2000, 60);
    for (int i = 0; i < 40; ++i)
        cell.Show("Hi");
    EXPECT_EQ(cell.FontChanges(), 1);
    // Forty calls may measure at most twice, so an unchanged text in an unchanged cell must not be
    // measured again.
    EXPECT_LE(cell.Measurements(), 2);
    EXPECT_EQ(Height(), 60);
    EXPECT_EQ(LogFontFromFont(grid.font()).lfWeight, 900);
    EXPECT_EQ(grid.GetItemText(0, 0), "Hi");
    EXPECT_EQ(grid.GetItemFormat(0, 0), TextFormat::DT_CENTER | TextFormat::DT_VCENTER |
                                            TextFormat::DT_SINGLELINE | TextFormat::DT_NOCLIP |
                                            TextFormat::DT_NOPREFIX);
}

TEST_F(BigScreenHeaderCellTest, TooWideTextShrinksOnceAndThenKeepsItsFont) {
    const QString text = "A header text far wider than its cell";
    Size(100, 15);
    const int width = QFontMetrics(grid.font()).horizontalAdvance(text);
    // Guards the premise of the test: if the text did fit, there would be nothing to shrink.
    ASSERT_GT(width, 100);
    cell.Show(text);
    EXPECT_EQ(cell.FontChanges(), 1);
    // The new height scales with cell width over text width, less two percent. A text 200 wide
    // would give 12 * 100 / 200 * 0.98 = 5.88, cut to 5.
    EXPECT_EQ(Height(), int(12 * 100.0 / width * 0.98));
    const int shrunk = Height();
    for (int i = 0; i < 40; ++i)
        cell.Show(text);
    EXPECT_EQ(cell.FontChanges(), 1);
    EXPECT_EQ(Height(), shrunk);
    // Cutting the height down and the two percent margin leave room for widths that do not scale
    // evenly with the font size.
    EXPECT_LE(QFontMetrics(grid.font()).horizontalAdvance(text), 100);
}

TEST_F(BigScreenHeaderCellTest, EmptyTextKeepsTheFont) {
    Size(400, 40);
    const QFont before = grid.font();
    // An empty text has no width to scale by, so the fit has to leave the font alone.
    EXPECT_NO_THROW(cell.Show(QString()));
    EXPECT_EQ(cell.FontChanges(), 0);
    EXPECT_EQ(grid.font(), before);
}

} // namespace
