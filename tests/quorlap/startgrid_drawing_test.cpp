/*
 * Checks the page geometry of the drawn start grid, the start list and the result page header,
 * mostly without painting. Each test hands entries or sizes to a layout function and compares the
 * rectangles and texts it returns, so a page size in round numbers makes the expected values easy
 * to work out. Only one test goes on to draw a page, and it looks at single pixels of the image.
 * Grid and list both put thirty places on a page, while page indexes count from 0.
 */
#include "keldra/model/activity.h"
#include "keldra/model/transponder.h"
#include "quorlap/views/resultpageheader.h"
#include "quorlap/views/startgriddrawing.h"
#include "tests/quorlap/views_windows.h"

#include <QImage>
#include <QPainter>

namespace {

using StartGridDrawing::Entry;

// The defaults describe a driver who is shown, so a test names only what differs. The name is
// never empty, which Filled relies on to tell a taken box from an empty one.
Entry At(int position, int car = 0, bool active = true, bool disq = false, bool abandoned = false) {
    return Entry{position, car, QStringLiteral("D%1").arg(position), active, disq, abandoned};
}

// The positions of the page whose box holds a name.
std::vector<int> Filled(const StartGridDrawing::Page& page) {
    std::vector<int> filled;
    for (const auto& box : page.boxes)
        if (!box.name.isEmpty())
            filled.push_back(box.position);
    return filled;
}

class StartGridDrawingTest : public ViewsTest {};

TEST_F(StartGridDrawingTest, BoxesFollowStartPositionsWithGapsAndSharedPlaces) {
    // Position 0 and a second driver at 3 are passed over; 33 still prints on page two.
    const std::vector<Entry> entries{At(0), At(1), At(3), At(3), At(5), At(33), At(40, 0, false)};
    ASSERT_EQ(StartGridDrawing::PageCount(entries), 2);
    const auto one = StartGridDrawing::LayoutPage(entries, 0, 1000, 1500, false, false);
    EXPECT_EQ(Filled(one), std::vector<int>({1, 3, 5}));
    const auto two = StartGridDrawing::LayoutPage(entries, 1, 1000, 1500, false, false);
    // Page two starts at position 31 whether or not anyone stands there. The inactive driver at 40
    // belongs to this page too but leaves no name on it.
    EXPECT_EQ(two.boxes.front().position, 31);
    EXPECT_EQ(Filled(two), std::vector<int>({33}));
}

TEST_F(StartGridDrawingTest, DisqualifiedAndAbandonedInPreparedHeatLeaveEmptyBoxes) {
    struct Case {
        bool prepared;
        std::vector<int> filled;
    };
    const std::vector<Entry> entries{At(1, 7), At(2, 8, true, true), At(3, 9, true, false, true), At(4, 10)};
    // A disqualified driver is left out in both cases, an abandoned one only when the heat is
    // prepared. That is why position 3 is in the first list and missing from the second.
    for (const Case& c : {Case{false, {1, 3, 4}}, Case{true, {1, 4}}}) {
        const auto page = StartGridDrawing::LayoutPage(entries, 0, 1000, 1500, false, c.prepared);
        EXPECT_EQ(Filled(page), c.filled) << c.prepared;
        // The box of the disqualified driver stays in its place with car number 0, so those behind
        // do not move up.
        EXPECT_EQ(page.boxes[1].carNumber, 0);
        EXPECT_EQ(page.boxes[0].carNumber, 7);
    }
    std::vector<Entry> thirtyOne;
    for (int p = 1; p <= 31; ++p)
        thirtyOne.push_back(At(p, p));
    EXPECT_EQ(StartGridDrawing::PageCount(thirtyOne), 2);
    EXPECT_EQ(Filled(StartGridDrawing::LayoutPage(thirtyOne, 1, 1000, 1500, false, false)),
              std::vector<int>({31}));
}

TEST_F(StartGridDrawingTest, BoxesStaggerInTwoColumnsFromThePoleSide) {
    const double W = 1000, H = 1510;
    for (bool poleRight : {false, true}) {
        // With no entries the page still has all its thirty boxes, so the geometry can be tested
        // without drivers.
        const auto page = StartGridDrawing::LayoutPage({}, 0, W, H, poleRight, false);
        ASSERT_EQ(page.boxes.size(), 30u);
        const auto& b = page.boxes;
        EXPECT_DOUBLE_EQ(b[0].rect.left(), poleRight ? 590 : 90) << poleRight;
        EXPECT_DOUBLE_EQ(b[1].rect.left(), poleRight ? 90 : 590);
        EXPECT_DOUBLE_EQ(b[2].rect.left(), b[0].rect.left());
        EXPECT_DOUBLE_EQ(b[0].rect.width(), 320);
        // Even positions step down a quarter row, odd ones a row; the heights keep their
        // proportions however the column is squeezed to stay on the page.
        const double even = b[1].rect.top() - b[0].rect.top();
        EXPECT_NEAR((b[2].rect.top() - b[1].rect.top()) / even, 4.0, 1e-9);
        // With H = 1510 a row is 100 and a quarter row 25, so a box is 80 + 25 = 105 high, or 4.2
        // quarter rows. Unsqueezed, the last box would end 15 + 14 * 4 + 4.2 = 75.2 quarter rows,
        // or 1880, below the top of the first. That is more than the page holds, so ratios are
        // compared and not lengths.
        EXPECT_NEAR(b[0].rect.height() / even, (0.8 * H / 15.1 + H / 60.4) / (H / 60.4), 1e-9);
        EXPECT_NEAR(b[3].rect.top() - b[2].rect.top(), even, 1e-9);
        EXPECT_GT(b[0].rect.top(), page.titleLineY);
        EXPECT_LE(b[29].rect.bottom(), H + 1e-6);
        // Together with the line above, this makes the squeezed column fill the page to within 2
        // units of its bottom edge.
        EXPECT_GT(b[29].rect.bottom(), H - 2);
    }
    // It draws onto an image.
    QImage image(1000, 1510, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const auto page = StartGridDrawing::LayoutPage({At(1, 7)}, 0, W, H, false, false);
    StartGridDrawing::DrawPage(painter, page, H, "Grid");
    painter.end();
    const QRectF r = page.boxes[0].rect;
    EXPECT_NE(image.pixelColor(int(r.center().x()), int(r.top())), QColor(Qt::white)) << "top edge";
    // The left side line must stop short of the bottom, so the pixel just above the lower left
    // corner is still white.
    EXPECT_EQ(image.pixelColor(int(r.left()), int(r.bottom()) - 1), QColor(Qt::white)) << "open bottom";
}

TEST_F(StartGridDrawingTest, StartListRowsByCarNumberAndPagesOfThirty) {
    Activity heat(1, "Heat");
    // Given out of order to show the sorting. Car 5 is inactive and car 9 disqualified, so three
    // rows are left.
    const std::vector<std::tuple<int, bool, bool>> drivers{
        {123, true, false}, {7, true, false}, {42, true, false}, {5, false, false}, {9, true, true}};
    int id = 0;
    for (auto [number, active, disq] : drivers) {
        Car car(++id);
        car.number = number;
        car.transponder = 1000 + number;
        auto p = std::make_unique<ParticiPant>(&heat, QStringLiteral("N%1").arg(number), car, id);
        p->SetActive(active);
        p->SetDisq(disq);
        p->GetPerson().SetText(Person::Club, "Klubb");
        heat.GetParticipants().push_back(std::move(p));
    }
    const auto rows = StartListDrawing::RowsOf(heat);
    ASSERT_EQ(rows.size(), 3u);
    // Numbers are padded to three characters, yet the order is by value: as plain text 123 would
    // come before 42 and 7.
    EXPECT_EQ(rows[0][0], "  7");
    EXPECT_EQ(rows[1][0], " 42");
    EXPECT_EQ(rows[2][0], "123");
    EXPECT_EQ(rows[0][1], "N7");
    EXPECT_EQ(rows[0][4], "Klubb");
    QString transponder;
    // The expected text comes from Transponder itself, so the test does not depend on how 1007 is
    // written.
    Transponder::SetTransponderText(transponder, 1007);
    EXPECT_EQ(rows[0][6], transponder);

    // 61 rows print 30, 30 and 1, numbered on over the pages, headings at their places.
    const std::vector<QStringList> many(61, rows[0]);
    std::vector<size_t> perPage;
    for (int first = 0; first < 61; first += StartListDrawing::kRowsPerPage)
        perPage.push_back(StartListDrawing::LayoutPage(many, first, 30, 1000, 2000, 0.02, 0.77).rows.size());
    EXPECT_EQ(perPage, std::vector<size_t>({30, 30, 1}));
    const auto last = StartListDrawing::LayoutPage(many, 60, 30, 1000, 2000, 0.02, 0.77);
    // The row number goes on from the first index given: row 60, counted from 0, prints as 61.
    EXPECT_EQ(last.rows[0][0].text, "61");
    EXPECT_EQ(last.title.text, T(649));
    const double fractions[] = {0.0472, 0.0944, 0.1298, 0.354, 0.413, 0.472, 0.649, 0.885};
    ASSERT_EQ(last.headings.size(), 8u);
    for (int c = 0; c < 8; ++c) {
        EXPECT_NEAR(last.headings[size_t(c)].rect.left(), fractions[c] * 1000, 1e-9);
        // Cells and headings must share their left edges exactly, or the columns would not line
        // up.
        EXPECT_EQ(last.rows[0][size_t(c)].rect.left(), last.headings[size_t(c)].rect.left());
    }
    EXPECT_EQ(last.headings[1].text, " " + T(201));
    EXPECT_DOUBLE_EQ(last.boldHeight, 0.77 * 2000 / 52);
    EXPECT_GE(last.title.rect.top(), 0.02 * 2000);
    // The list must stay between 0.02 and 0.79 of the height, here 40 to 1580.
    EXPECT_LE(last.rows.back().back().rect.bottom(), (0.02 + 0.77) * 2000 + 1e-6);
}

TEST_F(StartGridDrawingTest, ResultHeaderScalesWithItsShareAndFitsTheLogo) {
    struct Case {
        bool small;
        QSize logo;
        double height;
        QSizeF logoSize;
    };
    // Page 1000 x 2000, share 0.125: H = 125, the logo box 115 high and 195.5 wide.
    const Case cases[] = {
        {false, QSize(400, 100), 125, QSizeF(195, 48)},
        {false, QSize(100, 400), 125, QSizeF(28, 115)},
        {true, QSize(), 100, QSizeF()},
    };
    for (const Case& c : cases) {
        const auto h = ResultPageHeader::Layout(1000, 2000, 0.125, c.small, 10, c.logo, 0, false);
        EXPECT_DOUBLE_EQ(h.bandHeight, c.height);
        EXPECT_EQ(h.logoRect.isEmpty(), c.logoSize.isEmpty());
        if (!c.logoSize.isEmpty())
            EXPECT_EQ(h.logoRect.size(), c.logoSize);
        if (!c.logoSize.isEmpty()) {
            // The top is 5 for the flat logo as well as the tall one, so a logo hangs from the top
            // of its box and is centred only sideways.
            EXPECT_DOUBLE_EQ(h.logoRect.top(), 5);
            EXPECT_DOUBLE_EQ(h.logoRect.center().x(), h.band.center().x());
        }
    }
}

} // namespace
