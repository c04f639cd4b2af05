// A shown, active grid inside a parent that records and answers its notifications.
#pragma once

#include "keldra/grid/gridctrl.h"
#include "tests/support/patience.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <vector>

// Gives grid tests a live grid to drive with key and mouse events. MakeGrid builds a parent with a
// grid in it, shows and activates the window and gives the grid the focus. After that the grid's
// cell notifications go into the parent's record, then to a test's callback, and are answered last
// from a table. Tests act through the click and key helpers and read back texts, selection, open
// editors and the record. The parent owns the grid, so a second MakeGrid destroys both, along with
// handlers and answers set before.
class NotifyParent : public QWidget, public GridNotifyReceiver {
public:
    struct Heard {
        int code;
        int row;
        int col;
        bool operator==(const Heard&) const = default;
    };
    LRESULT OnGridNotify(unsigned, NMHDR* header) override {
        // These two are answered before the cast below and stay out of the record, so tests that
        // compare the whole record do not meet them.
        if (header->code == GridNotify::LVN_GETDISPINFOA || header->code == GridNotify::LVN_ODCACHEHINT)
            return 0;
        auto* cell = static_cast<NM_GRIDVIEW*>(header);
        // A copy, so the callback can clear the record or delete rows without changing what it was
        // handed.
        const Heard heardNow{header->code, cell->iRow, cell->iColumn};
        heard.push_back(heardNow);
        if (onNotify)
            onNotify(heardNow);
        // Looked up after the callback, which can therefore still set the answer to the
        // notification it is handling. With no entry the answer is 0, which lets the grid go on.
        const auto it = answers.find(header->code);
        return it == answers.end() ? 0 : it->second;
    }
    std::vector<Heard> Of(int code) const {
        std::vector<Heard> found;
        for (const Heard& h : heard)
            if (h.code == code)
                found.push_back(h);
        return found;
    }
    std::vector<int> Codes() const {
        std::vector<int> codes;
        for (const Heard& h : heard)
            codes.push_back(h.code);
        return codes;
    }

    std::vector<Heard> heard;
    // An entry holds for its code until the test changes it; -1 refuses the start or the end of an
    // edit.
    std::map<int, LRESULT> answers;
    std::function<void(const Heard&)> onNotify;
};

inline std::ostream& operator<<(std::ostream& os, const NotifyParent::Heard& h) {
    return os << "{" << h.code << ", " << h.row << ", " << h.col << "}";
}

// Rows 20 pixels high, a 30-pixel fixed column and 60-pixel columns; texts "r,c".
class GridHarness : public ::testing::Test {
protected:
    void SetUp() override { MakeGrid(6, 5); }

    void MakeGrid(int rows, int cols, QSize size = QSize(400, 300)) {
        // Replacing the parent destroys the old grid with it, so the pointer is cleared first and
        // does not dangle meanwhile.
        grid = nullptr;
        parent = std::make_unique<NotifyParent>();
        parent->resize(size);
        grid = MakeChild();
        grid->SetRowCount(rows);
        grid->SetColumnCount(cols);
        grid->SetFixedRowCount(1);
        grid->SetFixedColumnCount(1);
        grid->setGeometry(QRect(QPoint(0, 0), size));
        for (int row = 0; row < rows; ++row)
            grid->SetRowHeight(row, 20);
        grid->SetColumnWidth(0, 30);
        for (int col = 1; col < cols; ++col)
            grid->SetColumnWidth(col, 60);
        for (int row = 0; row < rows; ++row)
            for (int col = 0; col < cols; ++col)
                grid->SetItemText(row, col, QStringLiteral("%1,%2").arg(row).arg(col));
        // Clears what the filling above may have marked, so a modified bit seen later comes from
        // the test itself.
        grid->SetModified(false);
        parent->show();
        QApplication::setActiveWindow(parent.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(parent.get(), kPatienceMs));
        // Comes after the wait, because a widget has the keyboard focus only while its window is
        // active.
        grid->setFocus();
        grid->ResetScrollBars();
        QCoreApplication::processEvents();
    }
    // Tests that need a grid of their own kind replace this.
    virtual CGridCtrl* MakeChild() { return new CGridCtrl(0, 0, 0, 0, parent.get()); }

    QPoint Center(int row, int col) {
        GridRect r;
        EXPECT_TRUE(grid->GetCellRect(row, col, &r));
        // For (2, 3) the cell spans 150 to 209 and 40 to 59, which gives (179, 49). The cell must
        // have a rectangle on screen, or the check above fails.
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // Mouse events go to the viewport, which shows the cells, while Key sends to the grid itself.
    void Click(int row, int col, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, mods, Center(row, col));
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(grid, key, mods); }
    // The visible editor of the given kind over the grid, or null.
    template <class Editor> Editor* Open() {
        // Ended editors can remain as hidden children until their deferred deletion, so being a
        // child is not enough to count as open.
        for (Editor* e : grid->viewport()->findChildren<Editor*>())
            if (e->isVisible())
                return e;
        return nullptr;
    }
    // Goes row by row and takes in the fixed cells too, so a header that got selected by mistake
    // would show.
    std::vector<CCellID> Selected() {
        std::vector<CCellID> cells;
        for (int row = 0; row < grid->GetRowCount(); ++row)
            for (int col = 0; col < grid->GetColumnCount(); ++col)
                if (grid->IsCellSelected(row, col))
                    cells.emplace_back(row, col);
        return cells;
    }
    QString Text(int row, int col) { return grid->GetItemText(row, col); }

    std::unique_ptr<NotifyParent> parent;
    CGridCtrl* grid = nullptr;
};
