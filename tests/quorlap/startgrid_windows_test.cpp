/*
 * Drives the drawn start grid and the start list as windows: their names and titles, their
 * printing to a PDF and their closing. A test selects a heat with a number of drivers, opens
 * windows on it and sends the print command, 32862. A prepared chooser supplies the file name, and
 * the pages of the resulting PDF are counted. Its hook lets a test act on the window while the
 * choice is still open.
 */
#include "keldra/grid/gridprint.h"
#include "quorlap/views/startgridgraphicdlg.h"
#include "quorlap/views/startlistracingdlg.h"
#include "tests/quorlap/grids_harness.h"
#include "tests/quorlap/print_support.h"

#include <QFile>
#include <QImage>
#include <QPrinter>
#include <QRegularExpression>

namespace {

class StartGridWindowsTest : public GridsTest, protected PdfPrinting {
protected:
    void SetUp() override {
        GridsTest::SetUp();
        InstallPdfChooser(Pdf());
    }
    QString Pdf() const { return m_Dir.File("drawn.pdf"); }
    // A heat with drivers at the given start positions.
    Activity* Heat(int drivers, const QString& status = QStringLiteral("Running")) {
        RaceBuilder race(QStringLiteral("NumberOfLaps"), status);
        for (int p = 1; p <= drivers; ++p)
            race.Driver(p);
        return Select(race);
    }
    StartListRacingDlg* OpenList() {
        auto* w = new StartListRacingDlg(&m_Main, m_Conn);
        w->SetProfile(&m_Ini);
        m_Main.AddAndCreatThisDialog(w);
        return w;
    }
};

TEST_F(StartGridWindowsTest, DrawnGridWindowsAreNamedTitledAndPrintPagesOfThirty) {
    SettingScope ask(12, "1", m_Conn);
    Heat(31);
    auto* first = OpenWindow<StartGridGraphicDlg>();
    auto* second = OpenWindow<StartGridGraphicDlg>();
    EXPECT_EQ(first->GetWindowName(), "StartGridDlg11");
    // Open windows of one kind need different names; here the numbering starts at 11, while the
    // start list leaves its first window unnumbered.
    EXPECT_EQ(second->GetWindowName(), "StartGridDlg12");
    EXPECT_EQ(first->GetTitle(), T(458));
    EXPECT_EQ(first->property("iconResource").toInt(), 372);
    first->resize(300, 200);
    // The grid reaches 4 pixels past the window on each side: 300 + 8 by 200 + 8.
    EXPECT_EQ(first->GetGridCtrl()->geometry(), QRect(-4, -4, 308, 208));

    first->OnCommand(32862);
    EXPECT_EQ(docName, T(458));
    EXPECT_EQ(PdfPages(Pdf()), 2);
}

TEST_F(StartGridWindowsTest, HeatWithChildrenHasNoDrawnGrid) {
    SettingScope ask(12, "1", m_Conn);
    Activity* heat = Heat(3);
    auto* window = OpenWindow<StartGridGraphicDlg>();
    EXPECT_EQ(window->GetActivityToBeUsed(), heat);
    RaceBuilder child(QStringLiteral("NumberOfLaps"), QStringLiteral("Running"), 101);
    child.activity().SetParentId(heat->AutoId);
    ASSERT_TRUE(heat->WeAddChildHere(&child.activity()));
    // One child is enough to leave the open window without a heat to draw, so the print command
    // ends before a file is asked for.
    EXPECT_EQ(window->GetActivityToBeUsed(), nullptr);
    window->OnCommand(32862);
    EXPECT_EQ(chooserCalls, 0);
    // The child is a local of this test, so it is taken off the heat before it goes out of scope.
    heat->RemoveActivity(&child.activity());
}

TEST_F(StartGridWindowsTest, CancelledOrNotThePrintLeavesTheWindowClosable) {
    SettingScope ask(12, "1", m_Conn);
    Heat(3);
    for (bool print : {false, true}) {
        SCOPED_TRACE(print);
        answer = print;
        // Each pass starts without a file, so one left from before cannot be taken for a new
        // print.
        QFile::remove(Pdf());
        std::vector<Modeless*> windows{OpenWindow<StartGridGraphicDlg>(), OpenList()};
        for (Modeless* w : windows) {
            duringChoice = [w] {
                // Closing is refused while the choice is open, because the print command is still
                // running on this window.
                w->OnCancel();
                EXPECT_FALSE(w->IsClosed());
            };
            w->OnCommand(32862);
            EXPECT_EQ(QFile::exists(Pdf()), print);
            // The hook expects the window to stay open, so it is dropped before the real close.
            duringChoice = {};
            w->OnCancel();
            EXPECT_TRUE(w->IsClosed());
        }
    }
}

TEST_F(StartGridWindowsTest, StartListIsPaintedListedTwiceAndPrintedThirtyAPage) {
    SettingScope ask(12, "1", m_Conn);
    Heat(61);
    auto* list = OpenList();
    auto* again = OpenList();
    EXPECT_EQ(list->GetWindowName(), "StartListRacingDlg");
    EXPECT_EQ(again->GetWindowName(), "StartListRacingDlg2");
    EXPECT_EQ(list->GetTitle(), T(649));
    EXPECT_EQ(list->windowTitle(), T(649));
    EXPECT_EQ(list->property("iconResource").toInt(), 371);
    EXPECT_TRUE(list->bOfferExternPrint());

    again->OnCancel();
    // Closing the second list must not take the first one off the main window's register.
    EXPECT_TRUE(m_Main.bExistThisDialog("StartListRacingDlg"));
    EXPECT_FALSE(m_Main.bExistThisDialog("StartListRacingDlg2"));

    list->resize(400, 300);
    QImage image(400, 300, QImage::Format_RGB32);
    // Black to begin with, so a white far corner proves that the window painted its whole area.
    image.fill(Qt::black);
    const int paints = list->PaintCount();
    list->render(&image);
    EXPECT_EQ(list->PaintCount(), paints + 1);
    EXPECT_EQ(image.pixelColor(399, 299), QColor(Qt::white));

    list->OnCommand(32862);
    EXPECT_EQ(docName, T(649));
    // 61 drivers fill two pages of thirty and put one on a third.
    EXPECT_EQ(PdfPages(Pdf()), 3);
}

} // namespace
