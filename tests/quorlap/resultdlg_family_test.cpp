/*
 * Checks how result windows and the start list open, print and save, working from rows put into a
 * test database. Printing is checked in two ways: PageHead draws one page head onto an image whose
 * red or dark pixels are counted, and the print command writes a PDF whose bytes are searched.
 * PageHead also sets the member head, so it has to run before that rectangle is read. The
 * remaining tests compare plain values such as track texts, title bands and dialog sizes.
 */
#include "keldra/grid/gridprint.h"
#include "quorlap/service/savefilechooser.h"
#include "quorlap/views/dialogunits.h"
#include "quorlap/views/gridprintjob.h"
#include "quorlap/views/gridprintsession.h"
#include "quorlap/views/resultwindows.h"
#include "quorlap/views/startlistracingdlg.h"
#include "tests/quorlap/grids_harness.h"
#include "tests/quorlap/print_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrinter>

namespace {

class ResultDlgFamilyTest : public GridsTest, protected PdfPrinting {
protected:
    void SetUp() override {
        GridsTest::SetUp();
        InstallPdfChooser(m_Dir.File("family.pdf"));
    }
    void TearDown() override {
        // An empty chooser replaces the one a test put in. The lambda in the failed-save test
        // refers to that test's own loop variable, so it must not be left installed once the test
        // body has ended.
        InstallSaveFileChooser({});
        GridsTest::TearDown();
    }
    Activity* Heat() {
        RaceBuilder race("BestLap", "Finished");
        // Driver 1 gets {0, 30100}, driver 2 {0, 30200} and driver 3 {0, 30300}, so no two drivers
        // tie.
        for (int pos = 1; pos <= 3; ++pos)
            race.Laps(race.Driver(pos), {0, 30000 + pos * 100});
        return Select(race);
    }
    // A red picture for general setting 9.
    QString Logo() {
        QImage logo(200, 100, QImage::Format_RGB32);
        logo.fill(QColor(255, 0, 0));
        const QString path = m_Dir.File("logo.png");
        logo.save(path);
        return path;
    }
    // The window's first page head drawn onto an image of the page.
    QImage PageHead(GridDlg* w) {
        // 1131 / 800 is about 1.414, the proportion of an A4 sheet, so shares of the height fall
        // where they would on paper.
        QImage page(800, 1131, QImage::Format_RGB32);
        page.fill(Qt::white);
        const GridPrinting::PageLayout layout = GridPrinting::LayoutPages(
            *w->GetGridCtrl(), &page, w->GetGridCtrl()->font(), w->GetPrintHeaderPart() + 0.03, 0.03);
        GridPrinting::Bands bands;
        bands.centre = w->GetTitle();
        QPainter painter(&page);
        GridPrinting::MapPage(painter, &page, layout);
        w->PrintPage(painter, layout, bands, 0);
        painter.end();
        // The title height is in layout units and is scaled to pixels here. A title taking 0.11 of
        // the paper gives 124 of the 1131 rows. Callers read head only after this call.
        head = QRect(0, 0, page.width(), page.height() * layout.titleHeight / layout.paperHeight);
        return page;
    }
    static int Count(const QImage& image, const QRect& area, const std::function<bool(QColor)>& match) {
        int n = 0;
        // QRect's bottom() and right() are the last row and column inside the rectangle, so both
        // loops include them; an area 141 high from 0 runs over rows 0 to 140.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += match(image.pixelColor(x, y)) ? 1 : 0;
        return n;
    }
    // The bounds are loose so that edge pixels blended by scaling still count while they are
    // mostly red; white fails on green and blue.
    static bool Red(QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }
    static bool Ink(QColor c) { return c.lightness() < 128; }

    QRect head;
};

TEST_F(ResultDlgFamilyTest, ResultWindowsPrintUnderThePageHeaderWithTheLogo) {
    // With setting 12 at 1 the print command asks through the chooser that SetUp installed, which
    // leads the job to family.pdf.
    SettingScope ask(12, "1", m_Conn);
    Heat();
    // Tracks already in the table are taken out of use first, so that T1 is the one whose texts
    // and address reach the page head.
    m_Db.Exec("UPDATE tracklicens SET used = 0");
    m_Db.Exec("INSERT INTO tracklicens (tracklicens, trackname, used, notice, adress, zipcode, city) VALUES "
              "('T1', 'Ring', 1, 'Org', 'Road 1', '123 45', 'Town')");
    std::vector<GridDlg*> windows = {OpenWindow<QualifyDlg>(), OpenWindow<RaceResultDlg>()};
    for (GridDlg* w : windows) {
        SCOPED_TRACE(w->GetWindowName().toStdString());
        for (bool loads : {true, false}) {
            // The second pass names a picture that does not exist: the page must still print its
            // texts, with no red at all.
            SettingScope logo(9, loads ? Logo() : m_Dir.File("missing.png"), m_Conn);
            const QImage page = PageHead(w);
            const int red = Count(page, QRect(0, 0, page.width(), page.height() / 8), Red);
            if (loads) {
                // The point tested below is x = 800 / 2 - 10 = 390 and y = 1131 * 0.125 / 4 = 35,
                // a quarter of the way down a band one eighth of the page high. It is red only if
                // the logo reaches across the middle.
                EXPECT_GT(red, 100);
                // Centred across the band.
                EXPECT_EQ(page.pixelColor(page.width() / 2 - 10, page.height() * 0.125 / 4),
                          QColor(255, 0, 0));
            } else {
                EXPECT_EQ(red, 0);
            }
            EXPECT_GT(Count(page, head, Ink), 0) << "the heat's name, company, address and track";
        }
        // The whole job: the logo is in the document.
        SettingScope logo(9, Logo(), m_Conn);
        // The file of the previous window would satisfy the checks below, so it is removed before
        // the print command runs.
        QFile::remove(m_Dir.File("family.pdf"));
        w->OnCommand(32862);
        QFile pdf(m_Dir.File("family.pdf"));
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
        // A PDF declares a picture in a dictionary that stays readable in front of the compressed
        // data, so a search of the raw bytes finds it.
        EXPECT_TRUE(pdf.readAll().contains("/Subtype /Image"));
    }
}

TEST_F(ResultDlgFamilyTest, LapListPrintsItsPrintTitleInTheGridsHeaderBand) {
    Heat();
    auto* w = OpenWindow<LapListDlg>();
    // The band's last third, below the window title centred in it.
    const auto inkInLastLine = [&] {
        // PageHead comes first because it sets head, which the next lines measure. For a head 124
        // rows high, line is 41 and the strip covers rows 82 to 122.
        const QImage page = PageHead(w);
        const int line = head.height() / 3;
        return Count(page, QRect(0, head.bottom() - line, page.width(), line), Ink);
    };
    // The strip may hold other dark pixels, so the count with an empty title is the base that the
    // count with a title must exceed.
    w->GetGridCtrl()->SetPrintTitle(QString(), nullptr);
    const int without = inkInLastLine();
    w->GetGridCtrl()->SetPrintTitle(QStringLiteral("WWWW MMMM"), nullptr);
    EXPECT_GT(inkInLastLine(), without);
}

TEST_F(ResultDlgFamilyTest, FailedSaveDialogTellsItsErrorAndWritesNothing) {
    auto* window = Open(new RaceWindow(&m_Main, m_Conn, "Export", {201, 279}));
    // Error 0 must end without a message, while 12290 must be told with its number. Neither may
    // leave a file.
    for (int error : {0, 12290}) {
        // Drops the messages of the previous round, so the texts compared below belong to this
        // error alone.
        TestPrompter().Clear();
        InstallSaveFileChooser(
            [&](const SaveFileRequest&, QWidget*) { return SaveFileAnswer::Failed(error); });
        window->OnCommand(32934);
        if (error)
            EXPECT_EQ(TestPrompter().Texts(), QStringList{"Save to file failed with error 12290"});
        else
            EXPECT_TRUE(TestPrompter().Texts().isEmpty());
    }
    EXPECT_TRUE(QDir(m_Dir.Path()).entryList({"*.txt", "*.html", "*.xls"}, QDir::Files).isEmpty());
}

TEST_F(ResultDlgFamilyTest, StartListOpensAtItsDialogSize) {
    auto* w = new StartListRacingDlg(&m_Main, m_Conn);
    w->SetProfile(&m_Ini);
    m_Main.AddAndCreatThisDialog(w);
    EXPECT_EQ(w->geometry(), DialogTemplateRect(196, 102));
    // The rectangle also carries a position, so the size is checked once more against the bare
    // conversion for the application's font.
    EXPECT_EQ(w->size(), DialogUnitsToPixels(196, 102, QApplication::font()));
}

TEST_F(ResultDlgFamilyTest, TrackTextsComeFromTheTrackInUse) {
    m_Db.Exec("UPDATE tracklicens SET used = 0");
    // The unused track has the lower key, A0 before T1, so code that simply took the first row
    // would return Old and fail.
    m_Db.Exec(
        "INSERT INTO tracklicens (tracklicens, trackname, used, notice) VALUES ('A0', 'Old', 0, 'Gone')");
    m_Db.Exec(
        "INSERT INTO tracklicens (tracklicens, trackname, used, notice, adress, zipcode, city, notice2, "
        "notice3, notice4, notice5) VALUES ('T1', 'Ring', 1, 'Org line', 'Road 1', '123 45', 'Town', "
        "'Two', 'Three', 'Four', 'Five')");
    const TrackTexts texts = TrackTextsOf(m_Conn);
    EXPECT_EQ(texts.trackName, "Ring");
    EXPECT_EQ(texts.organiserLine, "Org line");
    EXPECT_EQ(texts.addressLine, "Road 1 123 45 Town");
    // Only notices 2 to 4 become extra lines; notice 5 has a field of its own.
    EXPECT_EQ(texts.extraLines, (QStringList{"Two", "Three", "Four"}));
    EXPECT_EQ(texts.fifthLine, "Five");

    m_Db.Exec("UPDATE tracklicens SET used = 0");
    EXPECT_TRUE(TrackTextsOf(m_Conn).trackName.isEmpty());
    EXPECT_TRUE(TrackTextsOf(nullptr).organiserLine.isEmpty());
}

TEST_F(ResultDlgFamilyTest, TitleBandNamesTheHeatTheWindowAndTheTrack) {
    Activity heat(5, QStringLiteral("Final A"));
    TrackTexts track;
    track.trackName = "Ring";
    track.organiserLine = "Org";
    struct Case {
        const Activity* heat;
        QString company;
        QString left, right;
    };
    // Company and track are joined by a space only when there is a company: "Club Ring", but
    // "Ring" without a leading space. Without a heat the left band is empty.
    const Case cases[] = {
        {&heat, "Club", "Final A", "Club Ring"},
        {&heat, "", "Final A", "Ring"},
        {nullptr, "", "", "Ring"},
    };
    for (const Case& c : cases) {
        // The rows share one heat object, so its company has to be set before the bands of each
        // row are made.
        heat.SetCompany(c.company);
        const GridPrinting::Bands bands = GridPrintSession::MakeBands(&m_Main, "Title", c.heat, track);
        EXPECT_EQ(bands.left, c.left);
        EXPECT_EQ(bands.centre, "Title");
        EXPECT_EQ(bands.right, c.right);
        EXPECT_EQ(bands.footerLeft, "Org");
        EXPECT_EQ(bands.pageOfPattern, T(412));
        EXPECT_EQ(bands.timePattern, T(207));
    }
}

TEST_F(ResultDlgFamilyTest, FixedRowsHeadEveryPrintedPage) {
    CKalveroGridCtrl grid(&m_Ini, nullptr);
    grid.SetColumnCount(2);
    grid.SetRowCount(121);
    grid.SetFixedRowCount(1);
    for (int c = 0; c < 2; ++c)
        grid.SetColumnWidth(c, 200);
    // This is the only text in column 1, so dark pixels found there can come from nothing but the
    // caption.
    grid.SetItemText(0, 1, QStringLiteral("WWWWWWWW"));
    for (int r = 1; r <= 120; ++r) {
        grid.SetItemText(r, 0, QString::number(r));
        grid.SetRowHeight(r, 20);
    }
    grid.SetRowHeight(0, 20);
    QImage page(400, 566, QImage::Format_RGB32);
    const GridPrinting::PageLayout layout = GridPrinting::LayoutPages(grid, &page, grid.font(), 0.11, 0.03);
    // Without a second page the loop would pass without showing that the caption is repeated.
    ASSERT_GT(layout.Pages(), 1);
    for (int p = 0; p < layout.Pages(); ++p) {
        page.fill(Qt::white);
        QPainter painter(&page);
        GridPrinting::MapPage(painter, &page, layout);
        GridPrinting::DrawGridRows(painter, grid, layout, p, layout.titleHeight);
        // The transform is read while the painter is still active, because it belongs to the
        // painter's state and is needed after end().
        const QTransform map = painter.combinedTransform();
        painter.end();
        // The inside of the caption cell of column 1, in device pixels.
        const QRect caption = map.mapRect(QRect(204, layout.titleHeight + 3, 192, 14));
        EXPECT_GT(Count(page, caption, Ink), 0) << "page " << p;
        // Column 1 starts at 200 and the inset of 4 keeps clear of the cell borders. Adding the
        // caption row's height of 20 to the offset of 3 gives 23, the first data row, whose cell
        // in this column has no text.
        const QRect data = map.mapRect(QRect(204, layout.titleHeight + 23, 192, 14));
        EXPECT_EQ(Count(page, data, Ink), 0) << "page " << p;
    }
}

} // namespace
