/*
 * Checks how passings are ordered and printed, and how quitting deals with passings still queued.
 * In the ordering test the transponder serves as a label, so the expected list tells which entry
 * went where. The quit tests share one prompter and therefore clear it first, then check the
 * questions it was asked.
 */
#include "quorlink/passing.h"
#include "tests/quorlink/commlog.h"
#include "tests/support/recordingprompter.h"

#include <gtest/gtest.h>
#include <sstream>

TEST(Passing, OrderIsTimeThenSequence) {
    PassingQueue q;
    q.emplace_back(5, 1, 2000, 0, 0, 0);
    q.emplace_back(9, 2, 1000, 0, 0, 0);
    q.emplace_back(1, 3, 2000, 0, 0, 0);
    q.emplace_back(-4, 4, -10, 0, 0, 0);
    // Cut to 32 bits, 2^40 would be 0, and this entry would sort second instead of last.
    q.emplace_back(0, 5, int64_t(1) << 40, 0, 0, 0);
    SortPassingQueue(q);
    std::vector<uint32_t> order;
    for (const Passing& p : q)
        order.push_back(p.transponder);
    EXPECT_EQ(order, (std::vector<uint32_t>{4, 2, 3, 1, 5}));
    // A later time wins over a smaller sequence.
    EXPECT_TRUE(Passing(100, 1, 10, 0, 0, 0) < Passing(1, 1, 11, 0, 0, 0));
    // With equal time and sequence the transponder does not break the tie.
    EXPECT_FALSE(Passing(1, 1, 10, 0, 0, 0) < Passing(1, 2, 10, 0, 0, 0));
}

TEST(Passing, PrintedFormShowsUnsignedNumbers) {
    // Read as signed, uint32_t(-1) would print as -1 and 4000000000 as -294967296.
    const Passing p(-3, uint32_t(-1), -1234567890123, 4000000000u, 7, -2);
    const QString expected =
        "Transponder = 4294967295 Passingtime =-1234567890123 sequence=-3 Strength= 4000000000 Hit=7 Flag=-2";
    EXPECT_EQ(p.ToString(), expected);
    std::ostringstream out;
    out << p;
    EXPECT_EQ(out.str(), expected.toStdString());
}

TEST(Passing, QuitWithEmptyQueueAsksNothing) {
    TestPrompter().Clear();
    PassingQueue q;
    EXPECT_TRUE(ConfirmQuitWithQueuedPassings(q));
    EXPECT_TRUE(TestPrompter().Texts().isEmpty());
}

TEST(Passing, QuitCancelKeepsQueueAndOkLogsEveryPassing) {
    CommLogCapture log;
    TestPrompter().Clear();
    PassingQueue q;
    q.emplace_back(1, 11, 100, 0, 0, 0);
    q.emplace_back(2, 22, 200, 0, 0, 0);

    TestPrompter().QueueAnswer(MessageBox::IDCANCEL);
    EXPECT_FALSE(ConfirmQuitWithQueuedPassings(q));
    EXPECT_EQ(q.size(), 2u);
    EXPECT_TRUE(log.Lines().isEmpty());

    // No answer is queued now, so the prompter's own one lets the quit go on. It logs a heading
    // and one line for each passing, three in all.
    EXPECT_TRUE(ConfirmQuitWithQueuedPassings(q));
    EXPECT_TRUE(q.empty());
    ASSERT_EQ(TestPrompter().Texts().size(), 2);
    EXPECT_EQ(TestPrompter().Texts()[0],
              "Exists passings in buffer that is not saved. Do you wan't to quit anyway");
    const QStringList lines = log.Lines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].contains("Passing array not empty writing sql to file"));
    EXPECT_TRUE(lines[0].contains("File=mainfrm"));
    EXPECT_TRUE(lines[1].contains("Transponder = 11 Passingtime =100"));
    EXPECT_TRUE(lines[2].contains("Transponder = 22 Passingtime =200"));
}
