/*
 * Presses keys in the main window and records what they set off, once by calling KeyDown directly
 * and once by sending Qt key events. SetUp replaces the command handlers, so a command that runs
 * adds its id to ran, while closeAll and dropIns count the two other effects. Commands arrive
 * through the message queue, so ProcessPosted has to come before ran is checked. KeyDown receives
 * no modifiers, so HoldModifiers must be called before it.
 */
#include "quorlap/main/kalverodlgids.h"
#include "tests/quorlap/keystrokes.h"
#include "tests/quorlap/shell_support.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QWindow>
#include <functional>

namespace {

class MainWindowKeys : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        SetDbSetting(30, "1");
        window = MakeWindow();
        // An id not listed here never shows up in ran, so a command added to the tables below must
        // be added here too. 4242 plays the command of a toolbar button.
        for (int id : {KalveroCmd::Refresh, 141, 142, 33009, 460, 3056, 3054, 32815, 3053, 32878, 3039, 3057,
                       3050, 3055, 4242})
            window->SetCommandHandler(id, [this, id] { ran.push_back(id); });
        window->SetCloseAllDialogHook([this] { ++closeAll; });
    }
    std::unique_ptr<TestKalveroDlg> window;
    std::vector<int> ran;
    int closeAll = 0;
};

TEST_F(MainWindowKeys, LoggedOffNoKeyDoesAnything) {
    // Even a key that belongs to a toolbar button must stay without effect before log-on.
    window->toolbarCommand = 4242;
    for (int vk : {27, 112, 116, 120, 121, 36, 66, 68}) {
        HoldModifiers(Qt::ControlModifier);
        EXPECT_FALSE(window->KeyDown(vk)) << vk;
    }
    // Handles whatever was posted before ran is checked; otherwise a command still waiting in the
    // queue would go unnoticed.
    ProcessPosted();
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(closeAll, 0);
    EXPECT_EQ(window->dropIns, 0);
}

TEST_F(MainWindowKeys, EachKeyRunsItsCommandTable) {
    LogOnAs(*window, m_Db.CreateUser("KEYS", "pw", true), "pw");
    ASSERT_TRUE(window->GetDB()->IsOpen());
    struct Case {
        int vk;
        bool ctrl;
        int command; // what ran, 0 for none
        bool result; // without a toolbar key
        int closeAll;
        int dropIns;
    };
    const Case cases[] = {
        {27, false, 0, true, 1, 0},
        {112, false, 0, true, 1, 0},
        {116, false, KalveroCmd::Refresh, true, 0, 0},
        {120, false, 0, true, 0, 1},
        {121, false, 0, true, 0, 0},
        {36, true, 141, false, 0, 0},
        {46, true, 142, false, 0, 0},
        {66, true, 33009, false, 0, 0},
        {70, true, 460, false, 0, 0},
        {71, true, 3056, false, 0, 0},
        {72, true, 3054, false, 0, 0},
        {73, true, 32815, false, 0, 0},
        {75, true, 32815, false, 0, 0},
        {74, true, 3053, false, 0, 0},
        {76, true, 32878, false, 0, 0},
        {77, true, 3039, false, 0, 0},
        {80, true, 3057, false, 0, 0},
        {82, true, 3050, false, 0, 0},
        {83, true, 3055, false, 0, 0},
        {66, false, 0, false, 0, 0},
        {36, false, 0, false, 0, 0},
        {65, true, 0, false, 0, 0},
    };
    // Each row runs without and with a toolbar command on the same key. The toolbar command comes
    // after the key's own and makes KeyDown return true. For 36 with Ctrl that gives 141 and
    // false, then 141, 4242 and true.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "vk " << c.vk << (c.ctrl ? " with Ctrl" : ""));
        for (const bool toolbar : {false, true}) {
            // The counters belong to the fixture and the window, so they are reset for every run.
            ran.clear();
            closeAll = 0;
            window->dropIns = 0;
            window->toolbarCommand = toolbar ? 4242 : 0;
            HoldModifiers(c.ctrl ? Qt::ControlModifier : Qt::NoModifier);
            EXPECT_EQ(window->KeyDown(c.vk), c.result || toolbar);
            ProcessPosted();
            std::vector<int> expected;
            if (c.command)
                expected.push_back(c.command);
            if (toolbar)
                expected.push_back(4242);
            EXPECT_EQ(ran, expected);
            EXPECT_EQ(closeAll, c.closeAll);
            EXPECT_EQ(window->dropIns, c.dropIns);
        }
    }
    window->CloseDb();
}

TEST_F(MainWindowKeys, EachPressActsOnceAndAHeldKeyActsOnce) {
    LogOnAs(*window, m_Db.CreateUser("AGAIN", "pw", true), "pw");
    // The window must be shown first, since windowHandle() is null until the native window exists.
    window->show();
    // Typed into a child of the window, which leaves these keys to its parents.
    auto* edit = new QLineEdit(window->GetClient());
    edit->show();
    edit->setFocus();
    // Events go to the native window and not to the edit, so they pass through Qt's own delivery
    // to the focused child and its parents.
    QWindow* handle = window->windowHandle();
    ASSERT_TRUE(handle);
    const auto twice = [&](Qt::Key key) {
        // The key is copied because this closure runs after the outer call has returned.
        // HeldModifiers() is read when the strokes are sent, so it sees what the loop has set for
        // that case.
        return [&, key] {
            for (int i = 0; i < 2; ++i) {
                SendKey(handle, QEvent::KeyPress, key, HeldModifiers(), false);
                SendKey(handle, QEvent::KeyRelease, key, HeldModifiers(), false);
            }
        };
    };
    // Held for four repeats.
    const auto held = [&](Qt::Key key, Repeats how) {
        // One press and four repeats make five key-downs. A command must count them as one, while
        // Left moves the cursor five times. The last argument chooses how the repeats look to the
        // program.
        return [&, key, how] { HoldKey(handle, key, HeldModifiers(), 4, how); };
    };
    struct Case {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers held;
        int toolbarCommand;
        std::function<void()> keystrokes;
        std::vector<int> ran;
        int dropIns;
        int cursorMoves; // Left in the child, from the end of its text
    };
    const Case cases[] = {
        {"F9 twice", Qt::Key_F9, Qt::NoModifier, 0, twice(Qt::Key_F9), {}, 2, 0},
        {"F3 twice, a button's key", Qt::Key_F3, Qt::NoModifier, 4242, twice(Qt::Key_F3), {4242, 4242}, 0, 0},
        // The child leaves Ctrl+B unused, so each press climbs through its parents.
        {"Ctrl+B twice", Qt::Key_B, Qt::ControlModifier, 0, twice(Qt::Key_B), {33009, 33009}, 0, 0},
        {"F9 held, X11", Qt::Key_F9, Qt::NoModifier, 0, held(Qt::Key_F9, Repeats::AfterRelease), {}, 1, 0},
        {"F9 held, X11 busy", Qt::Key_F9, Qt::NoModifier, 0, held(Qt::Key_F9, Repeats::Unflagged), {}, 1, 0},
        {"F9 held, repeated presses alone",
         Qt::Key_F9,
         Qt::NoModifier,
         0,
         held(Qt::Key_F9, Repeats::Alone),
         {},
         1,
         0},
        {"F3 held", Qt::Key_F3, Qt::NoModifier, 4242, held(Qt::Key_F3, Repeats::AfterRelease), {4242}, 0, 0},
        {"F5 held",
         Qt::Key_F5,
         Qt::NoModifier,
         0,
         held(Qt::Key_F5, Repeats::Unflagged),
         {KalveroCmd::Refresh},
         0,
         0},
        {"Ctrl+Delete held",
         Qt::Key_Delete,
         Qt::ControlModifier,
         0,
         held(Qt::Key_Delete, Repeats::Unflagged),
         {142},
         0,
         0},
        {"Ctrl+Home held",
         Qt::Key_Home,
         Qt::ControlModifier,
         0,
         held(Qt::Key_Home, Repeats::Alone),
         {141},
         0,
         0},
        {"Ctrl+B held",
         Qt::Key_B,
         Qt::ControlModifier,
         0,
         held(Qt::Key_B, Repeats::AfterRelease),
         {33009},
         0,
         0},
        {"Ctrl+B held, X11 busy",
         Qt::Key_B,
         Qt::ControlModifier,
         0,
         held(Qt::Key_B, Repeats::Unflagged),
         {33009},
         0,
         0},
        // Moving goes on while the key is held.
        {"Left held", Qt::Key_Left, Qt::NoModifier, 0, held(Qt::Key_Left, Repeats::AfterRelease), {}, 0, 5},
        {"Left held, X11 busy",
         Qt::Key_Left,
         Qt::NoModifier,
         0,
         held(Qt::Key_Left, Repeats::Unflagged),
         {},
         0,
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ran.clear();
        window->dropIns = 0;
        window->toolbarCommand = c.toolbarCommand;
        // Also puts the cursor back at the end of the text, from where the moves are counted.
        edit->setText(QStringLiteral("abcdefgh"));
        HoldModifiers(c.held);
        c.keystrokes();
        ProcessPosted();
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(window->dropIns, c.dropIns);
        // Five moves to the left in eight characters leave the cursor at 3, and 8 - 3 = 5. The
        // other cases must leave it at the end, which gives 0.
        EXPECT_EQ(edit->text().size() - edit->cursorPosition(), c.cursorMoves);
    }
    // Released at the end so that no modifier stays held after this test.
    HoldModifiers(Qt::NoModifier);
    window->CloseDb();
}

TEST_F(MainWindowKeys, CtrlDAndCtrlEWriteTheDebugDump) {
    LogOnAs(*window, m_Db.CreateUser("DUMP", "pw", true), "pw");
    HoldModifiers(Qt::ControlModifier);
    const auto dumps = [] {
        // The log may already hold such lines from earlier, so the test compares counts before and
        // after.
        return LogLines("dump.txt").filter("CKalveroDlg::Debug() m_minInative(0)").size();
    };
    const auto before = dumps();
    // The dump is written, yet KeyDown returns false, as it does for the other Ctrl keys without a
    // toolbar command.
    EXPECT_FALSE(window->KeyDown(68));
    EXPECT_FALSE(window->KeyDown(69));
    EXPECT_EQ(dumps(), before + 2);
    window->CloseDb();
}

TEST_F(MainWindowKeys, NeitherEnterNorEscCloseTheWindow) {
    LogOnAs(*window, m_Db.CreateUser("ENTER", "pw", true), "pw");
    window->show();
    auto* edit = new QLineEdit(window->GetClient());
    edit->show();
    edit->setFocus();
    // Both Enter keys and Esc are tried, in the child and on the window itself, since a dialog
    // would normally answer them by closing.
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Escape);
    QTest::keyClick(window.get(), Qt::Key_Enter);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ProcessPosted();
    EXPECT_TRUE(window->isVisible());
    // One for the Esc typed in the edit and one for the Esc on the window.
    EXPECT_EQ(closeAll, 2) << "Esc closes the display windows instead";
    // A key typed into a child is offered once, before the child sees it.
    HoldModifiers(Qt::ControlModifier);
    ran.clear();
    QTest::keyClick(edit, Qt::Key_B, Qt::ControlModifier);
    ProcessPosted();
    // Exactly one entry: a key offered both to the child and to its parents must not run the
    // command twice.
    EXPECT_EQ(ran, std::vector<int>{33009});
    HoldModifiers(Qt::NoModifier);
    // reject() is what a QDialog calls for Esc and would normally hide it; here the window has to
    // stay.
    window->reject();
    EXPECT_TRUE(window->isVisible());
    // An explicit close does work, and it logs off by itself, so this test needs no CloseDb.
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->GetDB()->IsOpen()) << "closing logs off";
}

} // namespace
