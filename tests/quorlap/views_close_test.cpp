/*
 * Checks what happens to non-modal windows when they close: settings are saved, the main window is
 * told once, and the object lives on until deferred deletes run. Windows are opened through the
 * shared fixture, whose main window lists the open ones and those handed back. The tests also
 * cover a close that is refused, the reuse of numbered window names and two windows sharing one
 * name.
 */
#include "quorlap/service/windowname.h"
#include "tests/quorlap/views_windows.h"

#include <QPointer>
#include <QTest>

namespace {
class CloseTest : public ViewsTest {};

enum class How { Esc, CloseBox, Ok };

void CloseBy(Modeless* window, How how) {
    switch (how) {
    case How::Esc:
        QTest::keyClick(window, Qt::Key_Escape);
        break;
    case How::CloseBox:
        window->close();
        break;
    case How::Ok:
        window->accept();
        break;
    }
}

TEST_F(CloseTest, ClosingSavesHandsTheWindowOverAndItIsDeletedOnlyLater) {
    for (How how : {How::Esc, How::CloseBox, How::Ok}) {
        const QString name = QStringLiteral("Closing%1").arg(int(how));
        m_Main.doneWindows.clear();
        // A QPointer turns null when the window is deleted, which lets the test tell closed from
        // destroyed.
        QPointer<PlainWindow> window = Open(new PlainWindow(&m_Main, name));
        window->setGeometry(21, 22, 300, 200);
        CloseBy(window, how);
        ASSERT_EQ(m_Main.doneWindows, std::vector<Modeless*>{window.data()}) << int(how);
        EXPECT_TRUE(window) << "alive until the deferred deletes run";
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(Key(name, "WIDHT"), "300");
        // The window is hidden but still exists, so a second close can reach it; it must not be
        // handed over again.
        CloseBy(window, How::CloseBox);
        EXPECT_EQ(m_Main.doneWindows.size(), 1u) << "handed over once";
        RunDeferredDeletes();
        EXPECT_FALSE(window);
    }
}

TEST_F(CloseTest, WhileCancelIsNotAllowedEscAndTheCloseBoxLeaveItOpen) {
    auto* window = Open(new PlainWindow(&m_Main, "Printing"));
    window->AllowCancel(false);
    CloseBy(window, How::Esc);
    CloseBy(window, How::CloseBox);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(m_Main.doneWindows.empty());
    // An empty key shows that the refused closes did not save the position either.
    EXPECT_EQ(Key("Printing", "X"), "");
    window->AllowCancel(true);
    CloseBy(window, How::Esc);
    EXPECT_EQ(m_Main.doneWindows.size(), 1u);
}

TEST_F(CloseTest, NumberedWindowsTakeTheLowestFreeNameAndEachCloseRemovesItsOwn) {
    const auto open = [&] {
        return Open(new PlainWindow(&m_Main, LowestFreeWindowName("DiffTimeDlg", &m_Main)));
    };
    PlainWindow* first = open();
    PlainWindow* second = open();
    PlainWindow* third = open();
    EXPECT_EQ(first->GetWindowName(), "DiffTimeDlg");
    EXPECT_EQ(second->GetWindowName(), "DiffTimeDlg2");
    EXPECT_EQ(third->GetWindowName(), "DiffTimeDlg3");

    second->OnCancel();
    EXPECT_TRUE(m_Main.bExistThisDialog("DiffTimeDlg3")) << "the other windows stay listed";
    EXPECT_TRUE(m_Main.bExistThisDialog("DiffTimeDlg"));
    // Names 1 and 3 are still taken, so the gap left by the second window is filled before a
    // number 4 is used.
    PlainWindow* fourth = open();
    EXPECT_EQ(fourth->GetWindowName(), "DiffTimeDlg2");

    first->OnCancel();
    EXPECT_EQ(open()->GetWindowName(), "DiffTimeDlg");
    RunDeferredDeletes();
    // Loops over a copy because each OnCancel takes its window out of m_Main.open, which would
    // invalidate iterators into that list.
    for (const auto& window : std::vector<QPointer<Modeless>>(m_Main.open.begin(), m_Main.open.end()))
        window->OnCancel();
    EXPECT_TRUE(m_Main.open.empty());
    EXPECT_EQ(open()->GetWindowName(), "DiffTimeDlg");
    RunDeferredDeletes();
}

TEST_F(CloseTest, TwoWindowsOfOneNameCloseEachTheirOwn) {
    auto* a = Open(new PlainWindow(&m_Main, "StartListRacingDlg"));
    auto* b = Open(new PlainWindow(&m_Main, "StartListRacingDlg"));
    b->OnCancel();
    ASSERT_EQ(m_Main.open.size(), 1u);
    // With equal names only the pointer tells which window was removed: b closes although a was
    // opened first.
    EXPECT_EQ(m_Main.open.front(), a);
    EXPECT_TRUE(a->isVisible());
    RunDeferredDeletes();
}
} // namespace
