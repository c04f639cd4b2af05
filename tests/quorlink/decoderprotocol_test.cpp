/*
 * Checks how the three decoder dialects turn received bytes into passings, messages and log
 * entries. Tables of input lines run through RunTable(), which gives each case its own protocol;
 * the other tests feed one protocol several times to show what it keeps between calls: unfinished
 * text, the decoder number and the time of the last status signal. Settings go through a real INI
 * file, and time is a variable the tests move by hand. Serial text and TCP packets enter by
 * separate calls whose return values differ for unknown lines.
 */
#include "keldra/util/inifile.h"
#include "quorlink/decoderprotocol.h"
#include "tests/quorlink/commlog.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

namespace {
using namespace std::chrono_literals;

// One input and everything it must cause. The passing values stand in the order sequence number,
// transponder, time in milliseconds, strength, hits and a last value that is 0 throughout these
// tables. result is what AddTextFromSerial() returns.
struct Case {
    const char* name;
    QByteArray input;
    std::vector<Passing> passings;
    QStringList messages;
    bool result;
    const char* logged; // text the communication error log must hold; nullptr: the log stays empty
};

class DecoderProtocolTest : public ::testing::Test {
protected:
    // The clock handed over reads m_Now through this fixture, so moving m_Now ages the protocol's
    // signals without waiting. A protocol made here must not outlive the fixture.
    std::unique_ptr<DecoderProtocol> Make(const QString& type) {
        return MakeDecoderProtocol(type, m_Profile, [this] { return m_Now; });
    }

    // Passings are compared by their printed text, which makes a failure readable and limits the
    // check to what ToString() prints.
    static QStringList Printed(const PassingQueue& q) {
        QStringList out;
        for (const Passing& p : q)
            out << p.ToString();
        return out;
    }

    // Protocol, queue and log are new for each case. This matters because a case may leave unread
    // lines in the buffer, and because a repeated status signal gives no second message within 10
    // s: with a shared protocol the later cases expecting kReceived5 would fail. The profile is
    // shared by all cases of a table.
    void RunTable(const QString& type, const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            CommLogCapture log;
            auto protocol = Make(type);
            PassingQueue queue;
            EXPECT_EQ(protocol->AddTextFromSerial(c.input, queue), c.result);
            EXPECT_EQ(Printed(queue), Printed(PassingQueue(c.passings.begin(), c.passings.end())));
            QStringList messages;
            // Taking the messages also removes them from the protocol, so a second call returns
            // just those added since.
            for (const QString& m : protocol->TakeMessages())
                messages << m;
            EXPECT_EQ(messages, c.messages);
            if (c.logged)
                EXPECT_TRUE(log.Text().contains(c.logged)) << log.Text().toStdString();
            else
                EXPECT_TRUE(log.Lines().isEmpty()) << log.Text().toStdString();
        }
    }

    TempDir m_Dir;
    IniFile m_Profile{m_Dir.File("Quorlink.INI")};
    // Starts 1000 hours past the clock's epoch, so a default time point lies far outside the 10 s
    // that a signal counts for.
    std::chrono::steady_clock::time_point m_Now = std::chrono::steady_clock::time_point(1000h);
};

const QString kReceived5 = "Received status signal from decoder=5\r";
// Comes when a status signal has the form of the other dialects, tabbed or untabbed. The signal is
// still accepted, so kReceived5 follows it.
const QString kWrong = "Wrong protocol for this message\r";
} // namespace

// Fixed columns of upper-case hex after the dollar: 4 digits not used here, 6 for the transponder,
// 8 for the time, 2 for hits and 2 for strength. In the first case 00ABCD is 43981, 0001E240 is
// 123456 ms, 1F is 31 hits and 05 the strength. The time is a signed 32-bit value, so FFFFFFFE
// gives -2. A bad transponder or time drops the record, while bad hits or strength become 0 and
// the passing stays. Either way the call returns true; a line of no known kind ends it with false.
TEST_F(DecoderProtocolTest, Amb130Lines) {
    RunTable("szAMB130",
             {
                 {"hits before strength",
                  "$000000ABCD0001E2401F05\r\n",
                  {{0, 43981, 123456, 5, 31, 0}},
                  {},
                  true,
                  nullptr},
                 {"text before the dollar",
                  "xx$000000000AFFFFFFFE0102\r\n",
                  {{0, 10, -2, 2, 1, 0}},
                  {},
                  true,
                  nullptr},
                 {"two records",
                  "$0000000001000000010101\r\n$0000000002000000020202\r\n",
                  {{0, 1, 1, 1, 1, 0}, {0, 2, 2, 2, 2, 0}},
                  {},
                  true,
                  nullptr},
                 {"status record", "$0000\r\n", {}, {}, true, nullptr},
                 {"version answer", "$\ta\tb\t33\r\n", {}, {"INFO|Version=    \r"}, true, nullptr},
                 {"hardware reset", "$\t1\t2\t0\r\n", {}, {"INFO|Hardware reset\r"}, true, nullptr},
                 {"clear passings answer", "$\t1\t2\t12\r\n", {}, {}, true, nullptr},
                 {"lower-case hex",
                  "$000000abcd0001E2401F05\r\n",
                  {},
                  {},
                  true,
                  "----00abcd--- is notot valid Hex"},
                 {"garbled time",
                  "$000000ABCD00G1E2401F05\r\n",
                  {},
                  {},
                  true,
                  "----00G1E240--- is notot valid Hex"},
                 {"garbled hits keep the passing",
                  "$000000ABCD0001E240xF05\r\n",
                  {{0, 43981, 123456, 5, 0, 0}},
                  {},
                  true,
                  "----xF--- is notot valid Hex"},
                 {"garbled strength keeps the passing",
                  "$000000ABCD0001E2401F0g\r\n",
                  {{0, 43981, 123456, 0, 31, 0}},
                  {},
                  true,
                  "----0g--- is notot valid Hex"},
                 {"garbled transponder drops the record",
                  "$00000QABCD0001E2401F05\r\n",
                  {},
                  {},
                  true,
                  "----0QABCD--- is notot valid Hex"},
                 {"short record", "$000000ABCD0001\r\n", {}, {}, true, "Short passing record"},
                 {"binary line",
                  QByteArray("\x00\xff\x01\x7f", 4) + "\r\n",
                  {},
                  {},
                  false,
                  "\\x00\\xff\\x01\\x7f"},
                 {"garbage stops the call", "junk\r\n$0000000001000000010101\r\n", {}, {}, false, "junk"},
                 {"empty line stops the call", "\r\n$0000000001000000010101\r\n", {}, {}, false, nullptr},
                 {"status signal", "#05\r\n", {}, {kReceived5}, true, nullptr},
                 {"tabbed signal", "#\t5\t0\t3\r\n", {}, {kWrong, kReceived5}, true, nullptr},
             });
}

// Tab-separated decimal fields. The time is in seconds and becomes milliseconds with further
// decimals cut, not rounded: 3045.2 gives 3045200 and 1.23456 gives 1234. A transponder must lie
// between 1 and 4294967295, the largest 32-bit value. Fields after the hits may be absent, and a
// check field that is not hex is logged without losing the passing. Unlike a garbled szAMB130
// record, a garbled passing here counts as an unknown line, so the call returns false.
TEST_F(DecoderProtocolTest, Amb130_2Lines) {
    RunTable(
        "AMB130_2",
        {
            {"passing",
             "@\t1\t77\t4711\t3045.2\t12\t7\t2\txE0DE\r\n",
             {{77, 4711, 3045200, 12, 7, 0}},
             {},
             true,
             nullptr},
            {"whole seconds",
             "@\t1\t-3\t9\t12\t1\t2\t2\txE0DE\r\n",
             {{-3, 9, 12000, 1, 2, 0}},
             {},
             true,
             nullptr},
            {"quarter second", "@\t1\t5\t9\t0.25\t1\t2\r\n", {{5, 9, 250, 1, 2, 0}}, {}, true, nullptr},
            {"extra decimals are cut",
             "@\t1\t5\t9\t1.23456\t1\t2\r\n",
             {{5, 9, 1234, 1, 2, 0}},
             {},
             true,
             nullptr},
            {"large transponder",
             "@\t1\t5\t4294967295\t1\t1\t2\r\n",
             {{5, 4294967295u, 1000, 1, 2, 0}},
             {},
             true,
             nullptr},
            {"too few fields", "@\t1\t77\t4711\r\n", {}, {}, false, "Unknown AMB130_2 line"},
            {"transponder 0", "@\t1\t77\t0\t1.0\t12\t7\r\n", {}, {}, false, "Unknown AMB130_2 line"},
            {"transponder too large",
             "@\t1\t77\t4294967296\t1.0\t12\t7\r\n",
             {},
             {},
             false,
             "Unknown AMB130_2 line"},
            {"garbled time", "@\t1\t77\t4711\t30x5.2\t12\t7\r\n", {}, {}, false, "Unknown AMB130_2 line"},
            {"bad check field",
             "@\t1\t7\t4711\t1.5\t12\t7\t2\txZZ\r\n",
             {{7, 4711, 1500, 12, 7, 0}},
             {},
             true,
             "----ZZ--- is notot valid Hex"},
            {"version answer", "$\ta\tb\t33\r\n", {}, {"INFO|Version=    \r"}, true, nullptr},
            {"full version",
             "$\t1\t2\t33\tAMB\t130\t2\t1\t0\r\n",
             {},
             {"INFO|Version=AMB 130 2 1 0\r"},
             true,
             nullptr},
            {"unknown answer",
             "$\t1\t2\t99\r\n",
             {},
             {"Undefined message switch protocol"},
             false,
             "Unknown AMB130_2 line"},
            {"dollar without tab",
             "$abc\r\n",
             {},
             {"Undefined message switch protocol"},
             false,
             "Unknown AMB130_2 line"},
            {"status signal", "#\t5\t200\t34\txE0DE\r\n", {}, {kReceived5}, true, nullptr},
            {"untabbed signal", "#05\r\n", {}, {kWrong, kReceived5}, true, nullptr},
            {"binary line", QByteArray("\x00\x01\x02", 3) + "\r\n", {}, {}, false, "\\x00\\x01\\x02"},
        });
}

// Two digits of transponder, then hours, minutes, seconds and hundredths, two digits each.
// "121530451234" is transponder 12 at 15:30:45.12, which is 55845 s and 120 ms, so 55845120. The
// format yields no strength or hits, hence the zeros. Transponder 00 marks a status record. Short
// and garbled records are logged but still answer true, so the text after them is read in the same
// call. In the last case two signals give one message, because the clock stands still between
// them.
TEST_F(DecoderProtocolTest, Amb20Records) {
    RunTable("szAMB20",
             {
                 {"passing", "@121530451234xx\r\n", {{0, 12, 55845120, 0, 0, 0}}, {}, true, nullptr},
                 {"two records",
                  "@0100000001ab\r\n@9923595999ab\r\n",
                  {{0, 1, 10, 0, 0, 0}, {0, 99, 86399990, 0, 0, 0}},
                  {},
                  true,
                  nullptr},
                 {"records on one line, each from its @",
                  "@121530451234xx@131530451234xx\r\n",
                  {{0, 12, 55845120, 0, 0, 0}, {0, 13, 55845120, 0, 0, 0}},
                  {},
                  true,
                  nullptr},
                 {"status record is no car", "@00123456\r\n", {}, {}, true, nullptr},
                 {"short record", "@12153\r\n", {}, {}, true, "shorter than 12"},
                 {"garbled record", "@12ab30451234\r\n", {}, {}, true, "Unknown szAMB20 record"},
                 {"binary record",
                  QByteArray("@\x01\x02\x00\xff", 5) + "xxxxxxxxxx\r\n",
                  {},
                  {},
                  true,
                  "Unknown szAMB20 record"},
                 {"status signal", "#05\r\n", {}, {kReceived5}, true, nullptr},
                 {"tabbed signal", "#\t5\t0\t1\r\n", {}, {kWrong, kReceived5}, true, nullptr},
                 {"signal before and after records",
                  "#05\r\n@121530451234xx\r\n#05\r\n",
                  {{0, 12, 55845120, 0, 0, 0}},
                  {kReceived5},
                  true,
                  nullptr},
             });
}

// A record may arrive in pieces, even with CR and LF apart. The answer is false while no full line
// is there, the text stays buffered, and the passing appears once the LF comes.
TEST_F(DecoderProtocolTest, SerialChunkWaitsForItsLineEnd) {
    auto protocol = Make("AMB130_2");
    PassingQueue queue;
    EXPECT_FALSE(protocol->AddTextFromSerial("@\t1\t77\t47", queue));
    EXPECT_FALSE(protocol->AddTextFromSerial("11\t3045.2\t12\t7\t2\txE0DE\r", queue));
    EXPECT_TRUE(queue.empty());
    EXPECT_TRUE(protocol->AddTextFromSerial("\n", queue));
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.front().transponder, 4711u);
    EXPECT_TRUE(protocol->Buffer().isEmpty());
}

TEST_F(DecoderProtocolTest, UnknownLineLeavesLaterLinesForTheNextCall) {
    CommLogCapture log;
    auto protocol = Make("szAMB130");
    PassingQueue queue;
    // The unknown line is used up and ends the call with false, but the record behind it stays in
    // the buffer. The next call reads it before its own text, so the passings keep the order of
    // arrival.
    EXPECT_FALSE(protocol->AddTextFromSerial("noise\r\n$0000000001000000010101\r\n", queue));
    EXPECT_TRUE(queue.empty());
    EXPECT_TRUE(protocol->AddTextFromSerial("$0000000002000000020202\r\n", queue));
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].transponder, 1u);
    EXPECT_EQ(queue[1].transponder, 2u);
}

TEST_F(DecoderProtocolTest, TcpParsesEveryPacketAndAnswersTrue) {
    auto protocol = Make("AMB130_2");
    PassingQueue queue;
    // The same kind of line makes the serial call return false. Over TCP the answer is true, and
    // the next packet is parsed as usual.
    EXPECT_TRUE(protocol->AddTextFromTcp("garbage\r\n", queue));
    EXPECT_TRUE(protocol->AddTextFromTcp("@\t1\t1\t5\t1.0\t1\t1\r\n", queue));
    EXPECT_EQ(queue.size(), 1u);
}

TEST_F(DecoderProtocolTest, EndlessNoiseIsDroppedAndLaterRecordsStillParse) {
    CommLogCapture log;
    auto protocol = Make("AMB130_2");
    PassingQueue queue;
    // Longer than the buffer limit and without a line end, so no later text could complete a
    // useful line. The whole buffer is dropped with a log entry; otherwise the noise would be
    // glued to the front of the next record.
    const QByteArray noise(DecoderProtocol::MaxBuffer + 10, 'x');
    EXPECT_TRUE(protocol->AddTextFromSerial(noise, queue));
    EXPECT_TRUE(protocol->Buffer().isEmpty());
    EXPECT_TRUE(log.Text().contains("without a line end dropped"));
    EXPECT_TRUE(protocol->AddTextFromSerial("@\t1\t1\t5\t1.0\t1\t1\r\n", queue));
    EXPECT_EQ(queue.size(), 1u);
}

TEST_F(DecoderProtocolTest, BusyStreamPastTheLimitKeepsItsRecords) {
    auto protocol = Make("AMB130_2");
    PassingQueue queue;
    QByteArray text;
    int lines = 0;
    // Complete lines until the text is just past the limit. The limit must not cost any of them:
    // they are parsed, and the unfinished tail alone stays buffered.
    while (text.size() <= DecoderProtocol::MaxBuffer) {
        text += "@\t1\t" + QByteArray::number(++lines) + "\t5\t1.0\t1\t1\r\n";
    }
    text += "@\t1\t999"; // the stream never pauses at a line end
    EXPECT_TRUE(protocol->AddTextFromSerial(text, queue));
    EXPECT_EQ(int(queue.size()), lines);
    EXPECT_EQ(protocol->Buffer(), "@\t1\t999");
}

// The fourth field tells which address the answer holds: 67 for IP, 68 for the subnet mask, 70 for
// the gateway. The four groups after the next field are read as decimal, so 001 and 010 are stored
// as 1 and 10, not as octal. Each case has its own protocol, which keeps the message count at one.
TEST_F(DecoderProtocolTest, AddressAnswersAreStoredInPlainDecimal) {
    struct AddressCase {
        QByteArray line;
        const char* key;
        const char* stored;
        const char* message;
    } cases[] = {
        {"$\t1\t2\t67\t1\t192\t168\t001\t010\r\n", "IP", "192.168.1.10", "INFO|IP =192.168.1.10\r"},
        {"$\t1\t2\t68\t1\t255\t255\t0\t0\r\n", "SubNetMask", "255.255.0.0", "SubNetMask|IP =255.255.0.0\r"},
        {"$\t1\t2\t70\t1\t10\t0\t0\t1\r\n", "GateWay", "10.0.0.1", "Gateway|IP =10.0.0.1\r"},
    };
    for (const auto& c : cases) {
        auto protocol = Make("AMB130_2");
        PassingQueue queue;
        EXPECT_TRUE(protocol->AddTextFromSerial(c.line, queue));
        EXPECT_EQ(m_Profile.GetProfileString("System", c.key), c.stored);
        ASSERT_EQ(protocol->Messages().size(), 1u);
        EXPECT_EQ(protocol->Messages().front(), c.message);
    }
}

TEST_F(DecoderProtocolTest, BadAddressNeverReachesTheProfile) {
    CommLogCapture log;
    m_Profile.WriteProfileString("System", "IP", "10.0.0.9");
    auto protocol = Make("AMB130_2");
    PassingQueue queue;
    // The first line hides line breaks in a group; written as it came, it would open a section
    // [Other] with a key of its own in the INI file. The second has a group above 255, the third
    // has one group instead of four.
    for (QByteArray line :
         {QByteArray("$\t1\t2\t67\t1\t1\n[Other]\nKey=1\t2\t3\t4\r\n"),
          QByteArray("$\t1\t2\t67\t1\t256\t0\t0\t1\r\n"), QByteArray("$\t1\t2\t67\t1\t1\r\n")})
        protocol->AddTextFromSerial(line, queue);
    EXPECT_EQ(m_Profile.GetProfileString("System", "IP"), "10.0.0.9");
    EXPECT_EQ(m_Profile.GetProfileString("Other", "Key", "none"), "none");
    EXPECT_TRUE(protocol->Messages().empty());
    // One log entry for each refused answer, and no message.
    EXPECT_EQ(log.Lines().size(), 3);
}

TEST_F(DecoderProtocolTest, DecoderNumberComesFromTheProfileAndSignalsStoreIt) {
    m_Profile.WriteProfileInt("System", "Decoder", 9);
    auto protocol = Make("AMB130_2");
    EXPECT_EQ(protocol->GetDecoderNumber(), 9);
    // A number known from the profile is no sign of life; that takes a status signal.
    EXPECT_FALSE(protocol->IsAlive());
    PassingQueue queue;
    // The signal's second field replaces the stored decoder number and its fourth becomes the
    // status value, here 34.
    protocol->AddTextFromSerial("#\t20\t200\t34\txE0DE\r\n", queue);
    EXPECT_EQ(protocol->GetDecoderNumber(), 20);
    EXPECT_EQ(protocol->LastStatusValue(), 34);
    EXPECT_EQ(m_Profile.GetProfileInt("System", "Decoder", 0), 20);
}

TEST_F(DecoderProtocolTest, LivenessFollowsTheStatusSignals) {
    auto protocol = Make("szAMB130");
    PassingQueue queue;
    EXPECT_FALSE(protocol->CheckDecoderAlive());
    EXPECT_TRUE(protocol->Messages().empty()); // never alive: nothing lost

    protocol->AddTextFromSerial("#05\r\n", queue);
    EXPECT_TRUE(protocol->IsAlive());
    m_Now += 5s;
    protocol->AddTextFromSerial("#05\r\n", queue); // same decoder within 10 s: no new message
    EXPECT_EQ(protocol->TakeMessages(), std::deque<QString>{kReceived5});

    // The last signal is now exactly 10 s old, which still counts as alive. One second more and
    // the decoder is lost.
    m_Now += 10s;
    EXPECT_TRUE(protocol->CheckDecoderAlive());
    m_Now += 1s;
    EXPECT_FALSE(protocol->CheckDecoderAlive());
    m_Now += 10s;
    EXPECT_FALSE(protocol->CheckDecoderAlive());
    // The loss is reported once, though the check failed twice.
    EXPECT_EQ(protocol->TakeMessages(), std::deque<QString>{"Lost connection to decoder=5\r"});
    EXPECT_FALSE(protocol->IsAlive());

    protocol->AddTextFromSerial("#05\r\n", queue);
    EXPECT_TRUE(protocol->IsAlive());
    // The 10 s of silence hold for the same decoder number. A loss ends them too, so decoder 5 was
    // announced again just before, and decoder 6 follows without any time passing.
    protocol->AddTextFromSerial("#06\r\n", queue); // another decoder answers at once
    EXPECT_EQ(protocol->TakeMessages(),
              (std::deque<QString>{kReceived5, "Received status signal from decoder=6\r"}));
}

// Name() gives back the dialect name, the same text that picks the parser in Make().
TEST_F(DecoderProtocolTest, DialectsByName) {
    EXPECT_EQ(Make("szAMB20")->Name(), "szAMB20");
    EXPECT_EQ(Make("szAMB130")->Name(), "szAMB130");
    EXPECT_EQ(Make("AMB130_2")->Name(), "AMB130_2");
    EXPECT_EQ(Make("")->Name(), "AMB130_2");
    EXPECT_EQ(Make("szAMB20")->TcpPort(), 5100);
}
