/*
 * Sends key presses to a grid window, its grid and a cell editor, and checks which key codes the
 * fake main window is offered. Codes listed in handledKeys are claimed by the main window and stop
 * there; other keys go on to the window, so Esc closes it and Down moves the focus cell. The
 * record lists live in the fixture's m_Main and grow until cleared, so steps that compare them
 * exactly clear them first or count the earlier presses too. The last test checks that posted
 * messages wait for event delivery.
 */
#include "keldra/grid/inplaceedit.h"
#include "tests/quorlap/keystrokes.h"
#include "tests/quorlap/views_windows.h"

#include <QLineEdit>
#include <QTest>

namespace {
// A grid window with an editable grid and no database.
class EditWindow : public ChildGridDlg {
public:
    explicit EditWindow(CGeneralKalveroDialog* main) : ChildGridDlg(main, main) {
        sClassName = QStringLiteral("EditWindow");
        m_pGridCtrl = new CKalveroGridCtrl(this);
        m_pGridCtrl->SetRowCount(3);
        m_pGridCtrl->SetColumnCount(3);
        // One fixed row of three leaves rows 1 and 2 for data, so tests can focus and edit cell
        // (1, 1).
        m_pGridCtrl->SetFixedRowCount(1);
        m_pGridCtrl->SetEditable(true);
    }
    QString GetTitle() const override { return QStringLiteral("Edit"); }
};

class KeysTest : public ViewsTest {};

TEST(VirtualKeys, FunctionKeysAndShortcutsHaveTheirCodes) {
    // Function keys run without gaps from F1 = 112 to F12 = 123, and a letter has the code of its
    // capital, B = 66. F13 stands for a key without a code and must give 0.
    const std::vector<std::pair<int, unsigned>> cases = {
        {Qt::Key_Escape, 27}, {Qt::Key_F1, 112},    {Qt::Key_F2, 113},  {Qt::Key_F5, 116},
        {Qt::Key_F9, 120},    {Qt::Key_F10, 121},   {Qt::Key_F12, 123}, {Qt::Key_B, 66},
        {Qt::Key_Home, 36},   {Qt::Key_Delete, 46}, {Qt::Key_F13, 0}};
    for (const auto& [key, vk] : cases)
        EXPECT_EQ(VirtualKeyFromQt(key), vk) << key;
}

TEST_F(KeysTest, EveryKeyIsOfferedToTheMainWindowOnceWhereverItIsPressed) {
    auto* window = Open(new EditWindow(&m_Main));
    CGridCtrl* grid = window->GetGridCtrl();
    const std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys = {{Qt::Key_F1, Qt::NoModifier},
                                                                         {Qt::Key_F5, Qt::NoModifier},
                                                                         {Qt::Key_F9, Qt::NoModifier},
                                                                         {Qt::Key_F10, Qt::NoModifier},
                                                                         {Qt::Key_B, Qt::ControlModifier}};
    // A key sent to the grid can also bubble up to the window. Comparing the whole list catches a
    // key offered at both levels as well as a lost one.
    for (QWidget* target : {static_cast<QWidget*>(window), static_cast<QWidget*>(grid)}) {
        m_Main.keys.clear();
        for (const auto& [key, modifiers] : keys)
            QTest::keyClick(target, key, modifiers);
        EXPECT_EQ(m_Main.keys, (std::vector<int>{112, 116, 120, 121, 66}))
            << target->metaObject()->className();
    }

    // The in-place editor of a cell passes unknown keys up through the grid: still offered once.
    grid->SetFocusCell(1, 1);
    grid->OnEditCell(1, 1, QPoint(), VKey::VK_RETURN);
    auto* editor = grid->findChild<QLineEdit*>();
    // Stops here if no editor was opened, since keyClick needs a real widget.
    ASSERT_TRUE(editor);
    m_Main.keys.clear();
    QTest::keyClick(editor, Qt::Key_F9);
    EXPECT_EQ(m_Main.keys, std::vector<int>{120});
}

TEST_F(KeysTest, HandledKeysGoNoFurtherOthersReachTheWindow) {
    auto* window = Open(new EditWindow(&m_Main));
    m_Main.handledKeys = {27};
    QTest::keyClick(window->GetGridCtrl(), Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible()) << "the main window took Esc";
    EXPECT_TRUE(m_Main.doneWindows.empty());

    m_Main.handledKeys.clear();
    QTest::keyClick(window->GetGridCtrl(), Qt::Key_Escape);
    // The list was not cleared between the two presses, so it holds the claimed Esc and the
    // unclaimed one.
    EXPECT_EQ(m_Main.keys, (std::vector<int>{27, 27}));
    EXPECT_EQ(m_Main.doneWindows, std::vector<Modeless*>{window}) << "Esc closes the window";
    RunDeferredDeletes();
}

TEST_F(KeysTest, AHeldKeyIsOfferedOnceAndMovesOnEachRepeat) {
    auto* window = Open(new EditWindow(&m_Main));
    window->show();
    CGridCtrl* grid = window->GetGridCtrl();
    // Five steps down from row 1 end on row 6, well inside nine rows, so the last row can't cut
    // the count short.
    grid->SetRowCount(9);
    grid->setFocus();
    // Qt gives a widget a window handle only once its native window exists, hence the show()
    // above.
    QWindow* handle = window->windowHandle();
    ASSERT_TRUE(handle);
    // F9 (120) and Esc (27) are claimed here. Down (40) is not, so it is offered once and still
    // moves the focus.
    m_Main.handledKeys = {27, 120};
    struct Case {
        const char* what;
        Qt::Key key;
        Repeats how;
        std::vector<int> offered;
        int rowsMoved;
    };
    const Case cases[] = {
        {"F9, X11", Qt::Key_F9, Repeats::AfterRelease, {120}, 0},
        {"F9, X11 busy", Qt::Key_F9, Repeats::Unflagged, {120}, 0},
        {"F9, repeated presses alone", Qt::Key_F9, Repeats::Alone, {120}, 0},
        {"Esc, which the main window takes", Qt::Key_Escape, Repeats::Unflagged, {27}, 0},
        {"Down", Qt::Key_Down, Repeats::AfterRelease, {40}, 5},
        {"Down, X11 busy", Qt::Key_Down, Repeats::Unflagged, {40}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_Main.keys.clear();
        grid->SetFocusCell(1, 1);
        // Down is expected to move five rows: one for the first press and one for each of the 4
        // repeats.
        HoldKey(handle, c.key, Qt::NoModifier, 4, c.how);
        EXPECT_EQ(m_Main.keys, c.offered);
        EXPECT_EQ(grid->GetFocusCell().row - 1, c.rowsMoved);
        EXPECT_TRUE(window->isVisible());
    }
}

TEST_F(KeysTest, PostedMessagesReachTheMainWindowLater) {
    PostMessageTo(&m_Main, WM_USER + 2, 17);
    PostMessageTo(&m_Main, WM_USER + 6);
    EXPECT_TRUE(m_Main.posted.empty());
    // Posting only queues, as the empty list above shows. Delivery keeps the posting order, which
    // the checks by index rely on.
    QCoreApplication::sendPostedEvents(&m_Main);
    ASSERT_EQ(m_Main.posted.size(), 2u);
    EXPECT_EQ(m_Main.posted[0].message, WM_USER + 2);
    EXPECT_EQ(m_Main.posted[0].wParam, 17u);
    EXPECT_EQ(m_Main.posted[1].message, WM_USER + 6);
}
} // namespace
