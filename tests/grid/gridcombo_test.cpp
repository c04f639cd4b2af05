// Combo cells: the choice the list starts on, what Escape gives back, the drop-down width and
// the drop-down button.
#include "keldra/grid/gridcellcombo.h"
#include "keldra/grid/inplacelist.h"
#include "tests/grid/gridharness.h"

#include <QImage>
#include <QPainter>

using namespace GridNotify;

namespace {

// Drives combo cells through a shown grid: a test turns a cell into a combo, opens its list by
// key, ends it by key or click, and reads back the cell's text, modified bit and focus. Two styles
// are tried, one with an edit part and one that just picks, and the style decides which window the
// keys must go to. The grid comes fresh from the harness for each test, and cell (2, 2) is the one
// made a combo. Width and button are checked apart from any edit, on lists built by hand and on a
// cell painted into an image.
class GridCombo : public GridHarness {
protected:
    CGridCellCombo* MakeCombo(int row, int col, const QString& text, unsigned style = CBS_DROPDOWN) {
        EXPECT_TRUE(grid->SetCellType(row, col, GRID_RUNTIME_CLASS(CGridCellCombo)));
        // Fetched after the type change, since the static_cast is right only once a CGridCellCombo
        // stands at that place.
        auto* cell = static_cast<CGridCellCombo*>(grid->GetCell(row, col));
        // "Alphabet" stands before "Alpha" on purpose: a search that took the first choice
        // beginning with the text would turn "Alpha" into "Alphabet".
        cell->SetOptions({QStringLiteral("Alphabet"), QStringLiteral("Beta"), QStringLiteral("Alpha")});
        cell->SetStyle(style);
        cell->SetText(text);
        return cell;
    }
    // Opens the list with F2 and ends it with key; returns the cell's text afterwards.
    QString EditAndEnd(int row, int col, Qt::Key key) {
        Click(row, col);
        Key(Qt::Key_F2);
        auto* list = Open<CInPlaceList>();
        EXPECT_NE(list, nullptr);
        if (!list)
            return QString();
        // GetEdit() gives null for a list without an edit part; such a list takes the key itself.
        QWidget* target = list->GetEdit() ? static_cast<QWidget*>(list->GetEdit()) : list;
        QTest::keyClick(target, key);
        // keyClick delivers the key before it returns, so the list must be out of sight by now
        // without any waiting.
        EXPECT_EQ(Open<CInPlaceList>(), nullptr);
        EXPECT_FALSE(grid->IsItemEditing(row, col));
        return Text(row, col);
    }
};

} // namespace

TEST_F(GridCombo, AnExactChoiceWinsAndAnEmptyTextStaysEmpty) {
    struct Case {
        const char* text;
        unsigned style;
        const char* after;
    };
    // "alpha" gives "Alpha" at index 2 although "Alphabet" at index 0 begins with the same
    // letters: a whole match that ignores case goes before a match of the beginning. A text that
    // matches nothing comes back as it was, in both styles.
    const Case cases[] = {
        {"Alpha", CBS_DROPDOWN, "Alpha"},
        {"alpha", CBS_DROPDOWN, "Alpha"},
        {"Alp", CBS_DROPDOWN, "Alphabet"}, // the first choice that begins with it
        {"", CBS_DROPDOWN, ""},
        {"Gamma", CBS_DROPDOWN, "Gamma"}, // no choice: the text stays in the edit part
        {"Alpha", CBS_DROPDOWNLIST, "Alpha"},
        {"", CBS_DROPDOWNLIST, ""},
        {"Gamma", CBS_DROPDOWNLIST, "Gamma"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.style == CBS_DROPDOWNLIST ? " list" : " edit"));
        MakeCombo(2, 2, QString::fromLatin1(c.text), c.style);
        // After the first round (2, 2) still has the focus, and a click on the focus cell's text
        // starts an edit by itself. Going elsewhere first makes the click in EditAndEnd a plain
        // one.
        Click(1, 1);
        EXPECT_EQ(EditAndEnd(2, 2, Qt::Key_Return), QString::fromLatin1(c.after));
    }
}

TEST_F(GridCombo, EscapeKeepsTheOldTextEvenWhenItIsNoChoice) {
    for (unsigned style : {CBS_DROPDOWN, CBS_DROPDOWNLIST}) {
        SCOPED_TRACE(style);
        MakeCombo(2, 2, QStringLiteral("Gamma"), style);
        Click(1, 1);
        Click(2, 2);
        Key(Qt::Key_F2);
        auto* list = Open<CInPlaceList>();
        ASSERT_NE(list, nullptr);
        list->setCurrentIndex(1); // "Beta" picked, then given up
        // Drops what the click and the opening reported, so that the check for LVN_ENDLABELEDITA
        // below sees just what Escape causes.
        parent->heard.clear();
        QWidget* target = list->GetEdit() ? static_cast<QWidget*>(list->GetEdit()) : list;
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_EQ(Text(2, 2), "Gamma");
        EXPECT_FALSE(grid->GetModified(2, 2));
        EXPECT_TRUE(parent->Of(LVN_ENDLABELEDITA).empty());
    }
}

TEST_F(GridCombo, APickedChoiceIsStoredAndTabMovesOn) {
    MakeCombo(2, 2, QStringLiteral("Beta"), CBS_DROPDOWNLIST);
    Click(2, 2);
    Key(Qt::Key_F2);
    auto* list = Open<CInPlaceList>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->currentText(), "Beta");
    // A list that only picks has no edit part to hand out.
    EXPECT_EQ(grid->GetCell(2, 2)->GetEditWnd(), nullptr);
    // Index 2 is "Alpha". Tab then has two effects: it stores the pick in (2, 2) and opens an
    // editor on (2, 3).
    list->setCurrentIndex(2);
    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_EQ(Text(2, 2), "Alpha");
    EXPECT_TRUE(grid->GetModified(2, 2));
    EXPECT_TRUE(grid->IsItemEditing(2, 3));
    EXPECT_EQ(grid->GetFocusCell(), CCellID(2, 3));
}

TEST_F(GridCombo, TheEditPartIsTheEditWindowAndTypingStartsIt) {
    MakeCombo(2, 2, QStringLiteral("Beta"));
    Click(2, 2);
    // The typed letter takes the place of "Beta" instead of being added to it. With "eta" after it
    // the text becomes "Zeta", which is no choice and is stored all the same.
    QTest::keyClicks(grid, QStringLiteral("Z"));
    auto* list = Open<CInPlaceList>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(grid->GetCell(2, 2)->GetEditWnd(), list->GetEdit());
    EXPECT_EQ(list->GetEdit()->text(), "Z");
    QTest::keyClicks(list->GetEdit(), QStringLiteral("eta"));
    QTest::keyClick(list->GetEdit(), Qt::Key_Return);
    EXPECT_EQ(Text(2, 2), "Zeta");
}

TEST_F(GridCombo, TheDropDownIsNeverWiderThan200Pixels) {
    // One rectangle serves both lists. The constructor changes it, so the second list starts from
    // what the first one left.
    GridRect rect(0, 0, 80, 20);
    // Both lists are locals with the viewport as parent. They go when the test body ends, before
    // the fixture's grid, and so leave the viewport's children in time not to be deleted twice.
    CInPlaceList narrow(grid->viewport(), rect, CBS_DROPDOWNLIST, 8, 1, 1, CLR_DEFAULT, CLR_DEFAULT,
                        {QStringLiteral("a")}, QString(), VKey::VK_LBUTTON);
    const int small = narrow.GetCorrectDropWidth();
    EXPECT_GT(small, 0);
    EXPECT_LT(small, 200);
    CInPlaceList wide(grid->viewport(), rect, CBS_DROPDOWNLIST, 8, 1, 1, CLR_DEFAULT, CLR_DEFAULT,
                      {QString(300, QLatin1Char('W'))}, QString(), VKey::VK_LBUTTON);
    // 300 wide letters need far more than 200 pixels, so an exact 200 shows the limit at work and
    // not the text's own width.
    EXPECT_EQ(wide.GetCorrectDropWidth(), 200);
    // The caller's rectangle grows to hold four lines below the box.
    EXPECT_GT(rect.bottom, 20 + 4 * 20);
}

TEST_F(GridCombo, TheButtonShowsOnlyOnEditableCellsWithRoomForIt) {
    CGridCellCombo* cell = MakeCombo(2, 2, QString());
    const COLORREF face = GetSysColor(SysColor::COLOR_BTNFACE);
    // A green background keeps a cell without the button from matching the button's face colour by
    // chance.
    grid->SetItemBkColour(2, 2, RGB(10, 200, 10));
    auto pixelNearTopRight = [&](int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        // The rectangle's right and bottom belong to it, hence the - 1: a 100 by 40 image is
        // painted with (0, 0, 99, 39).
        cell->Draw(&painter, 2, 2, GridRect(0, 0, width - 1, height - 1));
        painter.end();
        return image.pixel(width - 6, 3);
    };
    // QColor::rgb() has full alpha, as has a pixel read from an RGB32 image, so the two can be
    // compared as whole values.
    const QRgb button = QColor(GetRValue(face), GetGValue(face), GetBValue(face)).rgb();
    EXPECT_EQ(pixelNearTopRight(100, 40), button);
    EXPECT_NE(pixelNearTopRight(100, 10), button); // lower than the button
    // Same size as the first case, so the missing button can come from the grid's editable state
    // alone.
    grid->SetEditable(false);
    EXPECT_NE(pixelNearTopRight(100, 40), button);
}

TEST_F(GridCombo, AListThatOnlyPicksEndsWhenItLosesTheFocus) {
    MakeCombo(2, 2, QStringLiteral("Beta"), CBS_DROPDOWNLIST);
    Click(2, 2);
    Key(Qt::Key_F2);
    auto* list = Open<CInPlaceList>();
    ASSERT_NE(list, nullptr);
    // With the popup closed by hand the list box itself is still open, and what ends it is the
    // focus going to (4, 4).
    list->hidePopup();
    list->setCurrentIndex(0);
    Click(4, 4);
    EXPECT_EQ(Open<CInPlaceList>(), nullptr);
    EXPECT_EQ(Text(2, 2), "Alphabet");
    EXPECT_EQ(grid->GetFocusCell(), CCellID(4, 4));
}
