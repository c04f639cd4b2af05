/*
 * Checks the process-wide cache of change stamps that tells readers such as "TREE" whether a kind
 * of data has changed. RefreshItemExist answers false when the reader has to load again and true
 * when it has already seen the newest stamp; the newest stamps are kept under the name ROOT. They
 * are polled from the REFRESH table at most once per second of the local clock, which the fixture
 * replaces by m_Now, so a test moves to the next poll with ++m_Now. Stamps come from m_Conn
 * itself, from m_Other, or from External, which bypasses the cache.
 */
#include "keldra/db/currentracerecord.h"
#include "keldra/db/kalverodb.h"
#include "keldra/util/raceclock.h"
#include "tests/db/racerows.h"

#include <ctime>

namespace {
// The recorded statements are not cleared between steps, so a test interested in one step compares
// the count before and after it.
int Polls(const CountingDB& db) {
    return db.RefreshPolls();
}

class RefreshTest : public DbTest {
protected:
    // The root user has to exist before a stamp is written: rows of REFRESH refer to it, and
    // External selects its id and would insert nothing without it.
    void SetUp() override {
        RaceRows{m_Db}.RootUser();
        m_User = m_Db.CreateUser("REFRESH");
        ASSERT_TRUE(m_Conn.Open(m_User, "pw"));
        ASSERT_TRUE(m_Other.OpenZendor());
        m_Now = std::time(nullptr);
        // The clock stands still until a test changes m_Now, so the time a test takes cannot cause
        // an extra poll.
        RaceClock::SetLocalClock([this] { return m_Now; });
    }
    // Clock, server offset and cache belong to the process and outlive the fixture. The clock
    // function also holds a pointer to this object, so it has to be removed before the object
    // goes.
    void TearDown() override {
        RaceClock::SetLocalClock({});
        RaceClock::SetServerOffset(0);
        CCurrentRaceRecord::DeleteUserRefresh();
    }
    QString Stamp(const QString& type) const {
        return m_Db.Value("SELECT refreshed FROM refresh WHERE name='ROOT' AND type='" + type + "'");
    }
    // A stamp written by another program: this process's cache knows nothing of it.
    void External(const QString& type, const MiCDateTime* time = nullptr) const {
        // Without a given time the server's own clock is used. An existing row is overwritten
        // whatever its stamp, so a test can also move a stamp backwards.
        const QString when =
            time ? "'" + time->GetAsString() + "'::timestamp" : "clock_timestamp()::timestamp";
        m_Db.Exec("INSERT INTO refresh (name,type,granteduser,refreshed) SELECT 'ROOT','" + type +
                  "',autoid," + when +
                  " FROM granteduser WHERE granteduser='KALVEROROOT' ON CONFLICT (name,granteduser,type) "
                  "DO UPDATE SET refreshed=EXCLUDED.refreshed");
    }
    // Uses a new record for each question. What the reader has seen still carries over, because it
    // is kept in the static cache and not in the record.
    bool Exist(const QString& name, const QString& type) {
        CCurrentRaceRecord rec(&m_Conn);
        return rec.RefreshItemExist(name, type);
    }

    QString m_User;
    CountingDB m_Conn;
    CKalveroDB m_Other; // a second program on the same database
    int64_t m_Now = 0;
};
} // namespace

TEST_F(RefreshTest, QuestionsWithinOneLocalSecondShareOnePoll) {
    External("U_ACTIVITY");
    External("LAP");
    CCurrentRaceRecord rec(&m_Conn);
    // This question makes the one poll; the six reader questions after it fall in the same second
    // and use its result. After ++m_Now the first of two questions polls again and the second
    // shares it, which makes 2.
    rec.GetRefreshTimeRootTypeSelectAll("U_ACTIVITY");
    for (const char* reader : {"TREE", "RACE", "WINDOW1"}) {
        rec.RefreshItemExist(reader, "U_ACTIVITY");
        rec.RefreshItemExist(reader, "LAP");
    }
    EXPECT_EQ(Polls(m_Conn), 1);
    ++m_Now;
    rec.RefreshItemExist("TREE", "LAP");
    rec.RefreshItemExist("RACE", "U_ACTIVITY");
    EXPECT_EQ(Polls(m_Conn), 2);
}

TEST_F(RefreshTest, ReaderSeesEachNewStampOnce) {
    External("U_PARTICIPANT");
    EXPECT_FALSE(Exist("TREE", "U_PARTICIPANT")); // first question
    EXPECT_TRUE(Exist("TREE", "U_PARTICIPANT"));
    // Another program stamps: seen at the next second's poll, by every reader once.
    const MiCDateTime later(m_Now + 5);
    External("U_PARTICIPANT", &later);
    EXPECT_TRUE(Exist("TREE", "U_PARTICIPANT")) << "no poll within the same second";
    ++m_Now;
    EXPECT_FALSE(Exist("TREE", "U_PARTICIPANT"));
    EXPECT_TRUE(Exist("TREE", "U_PARTICIPANT"));
    // PUNISHDLG has not asked before, so it is told to load even though TREE has already seen this
    // stamp.
    EXPECT_FALSE(Exist("PUNISHDLG", "U_PARTICIPANT"));
    CCurrentRaceRecord rec(&m_Conn);
    EXPECT_EQ(rec.GetRefreshTimeRootTypeSelectAll("U_PARTICIPANT"), later);
}

TEST_F(RefreshTest, OwnStampReachesEveryReaderAtOnce) {
    // Creates the row, and the next two questions bring both readers up to date; otherwise the
    // false answers further down could just be first questions.
    m_Conn.TimeToRefreshItem("U_ACTIVITY", nullptr);
    Exist("TREE", "U_ACTIVITY");
    Exist("RACE", "U_ACTIVITY");
    ASSERT_TRUE(Exist("TREE", "U_ACTIVITY"));
    const int polls = Polls(m_Conn);
    // Same local second: the own write forgets the cached stamps, so the poll runs again.
    m_Conn.TimeToRefreshItem("U_ACTIVITY", nullptr);
    EXPECT_FALSE(Exist("TREE", "U_ACTIVITY"));
    EXPECT_FALSE(Exist("RACE", "U_ACTIVITY"));
    // One poll serves both readers: the first question after the write fetches the new stamp and
    // the second finds it cached.
    EXPECT_EQ(Polls(m_Conn), polls + 1);
}

TEST_F(RefreshTest, NewTypeGetsItsRowAndKeepsTheServersStampWhateverTheLocalClock) {
    const int64_t serverNow = m_Now;
    for (int64_t skew : {-7200, 7200}) { // a local clock two hours behind, then ahead
        SCOPED_TRACE(skew);
        // Cache and table are both emptied, so the type is new again for the second skew.
        CCurrentRaceRecord::DeleteUserRefresh();
        m_Db.Exec("DELETE FROM refresh");
        m_Now = serverNow + skew;
        CCurrentRaceRecord rec(&m_Conn);
        // Asking for a type without a row inserts one and answers with the server's stamp. Only
        // the first 19 characters, down to the second, are compared, since the two texts print the
        // fraction differently.
        const MiCDateTime answered = rec.GetRefreshTimeRootTypeSelectAll("I_D_ACTIVITY");
        EXPECT_EQ(answered.GetAsString().left(19), Stamp("I_D_ACTIVITY").left(19));
        EXPECT_EQ(m_Db.Value("SELECT count(*) FROM refresh"), "1");
        ASSERT_FALSE(Exist("TREE", "I_D_ACTIVITY")); // first question
        ++m_Now;
        EXPECT_TRUE(Exist("TREE", "I_D_ACTIVITY")) << "nothing new was stamped";
        // Counted from the server's time, not from m_Now. With the local clock two hours ahead,
        // this stamp lies in the local past and must still count as new.
        const MiCDateTime later(serverNow + 5);
        External("I_D_ACTIVITY", &later);
        ++m_Now;
        EXPECT_FALSE(Exist("TREE", "I_D_ACTIVITY")) << "another program's stamp";
    }
}

TEST_F(RefreshTest, WithoutRootUserTheFirstStampInsertsNothing) {
    m_Db.Exec("DELETE FROM granteduser WHERE granteduser='KALVEROROOT'");
    EXPECT_NO_THROW(m_Conn.TimeToRefreshItem("U_CLUB", nullptr));
    CCurrentRaceRecord rec(&m_Conn);
    // With no root user there is no row to read or create, so the answer is the faked clock's
    // present second.
    EXPECT_EQ(rec.GetRefreshTimeRootTypeSelectAll("U_LICENS"), MiCDateTime(m_Now));
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM refresh"), "0");
}

TEST_F(RefreshTest, GivenTimeIsWrittenAsIs) {
    m_Conn.TimeToRefreshItem("LAP", nullptr); // creates the row
    MiCDateTime lap(m_Now - 100, 250000);
    m_Conn.TimeToRefreshItem("LAP", &lap);
    // The text is 19 characters down to the second, then ".25": 22 in all, without the four
    // padding zeros.
    EXPECT_EQ(Stamp("LAP"), lap.GetAsString().left(22)); // the server prints no trailing zeros
    CCurrentRaceRecord rec(&m_Conn);
    EXPECT_EQ(rec.GetRefreshTimeRootTypeSelectAll("LAP"), lap);
}

TEST_F(RefreshTest, PollNeverLowersACachedStampButSetRefreshItemCan) {
    const MiCDateTime high(m_Now + 60), low(m_Now - 60);
    External("LAP");
    External("LAP", &high);
    CCurrentRaceRecord rec(&m_Conn);
    ASSERT_EQ(rec.GetRefreshTimeRootTypeSelectAll("LAP"), high);
    External("LAP", &low); // the writer's clock went back
    // Only a new second causes the poll that reads the lower stamp; without this step the high
    // value could simply be the unpolled cache.
    ++m_Now;
    EXPECT_EQ(rec.GetRefreshTimeRootTypeSelectAll("LAP"), high);
    EXPECT_TRUE(rec.SetRefreshItem("LAP", low));
    EXPECT_EQ(rec.GetRefreshTimeRootTypeSelectAll("LAP"), low);
    // A lap that arrived by the direct link: readers refresh without a poll.
    ASSERT_FALSE(Exist("LAPLIST", "LAP"));
    ASSERT_TRUE(Exist("LAPLIST", "LAP"));
    const int polls = Polls(m_Conn);
    // Raises the cached stamp in the same second, so LAPLIST is told to load at once and the poll
    // count stays as it was.
    EXPECT_TRUE(rec.SetRefreshItem("LAP", high));
    EXPECT_FALSE(Exist("LAPLIST", "LAP"));
    EXPECT_EQ(Polls(m_Conn), polls);
}

TEST_F(RefreshTest, SetRefreshItemOfAnUncachedTypeCreatesIt) {
    const MiCDateTime t(m_Now - 30);
    CCurrentRaceRecord rec(&m_Conn);
    EXPECT_TRUE(rec.SetRefreshItem("U_TRANSPONDER", t));
    EXPECT_EQ(rec.GetRefreshTimeRootTypeSelectAll("U_TRANSPONDER"), t);
    // The stamp must also have a row in the table, where other programs can find it, and not live
    // in the cache alone.
    EXPECT_FALSE(Stamp("U_TRANSPONDER").isEmpty());
}

TEST_F(RefreshTest, ConnectionWithoutGrantedUserAlwaysAsks) {
    CKalveroDB zendor;
    ASSERT_TRUE(zendor.OpenZendor());
    External("U_ACTIVITY");
    CCurrentRaceRecord rec(&zendor);
    // This login has no row in granteduser. Both answers are false, so the caller loads each time,
    // and no entry for FRAME is left in the cache.
    EXPECT_FALSE(rec.RefreshItemExist("FRAME", "U_ACTIVITY"));
    EXPECT_FALSE(rec.RefreshItemExist("FRAME", "U_ACTIVITY"));
    EXPECT_FALSE(CCurrentRaceRecord::GetRefreshItems().count({"FRAME", "U_ACTIVITY"}));
}

TEST_F(RefreshTest, PollKeepsServerClockAndOffset) {
    m_Now -= 3600; // local clock an hour behind the server
    External("U_ACTIVITY");
    CCurrentRaceRecord rec(&m_Conn);
    rec.GetRefreshTimeRootTypeSelectAll("U_ACTIVITY");
    const int64_t offset = CCurrentRaceRecord::GetTimeSpanToServer();
    // Server time minus local time is 3600 here; the ten seconds above it allow for a slow run, as
    // m_Now was taken in SetUp.
    EXPECT_GE(offset, 3600);
    EXPECT_LE(offset, 3610);
    // Holds exactly because the faked clock has not moved since the poll: local time plus offset
    // gives back the polled server time.
    EXPECT_EQ(RaceClock::ServerSeconds(), CCurrentRaceRecord::GetServerTime().GetSeconds());
}

TEST_F(RefreshTest, DeletesForgetReadersAndTypes) {
    External("U_ACTIVITY");
    External("LAP");
    for (const char* reader : {"TREE", "RACE"})
        for (const char* type : {"U_ACTIVITY", "LAP"})
            Exist(reader, type);
    CCurrentRaceRecord::DeleteNameTypeRefresh("TREE", "LAP");
    // A forgotten reader counts as asking for the first time, while RACE keeps what it has seen of
    // the same type.
    EXPECT_FALSE(Exist("TREE", "LAP"));
    EXPECT_TRUE(Exist("RACE", "LAP"));
    CCurrentRaceRecord::DeleteTypeRefresh("U_ACTIVITY");
    // A reference to the live cache, not a copy, so the last check sees it emptied by the new
    // session.
    const auto& items = CCurrentRaceRecord::GetRefreshItems();
    EXPECT_FALSE(items.count({"ROOT", "U_ACTIVITY"}));
    EXPECT_FALSE(items.count({"TREE", "U_ACTIVITY"}));
    EXPECT_TRUE(items.count({"ROOT", "LAP"}));
    // A new session starts with an empty cache.
    m_Conn.UserClose();
    ASSERT_TRUE(m_Conn.Open(m_User, "pw"));
    EXPECT_TRUE(items.empty());
}

TEST_F(RefreshTest, TwoProgramsStampingANewTypeAtOnceBothSucceed) {
    // The other program inserts the row between this one's check and its insert.
    QString otherStamp;
    // Runs just before m_Conn's INSERT is sent, after it has found no row. The other program's row
    // then makes that INSERT collide.
    m_Conn.before = [this, &otherStamp](const QString& sql) {
        if (sql.startsWith("INSERT INTO DBA.REFRESH")) {
            m_Conn.before = nullptr;
            m_Other.TimeToRefreshItem("U_GENERATESTARTPOS", nullptr);
            otherStamp = Stamp("U_GENERATESTARTPOS");
        }
    };
    EXPECT_NO_THROW(m_Conn.TimeToRefreshItem("U_GENERATESTARTPOS", nullptr));
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM refresh"), "1");
    // The loser of the race must still leave its own, later stamp; otherwise its change would go
    // unannounced.
    EXPECT_EQ(m_Db.Value("SELECT refreshed > '" + otherStamp + "' FROM refresh"), "t");

    // Inside a transaction the failed insert leaves the transaction usable.
    m_Conn.before = [this](const QString& sql) {
        if (sql.startsWith("INSERT INTO DBA.REFRESH")) {
            m_Conn.before = nullptr;
            m_Other.TimeToRefreshItem("I_D_GENERATESTARTPOS", nullptr);
        }
    };
    // In PostgreSQL a failed statement normally blocks the rest of the transaction, so the
    // collision must not spoil the caller's open work.
    m_Conn.ExecuteSQL("BEGIN TRANSACTION");
    m_Conn.ExecuteSQL("INSERT INTO car (name) VALUES ('kept')");
    EXPECT_NO_THROW(m_Conn.TimeToRefreshItem("I_D_GENERATESTARTPOS", nullptr));
    EXPECT_NO_THROW(m_Conn.ExecuteSQL("COMMIT TRANSACTION"));
    // COMMIT of a blocked transaction rolls back without an error, so only the row itself proves
    // that the work was kept.
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM car WHERE name='kept'"), "1");
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM refresh WHERE type='I_D_GENERATESTARTPOS'"), "1");
}
