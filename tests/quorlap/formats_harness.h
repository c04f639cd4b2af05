#pragma once

#include "keldra/db/transaction.h"
#include "keldra/model/activity.h"
#include "keldra/model/participant.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/prompter.h"
#include "keldra/util/raceclock.h"
#include "keldra/util/textexception.h"
#include "quorlap/service/generalkalverodialog.h"
#include "quorlap/wizard/dbinsertnewrace.h"
#include "quorlap/wizard/newracedata.h"
#include "tests/db/racerows.h"

#include <QDateTime>
#include <map>
#include <memory>

// Language text n, as the race formats name sessions with it.
inline QString T(int n) {
    return CMiString::GetLangString(n);
}

// A local time as the race clock gives it.
inline int64_t LocalAt(const QString& text) {
    return QDateTime::fromString(text, "yyyy-MM-dd HH:mm:ss").toSecsSinceEpoch();
}

// Records each message with its icon.
class IconPrompter : public Prompter {
public:
    int Ask(const QString& text, const QString&, int flags) override {
        texts << text;
        icons.push_back(flags & 0xF0);
        return MessageBox::IDOK;
    }
    QStringList texts;
    std::vector<int> icons;
};

// A stand-in main window: counts reloads and finds activities by loading their rows.
class FormatsMainWindow : public CGeneralKalveroDialog {
public:
    int reloads = 0;
    std::vector<int> found;
    std::map<int, std::unique_ptr<Activity>> loaded;
    QString BuildActivityRefreshCondition(int, std::vector<Activity*>*) override { return {}; }
    Activity* GetSchemaActivity() override { return nullptr; }
    Activity* pFindActivity(int id, bool) override {
        found.push_back(id);
        auto& a = loaded[id];
        if (!a)
            a = std::make_unique<Activity>(id, QString());
        return a.get();
    }
    void GetAllActivity(int, std::vector<Activity*>*) override { ++reloads; }
    void RefreshActivities(TableItem*, bool) override {}
    void ForceRefreshAllDialogs() override {}
    bool KeyDown(int) override { return false; }
};

// A logged-on race administrator on a fresh database, with the race clock at a fixed
// time of a fixed day.
class FormatsTest : public DbTest {
protected:
    void SetUp() override {
        rows.RootUser();
        SetClock("2026-06-10 09:58:00");
        ASSERT_TRUE(conn.Open(m_Db.CreateUser("FORMATS", "pw", true), "pw"));
    }
    void TearDown() override {
        RaceClock::SetLocalClock({});
        RaceClock::SetServerOffset(0);
    }
    // The track's time: this computer's clock and the server's alike.
    void SetClock(const QString& text) {
        const int64_t at = LocalAt(text);
        RaceClock::SetLocalClock([at] { return at; });
        RaceClock::SetServerOffset(0);
    }
    static MiCDateTime Day() { return MiCDateTime(LocalAt("2026-06-10 12:00:00")); }

    // Cars numbered 1..count (ids in number order), then a description of that day.
    void AddCars(int count) {
        for (int i = 1; i <= count; ++i)
            m_Db.Exec(
                QStringLiteral("INSERT INTO car (name,number,transponder,used) VALUES ('Car %1',%1,%2,1)")
                    .arg(i)
                    .arg(1000 + i));
    }
    std::unique_ptr<NewRaceData> Data(int drivers, int selectedCars = 0) {
        auto d = std::make_unique<NewRaceData>(&conn, Day());
        d->raceName = "R";
        d->Seed(7);
        for (int i = 1; i <= drivers; ++i)
            d->Rental().emplace_back(nullptr, QStringLiteral("D%1").arg(i), QString(), 0, 0, 0);
        d->selectedCars.assign(d->availableCars.begin(),
                               d->availableCars.begin() +
                                   std::min<size_t>(selectedCars, d->availableCars.size()));
        return d;
    }

    // Activities in creation order: name|parent|groupset|grouping|max|when|who|mode|limited|flags|dropin.
    QStringList Activities(const QString& where = "true") const {
        return m_Db.Column(
            "SELECT "
            "a.name||'|'||coalesce(p.name,'-')||'|'||a.groupset||'|'||a.grouping||'|'||a.maxparticipant"
            "||'|'||coalesce(a.when_to_finish,'-')||'|'||coalesce(a.who_to_finish,'-')||'|'||"
            "coalesce(a.who_to_calculate_result,'-')||'|'||a.limited_rights||'|'||a.flags||'|'||a.isdropin "
            "FROM activity a LEFT JOIN activity p ON p.autoid=a.parent WHERE " +
            where + " ORDER BY a.autoid");
    }
    // The seats of an activity by start position: driver name (or -) ':' car number (or -).
    QString Seats(const QString& activity) const {
        return m_Db.Value("SELECT string_agg(coalesce(pe.name,'-')||':'||coalesce(c.number::text,'-'),',' "
                          "ORDER BY pa.startpos) FROM participant pa JOIN activity a ON a.autoid=pa.activity "
                          "LEFT JOIN person pe ON pe.autoid=pa.person LEFT JOIN car c ON c.autoid=pa.car "
                          "WHERE a.name=" +
                          Quote(activity));
    }
    // Rules: activity|source|min|max|step|result|resultstep|deblast, in creation order.
    QStringList Rules() const {
        return m_Db.Column(
            "SELECT a.name||'|'||s.name||'|'||g.startposmin||'|'||g.startposmax||'|'||"
            "g.startposbetween||'|'||g.resultmin||'|'||g.resultposbetween||'|'||g.debutantlast "
            "FROM generatestartpos g JOIN activity a ON a.autoid=g.activity JOIN activity s ON "
            "s.autoid=g.activitysource ORDER BY g.activity,g.activitysource,g.resultmin");
    }
    // Runs the format's Create in one transaction; the thrown text, or empty.
    QString Build(DBInsertNewRace& format, int* id = nullptr) {
        try {
            RunInTransaction(&conn, [&] {
                const int made = format.Create();
                if (id)
                    *id = made;
            });
        } catch (const TextException& e) {
            return e.text();
        }
        return QString();
    }
    void Clear() const {
        m_Db.Exec("DELETE FROM generatestartpos; DELETE FROM participant; DELETE FROM activity_rule; "
                  "DELETE FROM activity; DELETE FROM person");
    }
    // Rows a race tree writes.
    int TreeRows() const {
        return Count("activity") + Count("participant") + Count("person") + Count("generatestartpos") +
               Count("activity_rule");
    }
    int Count(const QString& table) const { return m_Db.Value("SELECT count(*) FROM " + table).toInt(); }
    static QString Quote(QString text) { return "'" + text.replace("'", "''") + "'"; }

    CountingDB conn;
    RaceRows rows{m_Db};
};
