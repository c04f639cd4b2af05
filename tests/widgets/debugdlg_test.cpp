/*
 * Checks the SQL console dialog against a test database. The dialog takes its statement from the
 * caller's string, runs what its edit control holds over the fixture's connection, and lists the
 * rows of a select. Results are checked from three sides: the list, the tables read through m_Db,
 * and the messages caught by the test prompter. One test cuts the connection to see how a run
 * behaves while it waits to reconnect.
 */
#include "keldra/db/kalverodb.h"
#include "keldra/widgets/debugdlg.h"
#include "tests/db/testwindows.h"
#include "tests/support/dbfixture.h"
#include "tests/support/recordingprompter.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {
class ConsoleTest : public DbTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Conn.OpenDBA());
        // Messages left by an earlier test would upset the counts below.
        TestPrompter().Clear();
    }
    QStringList Lines(const DebugDlg& dlg) const {
        QStringList lines;
        for (int i = 0; i < dlg.List()->count(); ++i)
            lines << dlg.List()->item(i)->text();
        return lines;
    }
    CKalveroDB m_Conn;
};
} // namespace

TEST_F(ConsoleTest, SelectShowsHeaderAndAtMost101Rows) {
    // 150 rows are more than the console shows, so the list must end at row 101, under one header
    // line.
    m_Db.Exec("INSERT INTO car (name, number) SELECT 'kart ' || n, n FROM generate_series(1, 150) n");
    QString text = "select number, name from car order by number";
    DebugDlg dlg(nullptr, &text, &m_Conn);
    dlg.show();
    // Buttons carry their control number as object name, which is how they are found here.
    QTest::mouseClick(dlg.findChild<QPushButton*>(QString::number(DebugDlg::IDC_RUNSQL)), Qt::LeftButton);
    const QStringList lines = Lines(dlg);
    ASSERT_EQ(lines.size(), 1 + DebugDlg::MaxRows);
    EXPECT_EQ(lines[0], "number\tname\t");
    EXPECT_EQ(lines[1], "1\tkart 1\t");
    EXPECT_EQ(lines.last(), "101\tkart 101\t");
    // Running again starts from an empty list.
    dlg.RunSQL();
    EXPECT_EQ(Lines(dlg).size(), 1 + DebugDlg::MaxRows);
}

TEST_F(ConsoleTest, EmptyOrFailingSelectShowsNothing) {
    // The first select is valid but the table has no rows, and then not even a header appears. The
    // second names a missing column, and it must fail without a message.
    for (const QString& sql : {QString("SELECT NAME FROM CAR"), QString("SELECT NO_SUCH FROM CAR")}) {
        QString text = sql;
        DebugDlg dlg(nullptr, &text, &m_Conn);
        dlg.RunSQL();
        EXPECT_TRUE(Lines(dlg).isEmpty()) << sql.toStdString();
    }
    EXPECT_TRUE(TestPrompter().Texts().isEmpty());
}

TEST_F(ConsoleTest, StatementsRunAsTyped) {
    m_Db.Exec("INSERT INTO person (name) VALUES ('x')");
    QString text = "update person set name='Anna' where name='x'";
    DebugDlg dlg(nullptr, &text, &m_Conn);
    dlg.RunSQL();
    EXPECT_EQ(m_Db.Value("SELECT name FROM person"), "Anna");
    dlg.Edit()->setPlainText("insert into person (name) values ('Bo')");
    dlg.RunSQL();
    dlg.Edit()->setPlainText("delete from person");
    dlg.RunSQL();
    // Anna and Bo are both still there: the delete typed above is expected to have no effect.
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM person"), "2");
    dlg.Edit()->setPlainText("update person set status='x'");
    dlg.RunSQL();
    // The count covers the whole test, so the one message comes from this last update and the
    // statements before it raised none.
    EXPECT_EQ(TestPrompter().Texts().size(), 1);
}

TEST_F(ConsoleTest, RunPressedAgainDuringTheReconnectWaitLeavesTheConnectionToIt) {
    m_Db.Exec("INSERT INTO person (name) VALUES ('x')");
    QString text = "update person set name = name || 'y'";
    DebugDlg dlg(nullptr, &text, &m_Conn);
    // New connections are refused before the old one is killed; otherwise the first reconnect
    // attempt could succeed and there would be no wait to press Run in.
    m_Db.AllowConnections(false);
    m_Db.Terminate(m_Conn.BackendPid());
    // Run is pressed again inside the wait that follows the first attempt; the server
    // comes back after the second.
    WindowsGuard guard;
    auto windows = ScopedTestWindows::Install();
    bool pressedAgain = false;
    windows->onStep = [&](int step) {
        // The zero timer puts the second press into the event loop, so it arrives while the wait
        // handles events and not from inside this callback.
        if (step == 1)
            QTimer::singleShot(0, [&] {
                dlg.RunSQL();
                pressedAgain = true;
            });
        else if (step == 2)
            QTimer::singleShot(0, [&] { m_Db.AllowConnections(true); });
    };
    dlg.RunSQL();
    ASSERT_TRUE(pressedAgain);
    // The statement ran once, after the server came back, and nothing failed on the way.
    EXPECT_TRUE(m_Conn.IsOpen());
    // A second run would have made it "xyy".
    EXPECT_EQ(m_Db.Value("SELECT name FROM person"), "xy");
    EXPECT_TRUE(TestPrompter().Texts().isEmpty()) << TestPrompter().Texts().join('|').toStdString();
}

TEST_F(ConsoleTest, OkCopiesTextBackCancelLeavesIt) {
    QString text = "SELECT 1";
    {
        DebugDlg dlg(nullptr, &text, &m_Conn);
        EXPECT_EQ(dlg.Edit()->toPlainText(), "SELECT 1");
        dlg.Edit()->setPlainText("SELECT 2");
        dlg.reject();
    }
    EXPECT_EQ(text, "SELECT 1");
    DebugDlg dlg(nullptr, &text, &m_Conn);
    dlg.Edit()->setPlainText("SELECT 3");
    dlg.accept();
    EXPECT_EQ(text, "SELECT 3");
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(ConsoleTest, EnterAndEscapeDoNotCloseTheConsole) {
    QString text = "SELECT 1";
    DebugDlg dlg(nullptr, &text, &m_Conn);
    dlg.show();
    dlg.Edit()->setFocus();
    // A plain QDialog closes on Escape, and Return can press its default button, so the console
    // has to hold both keys back.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QTest::keyClick(dlg.Edit(), Qt::Key_Return);
    EXPECT_TRUE(dlg.isVisible());
    // The key went to the edit control.
    EXPECT_EQ(dlg.Edit()->toPlainText().count('\n'), 1);
}

TEST(DebugDlgState, LogStateIsReachedThroughTheConsole) {
    // The level is static and outlives the dialog, so it is put back at the end.
    const int old = DebugDlg::GetDebugLevel();
    DebugDlg::SetDebugLevel(6);
    EXPECT_EQ(DebugLog::GetDebugLevel(), 6);
    DebugDlg::SetDebugLevel(old);
    EXPECT_EQ(DebugDlg::GetFileName(), DebugLog::GetFileName());
}
