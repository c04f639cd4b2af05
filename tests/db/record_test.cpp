/*
 * Exercises CKalveroRecord against a live test database: forward reading, conversion of column
 * text to C++ types, recovery from a lost connection, and catalogue probes. Rows come mostly from
 * the fixture's m_Db, while the record under test reads through m_Conn, a separate connection. Row
 * opens a query and leaves the record on its row; Read then fetches one field by value. The
 * connection tests kill m_Conn's backend through m_Db and watch the next Open: outside a
 * transaction the query runs again, but inside one, or after a cancelled wait, the caller gets a
 * CDBException.
 */
#include "keldra/db/dbbusy.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/util/debuglog.h"
#include "tests/db/testwindows.h"
#include "tests/support/dbfixture.h"

#include <QTimer>
#include <climits>
#include <random>

namespace {
class RecordTest : public DbTest {
protected:
    void SetUp() override { ASSERT_TRUE(m_Conn.OpenZendor()); }
    // Opens a one-row query and leaves it on its row.
    CKalveroRecord& Row(const QString& select) {
        // Tests call Row several times on the one shared record, so the previous result is closed
        // first. The returned reference is m_Rs itself: a later Row call moves it to the new
        // query.
        m_Rs.Close();
        EXPECT_TRUE(m_Rs.Open(select));
        EXPECT_FALSE(m_Rs.IsEOF());
        return m_Rs;
    }
    CKalveroDB m_Conn;
    CKalveroRecord m_Rs{&m_Conn};
};

template <typename T> T Read(CKalveroRecord& rs, short index = 0) {
    // Value-initialised, so numbers start at 0 and strings empty. MiCDateTime gets its default
    // constructor instead, which is the current time and not zero.
    T value{};
    rs.GetFieldValue(index, value);
    return value;
}
} // namespace

TEST_F(RecordTest, EmptyResultIsOpenAndAtEnd) {
    ASSERT_TRUE(m_Rs.Open("SELECT NAME FROM CAR"));
    EXPECT_TRUE(m_Rs.IsOpen());
    EXPECT_TRUE(m_Rs.IsEOF());
    // The column count and name are known without a row. The name is lower case although the query
    // says NAME, because PostgreSQL folds unquoted identifiers.
    EXPECT_EQ(m_Rs.GetODBCFieldCount(), 1);
    EXPECT_EQ(m_Rs.GetFieldName(0), "name");
    // At the end there is no current row, so a read must throw and not hand back the initial empty
    // string.
    EXPECT_THROW(Read<QString>(m_Rs), CDBException);
}

TEST_F(RecordTest, ForwardReadingAndReopening) {
    m_Db.Exec("INSERT INTO car (name, number) VALUES ('a', 1), ('b', 2), ('c', 3)");
    ASSERT_TRUE(m_Rs.Open("SELECT NUMBER FROM CAR ORDER BY NUMBER"));
    QList<int> numbers;
    for (; !m_Rs.IsEOF(); m_Rs.MoveNext())
        numbers << Read<int>(m_Rs);
    EXPECT_EQ(numbers, (QList<int>{1, 2, 3}));
    m_Rs.Close();
    ASSERT_TRUE(m_Rs.Open("SELECT count(*) FROM CAR"));
    EXPECT_EQ(Read<int>(m_Rs), 3);
}

TEST_F(RecordTest, NullReadsAsZeroOrEmpty) {
    // The cast gives the NULL a column type. Since the readers turn NULL into 0, false or empty
    // text, only IsFieldNull can tell it from a stored zero.
    CKalveroRecord& rs = Row("SELECT NULL::integer");
    EXPECT_EQ(Read<int>(rs), 0);
    EXPECT_EQ(Read<long>(rs), 0);
    EXPECT_EQ(Read<long long>(rs), 0);
    EXPECT_EQ(Read<unsigned long>(rs), 0u);
    EXPECT_FALSE(Read<bool>(rs));
    EXPECT_EQ(Read<std::string>(rs), "");
    EXPECT_TRUE(Read<QString>(rs).isEmpty());
    EXPECT_TRUE(rs.IsFieldNull(0));
}

TEST_F(RecordTest, IntegerReadersFollowTheirConversions) {
    struct Case {
        const char* text;
        int asInt;
        unsigned long asUnsignedLong;
        long long as64;
    };
    // The int reader is decimal, the wider two detect the base from the prefix: "010" is 10 as int
    // but octal 8 for the others, and "0x1F" stops at the x for int (0) but gives 31 as hex.
    // Trailing text is dropped, so "42abc" is 42. A negative number wraps in the unsigned reader:
    // -3 becomes ULONG_MAX - 2.
    for (const Case& c :
         {Case{"010", 10, 8, 8}, Case{"0x1F", 0, 31, 31}, Case{"42abc", 42, 42, 42},
          Case{"-3", -3, ULONG_MAX - 2, -3}, Case{"8589934592", 0, 8589934592ul, 8589934592ll}}) {
        CKalveroRecord& rs = Row(QString("SELECT '%1'::text").arg(c.text));
        // 8589934592 is 2^33 and has no int value, so the int reader is not asked; the 0 in that
        // case's asInt is only a filler.
        if (QString(c.text) != "8589934592") {
            EXPECT_EQ(Read<int>(rs), c.asInt) << c.text;
        }
        EXPECT_EQ(Read<unsigned long>(rs), c.asUnsignedLong) << c.text;
        EXPECT_EQ(Read<long long>(rs), c.as64) << c.text;
    }
    EXPECT_TRUE(Read<bool>(Row("SELECT 1::smallint")));
    EXPECT_FALSE(Read<bool>(Row("SELECT 0::smallint")));
}

TEST_F(RecordTest, UnsignedTransponderReadsWhole) {
    // A lap needs a participant and a participant needs an activity, so both parents exist before
    // the LAP insert below.
    m_Db.Exec(
        "INSERT INTO activity (autoid, name) VALUES (1, 'a'); INSERT INTO participant (autoid, activity) "
        "VALUES (1, 1)");
    m_Conn.ExecuteSQL("INSERT INTO CAR (NAME,NUMBER,TRANSPONDER) VALUES ('big',7,4000000000)");
    m_Conn.ExecuteSQL("INSERT INTO LAP (AUTOID,PARTICIPANT,TRANSPONDER) VALUES (1,1,4294967295)");
    CKalveroRecord& rs = Row("SELECT TRANSPONDER FROM CAR");
    // 4000000000 lies above the largest signed int, 2147483647, so a reader going through int
    // would spoil it. The lap's 4294967295 is the largest value 32 unsigned bits can hold.
    EXPECT_EQ(Read<unsigned int>(rs), 4000000000u);
    EXPECT_EQ(Read<unsigned long>(rs), 4000000000ul);
    EXPECT_EQ(Read<QString>(rs), "4000000000");
    EXPECT_EQ(Read<unsigned int>(Row("SELECT TRANSPONDER FROM LAP")), 4294967295u);
}

TEST_F(RecordTest, TimestampsCarrySixFractionDigits) {
    struct Case {
        const char* sql;
        const char* text;
    };
    // PostgreSQL drops trailing zeros of a fraction, so ".5" has to be padded to ".500000" and a
    // whole second gets ".000000". A time without a date is padded too, while NULL stays empty
    // text.
    for (const Case& c : {Case{"'2026-12-08 01:40:26.5'::timestamp", "2026-12-08 01:40:26.500000"},
                          Case{"'2026-12-08 01:40:26'::timestamp", "2026-12-08 01:40:26.000000"},
                          Case{"'2026-12-08 01:40:26.123456'::timestamp", "2026-12-08 01:40:26.123456"},
                          Case{"'01:02:03.25'::time", "01:02:03.250000"}, Case{"NULL::timestamp", ""}}) {
        EXPECT_EQ(Read<QString>(Row(QString("SELECT ") + c.sql)), c.text) << c.sql;
    }
    const MiCDateTime t = Read<MiCDateTime>(Row("SELECT '2026-12-08 01:40:26.5'::timestamp"));
    EXPECT_EQ(t.GetMillionOfSeconds(), 500000);
    EXPECT_EQ(t.GetAsString(), "2026-12-08 01:40:26.500000");
}

TEST_F(RecordTest, ServerClockIsTheLocalZone) {
    // The session runs in the program's zone: the server's local time reads as ours.
    const MiCDateTime server = Read<MiCDateTime>(Row("SELECT clock_timestamp()"));
    const MiCDateTime local;
    // Five seconds allow for a slow run and still expose a wrong session zone, which would
    // normally shift the result by a quarter of an hour or more.
    EXPECT_LT(std::llabs(server.GetSeconds() - local.GetSeconds()), 5);
}

TEST_F(RecordTest, LostConnectionRunsQueryAgainOutsideTransaction) {
    WindowsGuard guard;
    auto windows = ScopedTestWindows::Install();
    m_Db.Exec("INSERT INTO car (name) VALUES ('kart')");
    // The backend dies while m_Conn still believes it is connected, so the loss is first noticed
    // inside Open. That call has to reconnect, showing one window, and repeat the query itself.
    m_Db.Terminate(m_Conn.BackendPid());
    ASSERT_TRUE(m_Rs.Open("SELECT NAME FROM CAR"));
    EXPECT_EQ(Read<QString>(m_Rs), "kart");
    EXPECT_EQ(windows->created, 1);
}

TEST_F(RecordTest, LostConnectionInsideTransactionReachesCaller) {
    m_Conn.ExecuteSQL("BEGIN");
    m_Conn.ExecuteSQL("INSERT INTO CAR (NAME) VALUES ('half')");
    m_Db.Terminate(m_Conn.BackendPid());
    // Repeating the SELECT on a new connection would succeed and hide that the uncommitted 'half'
    // row is gone. The caller has to hear of it, since only the caller can redo the whole
    // transaction.
    try {
        m_Rs.Open("SELECT NAME FROM CAR");
        FAIL() << "query re-run after the transaction was lost";
    } catch (const CDBException& e) {
        EXPECT_TRUE(e.IsLostConnection());
    }
    // The ROLLBACK must go through without throwing even though the server has already dropped the
    // transaction. The count of 0 shows the insert was lost, and the last Open shows the
    // connection works again.
    m_Conn.ExecuteSQL("ROLLBACK");
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM car"), "0");
    ASSERT_TRUE(m_Rs.Open("SELECT count(*) FROM CAR"));
}

TEST_F(RecordTest, OtherErrorsReachCallerDirectly) {
    try {
        m_Rs.Open("SELECT NO_SUCH_COLUMN FROM CAR");
        FAIL();
    } catch (const CDBException& e) {
        // A missing column is reported under the native code -143. It must not look like a lost
        // connection, because callers take that as a reason to reconnect.
        EXPECT_TRUE(e.HasNative("-143"));
        EXPECT_FALSE(e.IsLostConnection());
    }
    EXPECT_FALSE(m_Rs.IsOpen());
}

TEST_F(RecordTest, SqlTraceLogsElapsedTimeAndRows) {
    m_Db.Exec("INSERT INTO car (name, number) VALUES ('a', 1), ('b', 2)");
    DebugLog::SetDebugLevel(DebugLevel::Sql);
    const bool opened = m_Rs.Open("SELECT NAME, NUMBER FROM CAR ORDER BY NUMBER", true);
    // Tracing goes off before the assertion, since a failing ASSERT leaves the test at once and
    // the level would stay on for later tests.
    DebugLog::SetDebugLevel(0);
    ASSERT_TRUE(opened);
    const QString log = LogLines("debug.txt").join('\n');
    // The log can hold earlier traces, so the search takes the last one. The text expects the
    // query to finish within a second; the rows follow it, one to a line with a tab before each
    // field.
    const int at = log.lastIndexOf("Executetime Hours: 00, mins: 00, secs: 00 ");
    ASSERT_GE(at, 0) << log.toStdString();
    EXPECT_TRUE(log.mid(at).contains("\n\ta\t1\n\tb\t2\n")) << log.mid(at).toStdString();
}

TEST_F(RecordTest, CancelEndsReconnectWaitOfQuery) {
    WindowsGuard guard;
    auto windows = ScopedTestWindows::Install();
    windows->cancelAfterSteps = 2;
    // Connections are barred before the backend is killed; in the other order a quick reconnect
    // could succeed and there would be no wait to cancel.
    m_Db.AllowConnections(false);
    m_Db.Terminate(m_Conn.BackendPid());
    int ran = 0, skipped = 0;
    QTimer dbTimer;
    // Stands in for a program timer that wants the database. It can fire only if the wait keeps
    // handling events, so skipped above 0 proves the event loop ran, and ran staying 0 proves the
    // busy flag was set at each tick.
    QObject::connect(&dbTimer, &QTimer::timeout, [&] { DatabaseBusy::IsBusy() ? ++skipped : ++ran; });
    dbTimer.start(10);
    try {
        m_Rs.Open("SELECT NAME FROM CAR");
        FAIL() << "no error";
    } catch (const CDBException& e) {
        EXPECT_TRUE(e.IsLostConnection());
    }
    // Cancelled after the second attempt: the wait tried again once and ends at once.
    EXPECT_EQ(windows->steps, 2);
    EXPECT_GT(skipped, 0);
    EXPECT_EQ(ran, 0);
    EXPECT_FALSE(m_Conn.IsOpen());
    m_Db.AllowConnections(true);
}

TEST_F(RecordTest, CatalogueProbesSeeOnlyTablesOfDba) {
    // One table sits in schema dba but belongs to ZENDOR, the other sits in another schema. Both
    // must be invisible to the probes, so schema and owner count together.
    m_Db.Exec("CREATE TABLE dba.foreign_owned (x integer); ALTER TABLE dba.foreign_owned OWNER TO \"ZENDOR\";"
              "CREATE SCHEMA other; CREATE TABLE other.elsewhere (x integer)");
    EXPECT_TRUE(m_Rs.TableExists("RULE"));
    EXPECT_TRUE(m_Rs.TableExists("activity_rule"));
    EXPECT_FALSE(m_Rs.TableExists("FOREIGN_OWNED"));
    EXPECT_FALSE(m_Rs.TableExists("ELSEWHERE"));
    EXPECT_FALSE(m_Rs.TableExists("PASSING"));
    // The quotes have to stay part of the name. Pasted in unescaped, the OR would match any row
    // and the answer would be true.
    EXPECT_FALSE(m_Rs.TableExists("x' OR '1'='1"));
    EXPECT_TRUE(m_Rs.ColumnExists("TRACKLICENS", "RULE"));
    EXPECT_FALSE(m_Rs.ColumnExists("TRACKLICENS", "USER"));
    EXPECT_FALSE(m_Rs.ColumnExists("FOREIGN_OWNED", "X"));
    EXPECT_FALSE(m_Rs.IsOpen());
}

// Numbers read straight from the column against the same number read from the column's
// text, on generated rows of every kind of column a load reads: ids, big transponders,
// negative and NULL values, numbers in text columns, flags and times.
TEST_F(RecordTest, TypedReadsAgreeWithTheTextOnGeneratedRows) {
    // The fixed seed gives the same rows on each run, so a failure can be repeated.
    std::mt19937 random(31);
    QStringList rows;
    const char* texts[] = {"12", " 7", "-3x", "0x1F", "010", "", "abc", "4294967295", "99999999999"};
    for (int i = 0; i < 300; ++i) {
        // Shifts the range a quarter below zero: n(100000) gives -25000 to 74999.
        const auto n = [&](int64_t range) { return QString::number(int64_t(random() % range) - range / 4); };
        // About one id and one transponder in nine is NULL, and one time in five. The times fall
        // around the hour when Central European clocks go forward, and their fraction has one to
        // three digits: 7 is written ".7" and means 700000 millionths.
        rows << QStringLiteral("(%1,%2,%3,%4,%5,%6)")
                    .arg(random() % 9 ? n(100000) : "NULL")
                    .arg(random() % 9 ? QString::number(4000000000LL + random() % 300000000) : "NULL")
                    .arg(n(int64_t(1) << 40))
                    .arg("'" + QString::fromLatin1(texts[random() % std::size(texts)]) + "'")
                    .arg(random() % 2)
                    .arg(random() % 5 ? "'2026-03-29 0" + QString::number(random() % 4) + ":1" +
                                            QString::number(random() % 6) + ":00." +
                                            QString::number(random() % 1000) + "'::timestamp"
                                      : "NULL::timestamp");
    }
    ASSERT_TRUE(
        m_Rs.Open("SELECT * FROM (VALUES " + rows.join(',') + ") AS v(i, transponder, big, txt, flag, t)"));
    int seen = 0;
    for (; !m_Rs.IsEOF(); m_Rs.MoveNext(), ++seen) {
        // Each reader is tried on each column, fitting or not: a time read as int gives its year,
        // 2026, just as atoi does on the text.
        for (short col = 0; col < m_Rs.GetODBCFieldCount(); ++col) {
            QString text;
            m_Rs.GetFieldValue(col, text);
            const QByteArray bytes = text.toUtf8();
            EXPECT_EQ(Read<int>(m_Rs, col), std::atoi(bytes.constData())) << text.toStdString();
            EXPECT_EQ(Read<long>(m_Rs, col), std::atol(bytes.constData())) << text.toStdString();
            // Reads 64 bits in decimal and keeps the low 32: "99999999999" becomes 1215752191.
            EXPECT_EQ(Read<unsigned int>(m_Rs, col),
                      static_cast<unsigned int>(std::strtoll(bytes.constData(), nullptr, 10)));
            EXPECT_EQ(Read<long long>(m_Rs, col),
                      static_cast<long long>(std::strtoull(bytes.constData(), nullptr, 0)));
            EXPECT_EQ(Read<bool>(m_Rs, col), std::atoi(bytes.constData()) != 0);
            // Both start from zero, so a text that sets no time leaves them equal; the default
            // constructor's current time could differ between the two.
            MiCDateTime fromText(0), typed(0);
            fromText.SetAsDateTime(text, MiCDateTime::DateAndTime);
            m_Rs.GetFieldValue(col, typed);
            EXPECT_EQ(typed.GetSeconds(), fromText.GetSeconds());
            EXPECT_EQ(typed.GetMillionOfSeconds(), fromText.GetMillionOfSeconds());
        }
    }
    // Without this count an empty result would pass, as the loop would compare nothing.
    EXPECT_EQ(seen, 300);
}
