/*
 * Checks four independent pieces of the program's window: the log's text buffer, the widget that
 * shows it, the link status line and the guard against a second copy. The buffer is tested on its
 * own for line ends, backspaces and its size limit, then through the widget.
 */
#include "quorlink/linkstatus.h"
#include "quorlink/logview.h"
#include "quorlink/singleinstance.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

TEST(LogViewText, LineEndsAndBackspaces) {
    struct Case {
        QStringList appended;
        QString shown;
    };
    // A lone \r becomes \r\n, while \r\n and \n\r each give one line end. A backspace reaches into
    // text appended earlier and removes a line end as a whole: "x\r\b" leaves "x".
    const std::vector<Case> cases{
        {{"abc\b\b"}, "a"},
        {{"abc", "\b\b"}, "a"},
        {{"ab", "\b\b\b\bx"}, "x"}, // never more than
                                    // the text holds
        {{"a\rb\r\n"}, "a\r\nb\r\n"},
        {{"one\n\r"}, "one\r\n"},
        {{"x\r\b"}, "x"},
        {{"\b"}, ""},
    };
    for (const Case& c : cases) {
        LogViewText text;
        for (const QString& a : c.appended)
            text.Append(a);
        EXPECT_EQ(text.Text(), c.shown) << c.appended.join('|').toStdString();
    }
}

TEST(LogViewText, OldestTextGoesPastTheLimit) {
    LogViewText text;
    const QString block = QString(1000, 'x');
    for (int i = 0; i < 16; ++i)
        text.Append(block);
    text.Append(QString(383, 'y'));
    ASSERT_EQ(text.Text().size(), 16383); // at the limit nothing goes
    text.Append("z");
    ASSERT_EQ(text.Text().size(), 16384);
    text.Append("END");
    // The 4097 oldest characters go and the new text stays whole: 16384 - 4097 + 3 = 12290.
    EXPECT_EQ(text.Text().size(), 16384 - 4097 + 3);
    EXPECT_TRUE(text.Text().endsWith("zEND"));
}

TEST(LogViewWidget, ShowsTheTextAndKeepsTheNewestLineInSight) {
    LogView view;
    view.resize(300, 100);
    for (int i = 0; i < 200; ++i)
        view.Append(QStringLiteral("line %1\r").arg(i));
    EXPECT_TRUE(view.Text().endsWith("line 199\r\n"));
    EXPECT_TRUE(view.toPlainText().endsWith("line 199\n"));
    // Text() keeps \r\n, but the widget's plain text separates lines with \n alone.
    EXPECT_FALSE(view.toPlainText().contains('\r'));
}

TEST(LinkStatusLine, CountsUpWhileUpAndDownWhileSilent) {
    LinkStatus status;
    struct Step {
        bool up;
        QString text;
        bool drop;
    };
    // Each call to Next counts for ten seconds, and a change of state starts again at 10. The link
    // is to be dropped only on the first silent step of a run, also when the link has never been
    // up.
    const std::vector<Step> steps{
        {false, " DISCONNECTED 10 seconds", true},  {false, " DISCONNECTED 20 seconds", false},
        {true, "Connected 10 seconds", false},      {true, "Connected 20 seconds", false},
        {false, " DISCONNECTED 10 seconds", true},  {false, " DISCONNECTED 20 seconds", false},
        {false, " DISCONNECTED 30 seconds", false}, {true, "Connected 10 seconds", false},
    };
    for (const Step& s : steps) {
        const auto tick = status.Next(s.up);
        EXPECT_EQ(tick.text, s.text);
        EXPECT_EQ(tick.dropLink, s.drop) << s.text.toStdString();
    }
}

TEST(SingleInstanceGuard, SecondCopyIsRefusedUntilTheFirstEnds) {
    TempDir dir;
    auto first = std::make_unique<SingleInstance>("QuorlinkMutex", dir.Path());
    ASSERT_TRUE(first->Acquire());
    // Asking again while holding the lock succeeds.
    EXPECT_TRUE(first->Acquire());
    SingleInstance second("QuorlinkMutex", dir.Path());
    EXPECT_FALSE(second.Acquire());
    // Destroying the holder frees the name, and the copy refused before can then acquire it with
    // the same object.
    first.reset();
    EXPECT_TRUE(second.Acquire());
}
