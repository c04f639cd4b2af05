// Title tips over cut-off cell texts.
#include "keldra/grid/titletip.h"
#include "tests/grid/gridharness.h"

#include <QFontMetrics>
#include <QMouseEvent>

namespace {

// Counts the mouse passing over it.
class HoverCell : public CGridCell {
    GRID_DECLARE_DYNCREATE(HoverCell)
public:
    void OnMouseOver() override { ++overs; }
    int overs = 0;
};
GRID_IMPLEMENT_DYNCREATE(HoverCell, CGridCell)

class TitleTip : public GridHarness {
protected:
    CGridTitleTip* Tip() { return grid->GetTitleTip(); }
    // Qt drops a move to where the pointer already is, so come from elsewhere.
    void Hover(int row, int col) {
        // The first move parks the pointer at the viewport's corner, so the second one is a real
        // move even when the pointer already stood on the wanted cell.
        QTest::mouseMove(grid->viewport(), QPoint(1, 1));
        QTest::mouseMove(grid->viewport(), Center(row, col));
    }
    // A text just as wide as the room the tip measures against, and one a character wider.
    QString TextOfWidth(int room) {
        const QFontMetrics metrics(grid->font());
        QString text;
        // The blanks are measured along with the text because the tip shows one on each side. The
        // loop stops at the longest run of "i" that still fits with them, so a single further "i"
        // is too wide. A room too narrow for one letter gives an empty text.
        while (metrics.horizontalAdvance(QLatin1Char(' ') + text + QStringLiteral("i ")) <= room)
            text += QLatin1Char('i');
        return text;
    }
};

} // namespace

TEST_F(TitleTip, OnlyACutOffTextShowsATipOneBlankWiderEachSide) {
    GridRect rect;
    ASSERT_TRUE(grid->GetCellRect(2, 2, &rect));
    const QString fits = TextOfWidth(rect.Width());
    grid->SetItemText(2, 2, fits);
    Hover(2, 2);
    EXPECT_FALSE(Tip()->isVisible());

    // One letter more than TextOfWidth could fit, so the padded text no longer goes into the cell.
    const QString longer = fits + QStringLiteral("i");
    grid->SetItemText(2, 2, longer);
    Hover(3, 3);
    Hover(2, 2);
    ASSERT_TRUE(Tip()->isVisible());
    EXPECT_EQ(Tip()->GetShownText(), QLatin1Char(' ') + longer + QLatin1Char(' '));
    EXPECT_EQ(Tip()->width(), QFontMetrics(grid->font()).horizontalAdvance(Tip()->GetShownText()));
    // The tip's geometry is in screen coordinates, so the cell's corner has to be mapped from the
    // viewport before the two can be compared.
    EXPECT_EQ(Tip()->geometry().topLeft(), grid->viewport()->mapToGlobal(QPoint(rect.left, rect.top)));
}

TEST_F(TitleTip, LeavingTheCellHidesTheTipAndTheMoveReachesTheGrid) {
    grid->SetCellType(3, 3, GRID_RUNTIME_CLASS(HoverCell));
    // The cast holds only because SetCellType has just made this cell a HoverCell, so the pointer
    // is fetched after that call.
    auto* below = static_cast<HoverCell*>(grid->GetCell(3, 3));
    grid->SetItemText(2, 2, QString(40, QLatin1Char('x')));
    Hover(2, 2);
    ASSERT_TRUE(Tip()->isVisible());
    // The tip holds the mouse while shown, so the moves go to it (sent straight to it here:
    // the offscreen platform cannot grab the mouse).
    auto moveTo = [&](QPoint point) {
        const QPoint global = grid->viewport()->mapToGlobal(point);
        QMouseEvent move(QEvent::MouseMove, QPointF(Tip()->mapFromGlobal(global)), QPointF(global),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Tip(), &move);
    };
    // Still inside cell (2, 2), a few pixels from its centre, so the tip has to stay.
    moveTo(Center(2, 2) + QPoint(5, 2));
    EXPECT_TRUE(Tip()->isVisible());

    moveTo(Center(3, 3));
    EXPECT_FALSE(Tip()->isVisible());
    // Lets a move that was queued for the grid arrive before the counter is read.
    QCoreApplication::processEvents();
    EXPECT_GE(below->overs, 1);
}

TEST_F(TitleTip, AClickOnTheTipReachesTheCellBelow) {
    grid->SetItemText(2, 2, QString(40, QLatin1Char('x')));
    Hover(2, 2);
    ASSERT_TRUE(Tip()->isVisible());
    // The tip starts at the cell's top left corner, so its point (3, 3) lies over cell (2, 2).
    QTest::mousePress(Tip(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_FALSE(Tip()->isVisible());
    QCoreApplication::processEvents();
    // The press has hidden the tip, so the release goes to the viewport.
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, Center(2, 2));
    EXPECT_EQ(grid->GetFocusCell(), CCellID(2, 2));
    EXPECT_TRUE(grid->IsCellSelected(2, 2));
}

TEST_F(TitleTip, AKeyHidesTheTipAndReachesTheGrid) {
    // Focus starts one column to the left. A Right that reaches the grid ends on (2, 2), while a
    // swallowed key would leave the focus on (2, 1).
    Click(2, 1);
    grid->SetItemText(2, 2, QString(40, QLatin1Char('x')));
    Hover(2, 2);
    ASSERT_TRUE(Tip()->isVisible());
    Key(Qt::Key_Right);
    EXPECT_FALSE(Tip()->isVisible());
    EXPECT_EQ(grid->GetFocusCell(), CCellID(2, 2));
}

TEST_F(TitleTip, NoTipWhileEditingOrWhenSwitchedOff) {
    grid->SetItemText(2, 2, QString(40, QLatin1Char('x')));
    grid->EnableTitleTips(false);
    Hover(2, 2);
    EXPECT_FALSE(Tip()->isVisible());
    grid->EnableTitleTips(true);
    Click(2, 2);
    Key(Qt::Key_F2);
    // Without an open editor the last check would say nothing about editing, so the test stops
    // here if F2 did not open one.
    ASSERT_TRUE(grid->IsItemEditing(2, 2));
    Hover(3, 3);
    Hover(2, 2);
    EXPECT_FALSE(Tip()->isVisible());
}

TEST_F(TitleTip, DefaultColoursAreTheInfoColoursAndOwnOnesApply) {
    grid->SetItemText(2, 2, QString(40, QLatin1Char('x')));
    Hover(2, 2);
    ASSERT_TRUE(Tip()->isVisible());
    // The pixel is taken close to the left edge at half height, where the leading blank keeps the
    // letters away from the background colour.
    EXPECT_EQ(Tip()->grab().toImage().pixel(2, Tip()->height() / 2),
              Tip()->palette().color(QPalette::ToolTipBase).rgb());
    Tip()->Hide();
    grid->SetTitleTipBackClr(RGB(0, 0, 250));
    Hover(2, 2);
    ASSERT_TRUE(Tip()->isVisible());
    EXPECT_EQ(Tip()->grab().toImage().pixel(2, Tip()->height() / 2), QColor(0, 0, 250).rgb());
}
