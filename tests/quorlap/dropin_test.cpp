/*
 * Checks MakeDropIn, which creates a heat of a given kind in the database and returns its id, or 0
 * when it makes none. The first tests look at the stored row, the statements conn sent and the
 * calls made to the window and the services. The midnight test lets several computers share one
 * database, each with its own connection, model and change stamps, though the clock and DateToShow
 * are common to them all. At therefore sets the time before a step that depends on it.
 */
#include "keldra/db/currentracerecord.h"
#include "keldra/db/kalverodb.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/prompter.h"
#include "quorlap/main/activitymanager.h"
#include "quorlap/main/dropin.h"
#include "quorlap/service/datetoshow.h"
#include "tests/quorlap/formats_harness.h"
#include "tests/support/recordingprompter.h"

#include <memory>

namespace {
class DropInTest : public FormatsTest {
protected:
    void SetUp() override {
        FormatsTest::SetUp();
        TestPrompter().Clear();
        // Drop-ins 1 and 2 exist beforehand, so the next one made must be number 3.
        for (int i = 1; i <= 2; ++i)
            m_Db.Exec(QString("INSERT INTO activity (name,date,flags) VALUES ('%1 %2','2026-06-10 09:00',0)")
                          .arg(T(299))
                          .arg(i));
        m_Db.Exec(
            "INSERT INTO racetemplate (name,typeof_template) VALUES ('DEFAULT',0) ON CONFLICT DO NOTHING");
        // Whether or not the template had this value, it is '6' afterwards; the expected rows show
        // a 6 in their fifth field.
        m_Db.Exec(
            "INSERT INTO racetemplatevalue (racetemplate,id,value) SELECT id,2,'6' FROM racetemplate WHERE "
            "name='DEFAULT' ON CONFLICT (racetemplate,id) DO UPDATE SET value='6'");
        services.publish = [this](Activity* a) { published.push_back(a->AutoId); };
        // The member is read at each call, so a test can cut the link between two drop-ins.
        services.linkUp = [this] { return linkUp; };
        services.refreshPoll = [this] { ++polls; };
    }
    QStringList Made() const { return Activities("a.name NOT IN ('" + T(299) + " 1','" + T(299) + " 2')"); }
    int Stamps(const char* type) const {
        int n = 0;
        for (const QString& sql : conn.statements)
            n += (sql.startsWith("INSERT INTO DBA.REFRESH") || sql.startsWith("UPDATE DBA.REFRESH")) &&
                         sql.contains(type)
                     ? 1
                     : 0;
        return n;
    }

    FormatsMainWindow window;
    NewRaceServices services;
    std::vector<int> published;
    bool linkUp = true;
    int polls = 0;
};
} // namespace

TEST_F(DropInTest, EachKindTakesItsLengthAndText) {
    struct Case {
        int kind;
        unsigned lengthSetting;
        unsigned textSetting;
        const char* text;
    };
    // Each kind has its own length and text settings: kind 2 uses settings 2 and 43, which get "6"
    // and "Adults", so its heat has length 6 and the name T(299) + " 4 Adults". The lengths 5, 6
    // and 7 differ, so a mixed-up setting shows.
    const Case cases[] = {{1, 1, 42, "Kids"}, {2, 2, 43, "Adults"}, {3, 19, 44, "Pros"}};
    int number = 3;
    for (const Case& c : cases) {
        SetValueGeneralSettings(c.lengthSetting, QString::number(4 + c.kind), &conn);
        SetValueGeneralSettings(c.textSetting, c.text, &conn);
        // Taken after the settings are written, so that the difference covers MakeDropIn alone:
        // one transaction for the whole drop-in.
        const int begins = conn.Count("BEGIN");
        const int id = MakeDropIn(c.kind, &conn, Day(), TestPrompter(), &window, services);
        ASSERT_GT(id, 0) << c.kind;
        const QString name = QString("%1 %2 %3").arg(T(299)).arg(number++).arg(c.text);
        EXPECT_EQ(Made().last(), QString("%1|-|1|1|6|%2|Time|BestLap|1|0|1").arg(name).arg(4 + c.kind));
        EXPECT_EQ(m_Db.Value(QString("SELECT name FROM activity WHERE autoid=%1").arg(id)), name);
        EXPECT_EQ(conn.Count("BEGIN") - begins, 1);
    }
    EXPECT_TRUE(TestPrompter().Texts().isEmpty());
}

TEST_F(DropInTest, StampsReloadsPublishesAndPolls) {
    SetValueGeneralSettings(1, "5", &conn);
    SetValueGeneralSettings(42, "Kids", &conn);
    SetValueGeneralSettings(64, "1", &conn);
    const int id = MakeDropIn(1, &conn, Day(), TestPrompter(), &window, services);
    ASSERT_GT(id, 0);
    EXPECT_EQ(Made(), QStringList{T(299) + " 3 Kids|-|1|1|6|5|Time|BestLap|1|0|1"});
    EXPECT_EQ(Stamps("U_ACTIVITY"), 2);
    EXPECT_EQ(Stamps("U_PARTICIPANT"), 1);
    EXPECT_EQ(Stamps("U_GENERATESTARTPOS"), 1);
    EXPECT_EQ(window.reloads, 1);
    EXPECT_EQ(published, std::vector<int>{id});
    EXPECT_EQ(polls, 1);

    // Without the link no poll; with setting 64 at 0 nothing is published.
    linkUp = false;
    SetValueGeneralSettings(64, "0", &conn);
    // Still a valid id: neither the link nor publishing is a condition for making the heat.
    EXPECT_GT(MakeDropIn(1, &conn, Day(), TestPrompter(), &window, services), 0);
    EXPECT_EQ(polls, 1);
    EXPECT_EQ(published.size(), 1u);
}

TEST_F(DropInTest, NothingWithoutAKindADatabaseOrARaceAdministrator) {
    const int before = Count("activity");
    EXPECT_EQ(MakeDropIn(4, &conn, Day(), TestPrompter(), &window, services), 0);
    EXPECT_EQ(MakeDropIn(0, &conn, Day(), TestPrompter(), &window, services), 0);
    CountingDB closed;
    EXPECT_EQ(MakeDropIn(1, &closed, Day(), TestPrompter(), &window, services), 0);
    // This connection is open, but its user is created without the administrator right; the
    // refusal shows no message and adds no row.
    CountingDB plain;
    ASSERT_TRUE(plain.Open(m_Db.CreateUser("PLAIN", "pw", false), "pw"));
    EXPECT_EQ(MakeDropIn(1, &plain, Day(), TestPrompter(), &window, services), 0);
    EXPECT_EQ(Count("activity"), before);
    EXPECT_EQ(window.reloads, 0);
    EXPECT_TRUE(TestPrompter().Texts().isEmpty());
}

TEST_F(DropInTest, ADatabaseErrorIsShownWithTheStopIconAndLeavesNothing) {
    IconPrompter prompter;
    const int before = Count("activity");
    // PostgreSQL tests the existing rows when the constraint is added, and the seeded ones pass.
    // The drop-in's row does not, so the error arises while MakeDropIn is at work.
    m_Db.Exec("ALTER TABLE activity ADD CONSTRAINT no_dropins CHECK (isdropin = 0)");
    EXPECT_EQ(MakeDropIn(1, &conn, Day(), prompter, &window, services), 0);
    ASSERT_EQ(prompter.texts.size(), 1);
    EXPECT_TRUE(prompter.texts[0].contains("no_dropins"));
    EXPECT_EQ(prompter.icons, std::vector<int>{MessageBox::MB_ICONERROR});
    EXPECT_EQ(Count("activity"), before);
    EXPECT_FALSE(conn.InTransaction());
    EXPECT_EQ(window.reloads, 0);
}

namespace {
// Another computer's model of the race day, shown as its main window shows it: today by the
// server's clock, which the test moves.
class OtherComputer : public ShownDayManagerHost {
public:
    OtherComputer(TestDatabase& db, const QString& user) {
        // EXPECT, because ASSERT returns from its function and cannot be used in a constructor.
        // The true makes the user a race administrator, which making drop-ins over this connection
        // needs.
        EXPECT_TRUE(conn.Open(db.CreateUser(user, "pw", true), "pw"));
    }
    QStringList posts;
    void PostDayChange() override { posts << "day"; }
    void PostLogOff() override { posts << "logoff"; }
    void PostActivityRemoved(int) override {}
    void PostRefreshPoll() override {}
    std::unique_ptr<LoadProgress> CreateLoadProgress() override { return nullptr; }
    // Reloads what changed, with its own cache of change stamps, and gives the names of the
    // heats it holds: "Drop-in 3|Late race".
    QString Held() {
        // The stamp cache is shared by the process. The first swap puts this computer's stamps in
        // and the second hands the others back; leaving between the two would mix up what each
        // computer has seen.
        CCurrentRaceRecord::SwapCache(m_Refresh, m_ServerTime);
        manager.GetAllActivity(0, nullptr);
        CCurrentRaceRecord::SwapCache(m_Refresh, m_ServerTime);
        QStringList names;
        for (const Activity* a : model.heats)
            names << QString::fromStdString(a->name);
        names.sort();
        return names.join('|');
    }
    // Reads the model as the last Held left it, so call Held first.
    QString Running() const {
        QStringList names;
        for (const Activity* a : model.running)
            names << QString::fromStdString(a->name);
        names.sort();
        return names.join('|');
    }

    CKalveroDB conn;
    ActivityModel model;
    // Declared after conn and model, which it is built on, since members are constructed in order
    // of declaration.
    ActivityManager manager{&conn, *this, model};

private:
    CCurrentRaceRecord::RefreshItems m_Refresh;
    MiCDateTime m_ServerTime{0};
};

class RaceDayPastMidnightTest : public DropInTest {
protected:
    void SetUp() override {
        DropInTest::SetUp();
        // relday counts days from 2000-01-01, so 2026-06-10 is 9657. The seeded drop-ins are
        // finished, which leaves Late race as the one still running.
        m_Db.Exec("UPDATE activity SET status='Finished',relday=date::date - DATE '2000-01-01'");
        late = rows.Activity("Late race", "Running");
        rows.Set(late, "date='2026-06-10 23:50',relday=DATE '2026-06-10' - DATE '2000-01-01'");
        DateToShow::Instance().SetServerClock([this] { return server; });
    }
    void TearDown() override {
        // The clock function captures this fixture and DateToShow outlives it, so the function
        // must be taken out before the fixture goes.
        DateToShow::Instance().SetServerClock(nullptr);
        DateToShow::Instance().SetDate(MiCDateTime());
        DateToShow::Instance().Clear();
        CCurrentRaceRecord::DeleteUserRefresh();
        RaceClock::SetServerOffset(0);
        DropInTest::TearDown();
    }
    // The track's time (the server's), and a computer whose clock is off by skew seconds.
    void At(const QString& time, int skew = 0) {
        server = MiCDateTime(LocalAt(time));
        // The computer's clock reads the server's time plus skew, and the offset takes the skew
        // off again: at 23:57 with -180 it reads 23:54 and the offset is +180. The time is
        // captured by value, so it stands still until the next At.
        RaceClock::SetLocalClock([at = server.GetSeconds() + skew] { return at; });
        RaceClock::SetServerOffset(-skew);
    }
    QString Row(int id) const {
        return m_Db.Value(QStringLiteral("SELECT name||'|'||date FROM activity WHERE autoid=%1").arg(id));
    }

    MiCDateTime server{0};
    int late = 0;
};
} // namespace

TEST_F(RaceDayPastMidnightTest, ADropInAtTheEndOfTheDayShowsEverywhereAndTheNextOneNumbersOn) {
    const QString dropIn = T(299);
    OtherComputer second(m_Db, "SECOND");
    At("2026-06-10 23:56:00");
    DateToShow::Instance().SetDate(server);
    DateToShow::Instance().Clear();
    // Names in the order Held gives them.
    const auto names = [](QStringList list) {
        list.sort();
        return list.join('|');
    };
    const QStringList evening{dropIn + " 1", dropIn + " 2", "Late race"};
    const QString withTheDropIn = names(evening + QStringList{dropIn + " 3"});
    EXPECT_EQ(second.Held(), names(evening));

    // 23:57 by the track, on a computer three minutes behind: five minutes on is past midnight.
    At("2026-06-10 23:57:00", -180);
    const int made = MakeDropIn(1, &conn, Day(), TestPrompter(), nullptr, services);
    ASSERT_GT(made, 0);
    // 23:57 plus five minutes is 00:02, stored as the five-minute mark before it, 00:00 on the
    // 11th. By the computer's own 23:54 it would be 23:59, still the 10th.
    EXPECT_EQ(Row(made), dropIn + " 3|2026-06-11 00:00:00");

    At("2026-06-10 23:58:00", 60);
    EXPECT_EQ(second.Held(), withTheDropIn);

    // Started before midnight, both races run past it and stay shown with the whole evening.
    rows.Set(made, "status='Running',start=clock_timestamp(),edited=clock_timestamp()");
    // The row was changed directly in the database, so the change is stamped by hand; the second
    // computer's next Held reloads by the stamps.
    conn.TimeToRefreshItem("U_ACTIVITY", nullptr);
    At("2026-06-11 00:02:00", 60);
    EXPECT_EQ(second.Held(), withTheDropIn);
    EXPECT_EQ(second.Running(), names({dropIn + " 3", "Late race"}));
    EXPECT_TRUE(second.posts.isEmpty());
    // Starts after midnight with an empty model, so it has to find the evening in the database
    // rather than keep what it held.
    OtherComputer third(m_Db, "THIRD");
    DateToShow::Instance().Clear();
    EXPECT_EQ(third.Held(), withTheDropIn);

    // The next drop-in, made on the second computer after midnight, numbers on.
    At("2026-06-11 00:02:00", 120);
    const int next =
        MakeDropIn(1, &second.conn, DateToShow::Instance().GetDate(), TestPrompter(), nullptr, services);
    ASSERT_GT(next, 0);
    // 00:02 plus five minutes is 00:07, stored as 00:05. The number goes from 3 to 4 although the
    // calendar date has changed.
    EXPECT_EQ(Row(next), dropIn + " 4|2026-06-11 00:05:00");

    // The next morning the evening is over, though a race prepared for it was left over: that race
    // stays shown with its day, and the first drop-in is the day's first.
    m_Db.Exec("UPDATE activity SET status='Finished',stopp='2026-06-11 00:30'");
    rows.Set(rows.Activity("Club race"),
             "date='2026-06-10 19:00',relday=DATE '2026-06-10' - DATE '2000-01-01'");
    conn.TimeToRefreshItem("U_ACTIVITY", nullptr);
    At("2026-06-11 10:00:00", -120);
    const int morning =
        MakeDropIn(1, &second.conn, DateToShow::Instance().GetDate(), TestPrompter(), nullptr, services);
    ASSERT_GT(morning, 0);
    EXPECT_EQ(Row(morning), dropIn + " 1|2026-06-11 10:05:00");
    OtherComputer fourth(m_Db, "FOURTH");
    DateToShow::Instance().Clear();
    // The name ending in 1 is expected twice, once from the evening and once from the morning;
    // sorting keeps duplicates, so a missing one would fail.
    EXPECT_EQ(fourth.Held(),
              names(evening + QStringList{dropIn + " 3", dropIn + " 4", dropIn + " 1", "Club race"}));
    EXPECT_TRUE(TestPrompter().Texts().isEmpty());
}
