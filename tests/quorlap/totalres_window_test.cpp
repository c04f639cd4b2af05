/*
 * Tests the total result window from its grid to its printed page. A competition is built in
 * memory, selected in the main window and shown by a TotalResultDlg, whose grid and title are then
 * read back. Printing runs through a chooser that directs the output to a PDF in the test's
 * directory, while the page layout is also computed directly from rows and an area. Grid and paper
 * follow different rules: the grid lists placed drivers only, and the paper adds the unplaced
 * ones. Both leave out inactive and precluded drivers.
 */
#include "quorlap/views/totalresultdlg.h"
#include "quorlap/views/totalresultgrid.h"
#include "tests/quorlap/grids_harness.h"
#include "tests/quorlap/print_support.h"

#include <QFile>
#include <QImage>
#include <QPainter>

namespace {

class TotalResWindowTest : public GridsTest, public PdfPrinting {
protected:
    void SetUp() override {
        GridsTest::SetUp();
        InstallPdfChooser(Pdf());
    }
    QString Pdf() const { return m_Dir.File("total.pdf"); }

    // A competition with placed drivers 1..placed (car number = start position), placed in reverse
    // car order, and further drivers as the test makes them.
    RaceBuilder Competition(int placed, const QString& status = QStringLiteral("Finished")) {
        // Standings of points are kept as stored.
        RaceBuilder race(QStringLiteral("PointPriority"), status);
        // The activity that the window shows is itself named Cup, which is why that name turns up
        // in the titles below.
        race.activity().name = "Cup";
        race.activity().SetCompany(QStringLiteral("Acme"));
        // With three drivers, car 1 gets position 3 and car 3 gets position 1, so a list sorted by
        // car cannot pass for one sorted by position.
        for (int i = 1; i <= placed; ++i)
            race.Driver(i)->SetResultPosition(placed + 1 - i);
        return race;
    }
};

// Drivers 5, 6 and 7 each miss one condition: a place, not being precluded, being active. Cars 6
// and 7 do have positions 5 and 6, so the gap between 4 and 7 in the grid shows that they were
// left out for the other reasons.
TEST_F(TotalResWindowTest, WindowListsPlacedActiveNotPrecludedDriversInPositionOrder) {
    RaceBuilder race = Competition(3);
    race.Driver(4, 0, QStringLiteral("Tom & Jerry"))->SetResultPosition(4);
    race.Driver(5)->SetResultPosition(0); // not placed
    race.Driver(6)->SetDisq(true);        // precluded
    // back() is the driver just added, here car 6.
    race.activity().GetParticipants().back()->SetResultPosition(5);
    ParticiPant* inactive = race.Driver(7);
    inactive->SetResultPosition(6);
    inactive->SetActive(false);
    race.Driver(8)->GetPerson().SetText(Person::Club, "Karting Club");
    race.activity().GetParticipants().back()->SetResultPosition(7);
    Select(race);

    auto* w = OpenWindow<TotalResultDlg>();
    EXPECT_EQ(w->GetWindowName(), "TotalResultDlg");
    EXPECT_EQ(w->GetTemplateId(), 156u);
    EXPECT_EQ(w->property("iconResource").toInt(), 207);
    EXPECT_TRUE(w->bOfferShowAllways());
    EXPECT_TRUE(w->bOfferExternPrint());
    EXPECT_FALSE(w->GetGridCtrl()->GetHiddenColUnhide());

    // Text numbers of the captions in column order. The same numbers serve as column ids.
    const std::vector<int> captions{136, 201, 131, 604, 603, 247, 262};
    ASSERT_EQ(w->GetGrid()->GetColumnRecordCount(), int(captions.size()));
    for (size_t c = 0; c < captions.size(); ++c) {
        EXPECT_EQ(w->GetGrid()->GetColumns()[c].id, captions[c]);
        EXPECT_EQ(w->GetGrid()->GetColumns()[c].width, 50);
        EXPECT_TRUE(w->GetGrid()->GetColumns()[c].show);
        EXPECT_EQ(Text(w, 0, int(c)), T(captions[c]));
    }
    // Rows: positions 1, 2, 3 (cars 3, 2, 1), 4 (car 4), 7 (car 8); the grid ends there.
    ASSERT_EQ(Rows(w), 6);
    const QStringList positions{"1", "2", "3", "4", "7"};
    const QStringList cars{"3", "2", "1", "4", "8"};
    for (int r = 1; r <= 5; ++r) {
        EXPECT_EQ(Text(w, r, 0), positions[r - 1]);
        EXPECT_EQ(Text(w, r, 1), cars[r - 1]);
    }
    EXPECT_EQ(Text(w, 4, 2), "Tom & Jerry");
    EXPECT_EQ(Text(w, 5, 3), "Karting Club");
    // DT_NOPREFIX keeps the ampersand in "Tom & Jerry" as a character; without it, text drawing
    // takes it as the mark for an underlined letter.
    EXPECT_EQ(w->GetGridCtrl()->GetItemFormat(4, 2),
              TextFormat::DT_LEFT | TextFormat::DT_SINGLELINE | TextFormat::DT_NOPREFIX);
}

TEST_F(TotalResWindowTest, CellsFollowTheirCaptions) {
    RaceBuilder race = Competition(1);
    ParticiPant& p = *race.activity().GetParticipants().front();
    p.GetPerson().SetText(Person::Country, "SE");
    p.GetPerson().SetText(Person::LicensClass, "A");
    p.GetPerson().SetText(Person::Team, "Red");
    // CellText needs no window and also knows captions that are not among the grid's columns, such
    // as 130 and 139. 604 is the club column, empty here because the driver has no club.
    const std::vector<std::pair<int, QString>> cases{
        {136, "1"},  {201, "1"}, {130, "1"},   {139, "4000000001"}, {131, "Driver1"},
        {603, "SE"}, {247, "A"}, {262, "Red"}, {604, ""},           {132, ""},
    };
    for (const auto& [caption, text] : cases)
        EXPECT_EQ(TotalResultGrid::CellText(p, caption), text) << caption;
}

TEST_F(TotalResWindowTest, NamesTakeTheLowestFreeNumberAndNoConnectionMakesNoGrid) {
    RaceBuilder race = Competition(2);
    Select(race);
    auto* first = OpenWindow<TotalResultDlg>();
    auto* second = OpenWindow<TotalResultDlg>();
    EXPECT_EQ(second->GetWindowName(), "TotalResultDlg2");
    // Closing the first window frees the plain name while the second keeps its 2, so the third
    // takes the plain name and not a 3.
    first->OnCancel();
    auto* third = OpenWindow<TotalResultDlg>();
    EXPECT_EQ(third->GetWindowName(), "TotalResultDlg");

    // Built directly and without a connection, the dialog has neither grid nor grid control, so
    // callers have to expect null from both.
    TotalResultDlg probe(nullptr, nullptr);
    EXPECT_EQ(probe.GetGridCtrl(), nullptr);
    EXPECT_EQ(probe.GetGrid(), nullptr);
    // A view without a valid activity has nothing to fill.
    m_Main.selectedId = 0;
    // With nothing selected and no activity handed over, the refresh has nothing to show and
    // reports false.
    third->GetGrid()->ReFreshActivity(nullptr);
    EXPECT_FALSE(third->GetGrid()->ReFresh());
    auto* offline = OpenWindow<TotalResultDlg>(nullptr);
    EXPECT_EQ(offline->GetGrid(), nullptr);
    // A refresh without a grid must not fail, and it leaves the title at its two fixed parts.
    offline->ForceRefresh();
    EXPECT_EQ(offline->windowTitle(), T(658) + T(152));
}

TEST_F(TotalResWindowTest, TitleLosesItsFirstPartOnceTheCompetitionIsLocked) {
    SettingScope ask(12, "1", m_Conn);
    RaceBuilder heat = Competition(2, QStringLiteral("Finished"));
    RaceBuilder cup(QStringLiteral("Position"), QStringLiteral("Finished"), 50);
    Activity* top = m_Main.AddActivity(cup.take());
    // The heat points to its parent by number and is also added to the parent's children, so the
    // link holds in both directions.
    heat.activity().SetParentId(top->AutoId);
    Activity* shown = Select(heat);
    ASSERT_TRUE(top->WeAddChildHere(shown));

    auto* w = OpenWindow<TotalResultDlg>();
    const QString open = T(658) + T(152);
    // The fresh window has only the fixed parts in its title; the activity's details come with the
    // refresh.
    EXPECT_EQ(w->windowTitle(), open);
    w->ForceRefresh();
    EXPECT_EQ(w->windowTitle(), open + " 100 Cup Acme");

    // Only the parent is locked and the shown heat stays Finished, so the title follows the top of
    // the tree.
    top->SetStatus(QStringLiteral("Locked"));
    w->ForceRefresh();
    EXPECT_EQ(w->windowTitle(), T(152) + " 100 Cup Acme");
    w->OnCommand(32862);
    // The printed document's name drops the first part in the same way, but carries no activity
    // details.
    EXPECT_EQ(docName, T(152));
    // Takes the heat out of its parent's children again before the activities are torn down.
    top->RemoveActivity(shown);
}

TEST_F(TotalResWindowTest, PaperListsEveryActiveNotPrecludedDriverThirtyAPage) {
    SettingScope ask(12, "1", m_Conn);
    // 58 placed drivers and the unplaced 59, 60 and 61 make 61 rows. 62 is precluded and 63
    // inactive, so neither is printed.
    RaceBuilder race = Competition(58);
    race.Driver(59)->SetResultPosition(0); // unplaced: printed all the same
    race.Driver(60);
    race.Driver(61);
    race.Driver(62)->SetDisq(true);
    race.Driver(63)->SetActive(false);
    Activity* cup = Select(race);

    const std::vector<QStringList> rows = TotalResultRows(*cup);
    ASSERT_EQ(rows.size(), 61u);
    // The ordering puts the unplaced first; they print without a position.
    EXPECT_EQ(rows[0], (QStringList{"", "59", "Driver59", "", "", "", ""}));
    // The three unplaced drivers fill rows 0 to 2, so position 1 follows in row 3. It belongs to
    // car 58, since places were given in reverse, and the last row holds position 58.
    EXPECT_EQ(rows[3], (QStringList{"1", "58", "Driver58", "", "", "", ""}));
    EXPECT_EQ(rows[60][0], "58");
    for (const QStringList& row : rows)
        EXPECT_FALSE(row[1] == "62" || row[1] == "63");

    auto* w = OpenWindow<TotalResultDlg>();
    w->OnCommand(32862);
    EXPECT_EQ(docName, T(658) + T(152));
    EXPECT_EQ(PdfPages(Pdf()), 3);
    const QSizeF area(794, 900);
    // 61 rows at 30 a page fill two pages and leave one row for the third.
    const std::vector<size_t> perPage{30, 30, 1};
    for (int page = 0; page < 3; ++page)
        EXPECT_EQ(TotalResultPage(w->GetTitle(), rows, page, area).rows.size(), perPage[size_t(page)]);
}

TEST_F(TotalResWindowTest, PageFontsAndColumnsFollowTheUsedHeightAndWidth) {
    const std::vector<QStringList> rows{{"1", "7", "Ann Berg", "A", "SE", "Club", "Team"}};
    const QSizeF area(1000, 2000);
    const StartListDrawing::Page page = TotalResultPage(QStringLiteral("Standing"), rows, 0, area);
    // Of a height of 2000, 0.98 * 0.77 * 2000 = 1509.2 is used, which gives a bold height of about
    // 29.02 and a normal height of 27.44.
    const double used = (1 - 0.02) * 0.77 * 2000;
    EXPECT_DOUBLE_EQ(page.boldHeight, used / 52);
    EXPECT_DOUBLE_EQ(page.normalHeight, used / 55);
    EXPECT_EQ(page.title.text, "Standing");
    // Each heading has its text number and its left edge as a share of the width, so 0.066 of 1000
    // is x = 66. The row's cells must start at the same x as their headings.
    const std::vector<std::pair<int, double>> headings{{561, 0},     {201, 0.066}, {279, 0.121}, {247, 0.374},
                                                       {603, 0.429}, {604, 0.484}, {262, 0.671}};
    ASSERT_EQ(page.headings.size(), headings.size());
    ASSERT_EQ(page.rows.size(), 1u);
    for (size_t c = 0; c < headings.size(); ++c) {
        EXPECT_EQ(page.headings[c].text, T(headings[c].first));
        EXPECT_NEAR(page.headings[c].rect.x(), headings[c].second * 1000, 1e-9);
        EXPECT_EQ(page.rows[0][c].rect.x(), page.headings[c].rect.x());
        EXPECT_EQ(page.rows[0][c].text, rows[0][int(c)]);
    }

    // Drawn to an image: the team's text stands in its column.
    QImage image(1000, 2000, QImage::Format_RGB32);
    // Black to begin with, so that the white corner checked at the end can only come from the page
    // being painted.
    image.fill(Qt::black);
    {
        // The painter lives in its own block, because painting must have ended before the pixels
        // are read.
        QPainter painter(&image);
        StartListDrawing::DrawPage(painter, page, QRectF(0, 0, 1000, 2000));
    }
    const QRect team = page.rows[0][6].rect.toRect();
    bool inked = false;
    // One pixel that is not white is enough, and both loops stop there.
    for (int x = team.left(); x < team.right() && !inked; ++x)
        for (int y = team.top(); y < team.bottom() && !inked; ++y)
            inked = image.pixelColor(x, y) != QColor(Qt::white);
    EXPECT_TRUE(inked);
    EXPECT_EQ(image.pixelColor(999, 1999), QColor(Qt::white));
}

TEST_F(TotalResWindowTest, CancelledOrNotThePrintLeavesTheWindowClosable) {
    SettingScope ask(12, "1", m_Conn);
    RaceBuilder race = Competition(3);
    Select(race);
    for (bool print : {false, true}) {
        SCOPED_TRACE(print);
        // Decides what the chooser returns: false cancels the print and true lets it go on.
        answer = print;
        // Removes what an earlier round may have left, so the file's existence speaks for this
        // round alone.
        QFile::remove(Pdf());
        auto* w = OpenWindow<TotalResultDlg>();
        // Runs while the chooser is open. Closing must be refused then, because the window is
        // still in use by the print command that opened the chooser.
        duringChoice = [w] {
            w->OnCancel();
            EXPECT_FALSE(w->IsClosed());
        };
        w->OnCommand(32862);
        EXPECT_EQ(QFile::exists(Pdf()), print);
        // Cleared because it holds a pointer to this round's window, which is closed next.
        duringChoice = {};
        w->OnCancel();
        EXPECT_TRUE(w->IsClosed());
    }
}

} // namespace
