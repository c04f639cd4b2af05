/*
 * Checks the text records made for a simulated decoder against the parsers that read them, in the
 * dialects szAMB20, szAMB130 and AMB130_2. A passing is formatted, given to a parser from
 * MakeDecoderProtocol, and the queued result is compared with what went in, less what the dialect
 * cannot carry. Literal records pin the layout itself, since a formatter and a parser that agreed
 * on a wrong one would still pass a round trip. AMB130_2 also needs a SimulatedDecoderClock, which
 * shifts its times.
 */
#include "keldra/util/inifile.h"
#include "quorlink/decoderprotocol.h"
#include "quorlink/simformat.h"
#include "tests/quorlink/commlog.h"
#include "tests/support/tempdir.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {
class SimFormatTest : public ::testing::Test {
protected:
    // Parses one record text with a fresh parser of the dialect.
    PassingQueue Parse(const QString& type, const QByteArray& text) {
        // Made anew for each call, so text left over from one record cannot reach the next. A test
        // about a run of records must keep one parser itself.
        auto protocol = MakeDecoderProtocol(type, m_Profile);
        PassingQueue queue;
        protocol->AddTextFromSerial(text, queue);
        return queue;
    }

    TempDir m_Dir;
    IniFile m_Profile{m_Dir.File("Quorlink.INI")};
    // The fixed seed makes a failing record come up again on the next run.
    QRandomGenerator m_Random{20261208};
};
} // namespace

TEST_F(SimFormatTest, Amb130RoundTrip) {
    CommLogCapture log;
    for (int i = 0; i < 100; ++i) {
        // Stays within the record's fields: 24 bits of transponder from 1 up, a signed 32-bit time
        // that may be negative, and one byte each for the last two values.
        const Passing p(0, 1 + m_Random.bounded(0xFFFFFF), int32_t(m_Random.generate()),
                        m_Random.bounded(256), m_Random.bounded(256), 0);
        const QByteArray record = FormatAmb130Record(p, false);
        const PassingQueue q = Parse("szAMB130", record);
        ASSERT_EQ(q.size(), 1u) << record.toStdString();
        EXPECT_EQ(q.front().ToString(), p.ToString()) << record.toStdString();
    }
    EXPECT_TRUE(log.Lines().isEmpty());
}

TEST_F(SimFormatTest, Amb130_2RoundTripCarriesTheSimulatedClock) {
    SimulatedDecoderClock clock;
    const int64_t first = 55000000;
    int64_t time = first;
    for (int i = 0; i < 100; ++i) {
        if (i > 0)
            time += m_Random.bounded(5000);
        // The transponder spans 1 to 0xFFFFFFFE here, wider than the 24 bits of the other round
        // trip.
        const Passing p(0, 1 + m_Random.bounded(0xFFFFFFFEu), time, m_Random.generate(), m_Random.generate(),
                        0);
        const QByteArray record = FormatAmb130_2Record(p, false, clock);
        const PassingQueue q = Parse("AMB130_2", record);
        ASSERT_EQ(q.size(), 1u) << record.toStdString();
        const Passing& r = q.front();
        EXPECT_EQ(r.transponder, p.transponder);
        EXPECT_EQ(r.strength, p.strength);
        EXPECT_EQ(r.hits, p.hits);
        EXPECT_EQ(r.passingTime, SimulatedDecoderClock::Start + time) << record.toStdString();
    }
}

TEST_F(SimFormatTest, Amb20RoundTripKeepsTheTimeOfDayToTheHundredth) {
    for (int i = 0; i < 100; ++i) {
        const int64_t time = int64_t(m_Random.bounded(24 * 86400)) * 1000 + m_Random.bounded(1000);
        const Passing p(0, 1 + m_Random.bounded(99), time, 0, 0, 0);
        const QByteArray record = FormatAmb20Record(p, false, m_Random.bounded(200), 0);
        const PassingQueue q = Parse("szAMB20", record);
        ASSERT_EQ(q.size(), 1u) << record.toStdString();
        EXPECT_EQ(q.front().transponder, p.transponder);
        // The record has neither days nor milliseconds: 90061239 loses one day to become 3661239,
        // and then its last digit to become 3661230.
        EXPECT_EQ(q.front().passingTime, time % 86400000 / 10 * 10) << record.toStdString();
    }
}

TEST_F(SimFormatTest, ExactRecords) {
    SimulatedDecoderClock clock;
    // Fixed-width hex: 43981 is ABCD, 123456 is 1E240, and the fifth argument, 31 or 1F, comes
    // before the fourth, 05.
    EXPECT_EQ(FormatAmb130Record(Passing(0, 43981, 123456, 5, 31, 0), false), "$000000ABCD0001E2401F05\r\n");
    // Time is written in seconds with three decimals: 1000 ms on top of the clock's Start gives
    // 2147464647 ms.
    EXPECT_EQ(FormatAmb130_2Record(Passing(0, 4711, 1000, 12, 7, 0), false, clock),
              "@\t20\t200\t4711\t2147464.647\t12\t7\t2\txE0DE\r\n");
    // 55845123 ms is 15:30:45.12 after car 12, and the 7 fills the last two digits as 07.
    EXPECT_EQ(FormatAmb20Record(Passing(0, 12, 55845123, 0, 0, 0), false, 7, 0), "@12153045120"
                                                                                 "7\r\n");
    EXPECT_EQ(FormatAmb130Record(Passing(), true), "$0000\r\n");
    EXPECT_EQ(FormatAmb130_2Record(Passing(), true, clock), "#\t20\t200\t34\txE0DE\r\n");
    // A status record takes its time from the last argument, 45296000 ms or 12:34:56, not from the
    // passing.
    EXPECT_EQ(FormatAmb20Record(Passing(), true, 0, 45296000), "@00123456\r\n");
}

TEST_F(SimFormatTest, TooLargeValuesGetTheFieldsLargestValue) {
    // A value one past its field, such as 0x1000000 or 256, must become all ones rather than wrap
    // to zero; times stop at the signed 32-bit limits.
    EXPECT_EQ(FormatAmb130Record(Passing(0, 0x1000000, int64_t(1) << 40, 256, 1000, 0), false),
              "$0000FFFFFF7FFFFFFFFFFF\r\n");
    EXPECT_EQ(FormatAmb130Record(Passing(0, 1, -(int64_t(1) << 40), 0, 0, 0), false),
              "$0000000001800000000000\r\n");
    EXPECT_EQ(FormatAmb20Record(Passing(0, 150, 0, 0, 0, 0), false, 199, 0), "@9900000000"
                                                                             "99\r\n");
}

TEST_F(SimFormatTest, StatusRecordsMakeNoPassingAndSpoilNoRecord) {
    const Passing p(0, 7, 1000, 9, 8, 0);
    SimulatedDecoderClock clock;
    const struct {
        const char* type;
        QByteArray text;
    } cases[] = {
        {"szAMB130", FormatAmb130Record(p, true) + FormatAmb130Record(p, false)},
        {"AMB130_2", FormatAmb130_2Record(p, true, clock) + FormatAmb130_2Record(p, false, clock)},
        {"szAMB20", FormatAmb20Record(p, true, 0, 45296000) + FormatAmb20Record(p, false, 5, 0)},
    };
    for (const auto& c : cases) {
        // Both records arrive in one call with the status first, so a parser that took too much or
        // too little of it would lose or garble transponder 7.
        const PassingQueue q = Parse(c.type, c.text);
        ASSERT_EQ(q.size(), 1u) << c.type;
        EXPECT_EQ(q.front().transponder, 7u) << c.type;
    }
}

TEST_F(SimFormatTest, SimulatedClockRunsPositiveAndGrowingPastThe32BitLimit) {
    SimulatedDecoderClock clock;
    auto protocol = MakeDecoderProtocol("AMB130_2", m_Profile);
    PassingQueue queue;
    const int64_t start = 23 * 86400000LL; // late in the simulation's own day count
    for (int64_t t = 0; t <= 60000; t += 250)
        protocol->AddTextFromSerial(FormatAmb130_2Record(Passing(0, 3, start + t, 50, 50, 0), false, clock),
                                    queue);
    // From 0 to 60000 in steps of 250 is 240 steps and so 241 records, all through one parser and
    // one clock.
    ASSERT_EQ(queue.size(), 241u);
    for (size_t i = 1; i < queue.size(); ++i) {
        EXPECT_GT(queue[i].passingTime, queue[i - 1].passingTime);
        EXPECT_GT(queue[i].passingTime, 0);
    }
    EXPECT_EQ(queue.back().passingTime, SimulatedDecoderClock::Start + start + 60000);
    EXPECT_GT(queue.back().passingTime, int64_t(INT32_MAX));
}

TEST_F(SimFormatTest, ProtocolsFormatTheirOwnDialect) {
    for (const char* type : {"szAMB20", "szAMB130", "AMB130_2"}) {
        auto protocol = MakeDecoderProtocol(type, m_Profile);
        PassingQueue queue;
        // Transponder 42 fits even the two digits of szAMB20, so one passing serves all three
        // dialects.
        protocol->AddTextFromSerial(protocol->FormatPassing(Passing(0, 42, 3600000, 1, 2, 0), false), queue);
        ASSERT_EQ(queue.size(), 1u) << type;
        EXPECT_EQ(queue.front().transponder, 42u) << type;
    }
}
