#pragma once

#include "keldra/db/activitymanagerload.h"
#include "keldra/db/currentracerecord.h"
#include "keldra/util/raceclock.h"
#include "keldra/util/textexception.h"
#include "quorlap/main/activitymanager.h"
#include "tests/db/racerows.h"

#include <QStringList>
#include <ctime>
#include <functional>

// The main window as the activity manager sees it: records what is posted to it.
class RecordingHost : public ActivityManagerHost {
public:
    QStringList posts; // "day", "logoff", "removed:<id>", "poll"
    QStringList hooks; // "race", "panel", "tree", "panels"
    QString relDays;
    bool today = true;
    MiCDateTime serverTime{0}; // the server's clock as the day change reads it
    int daysForgotten = 0;
    std::vector<int> extra;
    int forgotten = 0;
    bool panel = false;
    QString raceFails; // the race's refresh throws this text
    int pumps = 0;
    bool cancel = false;
    std::function<void()> onPump;

    void PostDayChange() override { posts << "day"; }
    void PostLogOff() override { posts << "logoff"; }
    void PostActivityRemoved(int id) override { posts << "removed:" + QString::number(id); }
    void PostRefreshPoll() override { posts << "poll"; }
    QString GetRelDay(CKalveroDB*) override { return relDays; }
    bool IsShownDateToday() override { return today; }
    std::vector<int>& ExtraActivityIds() override { return extra; }
    void ForgetDayList() override { ++forgotten; }
    void ForgetShownDays() override { ++daysForgotten; }
    MiCDateTime ServerTime() const override { return serverTime; }
    std::unique_ptr<LoadProgress> CreateLoadProgress() override;
    bool HasParticipantPanel() const override { return panel; }
    void RefreshRace() override {
        hooks << "race";
        if (!raceFails.isEmpty())
            throw TextException(raceFails);
    }
    void RefillParticipantPanel() override { hooks << "panel"; }
    void RefreshTree() override { hooks << "tree"; }
    void RefreshPanels() override { hooks << "panels"; }
};

class RecordingProgress : public LoadProgress {
public:
    explicit RecordingProgress(RecordingHost& host) : m_Host(host) {}
    void Pump() override {
        ++m_Host.pumps;
        if (m_Host.onPump)
            m_Host.onPump();
    }
    bool TimeToCancel() const override { return m_Host.cancel; }

private:
    RecordingHost& m_Host;
};

inline std::unique_ptr<LoadProgress> RecordingHost::CreateLoadProgress() {
    return std::make_unique<RecordingProgress>(*this);
}

// A race administrator's connection on a fresh database, the local clock in the test's
// hand (the REFRESH table is read once per second of it), and a model of its own. The day is
// the server's when the test starts and stays so, midnight or not.
class ManagerTest : public DbTest {
protected:
    void SetUp() override {
        rows.RootUser();
        CCurrentRaceRecord::DeleteUserRefresh();
        m_Now = std::time(nullptr);
        RaceClock::SetLocalClock([this] { return m_Now; });
        m_Today = m_Db.Value("SELECT current_date");
        host.serverTime = MiCDateTime(0);
        host.serverTime.SetAsDateTime(m_Today + " 12:00:00", MiCDateTime::DateAndTime);
        ASSERT_TRUE(conn.Open(m_Db.CreateUser("MANAGER", "pw", true), "pw"));
        host.relDays = Day(0);
        // Stamps that exist before the first question, so that no question writes one.
        for (const char* type : {"U_TRANSPONDER", "U_CLUB", "U_LICENS", "U_ACTIVITY", "U_PARTICIPANT", "LAP",
                                 "I_D_GENERATESTARTPOS", "U_GENERATESTARTPOS"})
            External(type);
    }
    void TearDown() override {
        RaceClock::SetLocalClock({});
        RaceClock::SetServerOffset(0);
        CCurrentRaceRecord::DeleteUserRefresh();
    }

    // Relative day of today plus offset.
    QString Day(int offset) const {
        return m_Db.Value(QStringLiteral("SELECT %1 - DATE '2000-01-01'").arg(Date(offset)));
    }
    // Today plus offset as an SQL date.
    QString Date(int offset) const { return QStringLiteral("(DATE '%1' + %2)").arg(m_Today).arg(offset); }
    // An activity dated offset days from today at the hour.
    int Act(const QString& name, const QString& status = "Prepared", int parent = 0, int offset = 0,
            int hour = 10) const {
        return m_Db
            .Value(QStringLiteral("INSERT INTO activity (name,status,parent,flags,date,relday,start,stopp) "
                                  "VALUES ('%1','%2',%3,0,%4 + interval '%5 h',%4 - DATE '2000-01-01',"
                                  "NULL,NULL) RETURNING autoid")
                       .arg(name, status, parent ? QString::number(parent) : "NULL")
                       .arg(Date(offset))
                       .arg(hour))
            .toInt();
    }
    int Person(const QString& first, const QString& last, const QString& licens = "NULL",
               const QString& club = "NULL") const {
        return m_Db
            .Value(QStringLiteral("INSERT INTO person (name,lastname,licens,club,country,team) VALUES "
                                  "('%1','%2',%3,%4,'SE','Team %1') RETURNING autoid")
                       .arg(first, last, licens, club))
            .toInt();
    }
    int Car(int number) const {
        return m_Db
            .Value(QStringLiteral("INSERT INTO car (name,number,transponder,used) VALUES ('Kart %1',%1,"
                                  "4000000000+%1,1) RETURNING autoid")
                       .arg(number))
            .toInt();
    }
    int Part(int activity, int person, int car = 0, int startPos = 1) const {
        return m_Db
            .Value(QStringLiteral("INSERT INTO participant (activity,person,car,startpos,active) VALUES "
                                  "(%1,%2,%3,%4,1) RETURNING autoid")
                       .arg(activity)
                       .arg(person)
                       .arg(car ? QString::number(car) : "NULL")
                       .arg(startPos))
            .toInt();
    }
    void LapRow(int id, int participant, long long passing, int lapTime,
                const QString& edited = "clock_timestamp()::timestamp") const {
        m_Db.Exec(
            QStringLiteral("INSERT INTO lap (autoid,laptime,passingtime,realtime,participant,transponder,"
                           "hit,strength,status,edited) VALUES (%1,%2,%3,clock_timestamp()::timestamp,"
                           "%4,4000000001,3,99,0,%5)")
                .arg(id)
                .arg(lapTime)
                .arg(passing)
                .arg(participant)
                .arg(edited));
    }
    // A change type stamped by another program. The test's local clock runs ahead of the
    // server's by its ticks, so each stamp is set later than any earlier one.
    void External(const QString& type) {
        m_Db.Exec(
            QStringLiteral("INSERT INTO refresh (name,type,granteduser,refreshed) SELECT 'ROOT','%1',"
                           "autoid,clock_timestamp()::timestamp + interval '%2 minutes' FROM granteduser "
                           "WHERE granteduser='KALVEROROOT' ON CONFLICT (name,granteduser,type) DO UPDATE "
                           "SET refreshed=EXCLUDED.refreshed")
                .arg(type)
                .arg(++m_Stamps));
    }
    // An activity changed by another program. Every writer stamps EDITED on the server's clock,
    // and a load asks only for activities edited near or after the newest one it holds: a change
    // left unstamped would be missed once the run has taken longer than that margin.
    void Edit(int activity, const QString& assignments) const {
        rows.Set(activity, assignments + ",edited=clock_timestamp()::timestamp");
    }
    // The next second: the REFRESH table is read again.
    void Tick() { ++m_Now; }
    void Load() {
        Tick();
        manager.GetAllActivity(0, nullptr);
    }
    // Statements of this connection since the mark that contain text.
    int Since(int mark, const QString& text) const {
        int n = 0;
        for (int i = mark; i < conn.statements.size(); ++i)
            n += conn.statements[i].contains(text) ? 1 : 0;
        return n;
    }
    int Mark() const { return int(conn.statements.size()); }
    static constexpr const char* kActivityQuery = "FROM DBA.ACTIVITY LEFT OUTER JOIN";
    static constexpr const char* kParticipantQuery = "FROM DBA.PARTICIPANT RIGHT OUTER JOIN";
    static constexpr const char* kLapQuery = "FROM DBA.LAP JOIN";
    static constexpr const char* kPoll = "FROM DBA.REFRESH WHERE";

    Activity* Find(int id) const { return manager.pFindActivity(id, false); }
    static QList<int> Ids(const std::vector<Activity*>& list) {
        QList<int> ids;
        for (const Activity* a : list)
            ids << a->AutoId;
        return ids;
    }

    RaceRows rows{m_Db};
    CountingDB conn;
    RecordingHost host;
    ActivityModel model;
    ActivityManager manager{&conn, host, model};
    int64_t m_Now = 0;
    int m_Stamps = 0;
    QString m_Today;
};
