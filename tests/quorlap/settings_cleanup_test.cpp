/*
 * Checks what GeneralSettingsModel::CleanUp removes from a real database. Each test builds races
 * dated relative to the server's current day, runs the clean-up for one button id and compares
 * what is left with what should stay. Build turns Race entries into activity, participant and lap
 * rows, and Remaining and Rows read them back. The field today has to hold the server's date
 * before Build runs, because every inserted date is composed from it. Two further tests cancel
 * after one step and let a delete fail in a trigger, to show which days are kept.
 */
#include "keldra/db/progresswindow.h"
#include "keldra/db/racecleanup.h"
#include "quorlap/dialog/generalsettingsmodel.h"
#include "tests/db/racerows.h"
#include "tests/quorlap/shell_support.h"

#include <QTemporaryDir>
#include <optional>

namespace {

// Counts the days shown and cancels once told to.
class ScriptedProgress : public ProgressWindow {
public:
    // Number of steps after which TimeToCancel answers true; -1 never cancels, and 0 would cancel
    // before the first step.
    int cancelAfter = -1;
    int steps = 0;
    // Upper end given to the last SetRange. It starts at -1, so a run that neither sets a range
    // nor steps fails the comparison with steps.
    int high = -1;
    QStringList texts;
    void SetText(const QString& text) override { texts << text; }
    void SetRange(int, int h) override { high = h; }
    void Step() override { ++steps; }
    void ForbidCancel() override {}
    bool TimeToCancel() const override { return cancelAfter >= 0 && steps >= cancelAfter; }
    void BringToTop() override {}
};

// One race to insert and its expected fate. A parent must stand earlier in the vector than its
// children, since Build looks its id up by name with at(), which throws for a name not yet
// inserted.
struct Race {
    QString name;
    int day; // relative to today
    QString time;
    QString parent;            // name of the parent, empty for none
    // An empty list gives a race without a participant; otherwise all laps belong to one
    // participant.
    std::vector<QString> laps; // "day time", day relative to today; "none" for a lap without time
    bool stays;
};

// button is the control id handed to CleanUp: 1038 keeps 0 days, 1040 keeps 31, 1171 keeps 92 and
// 1172 keeps 184.
struct CleanUpCase {
    const char* name;
    int button;
    std::vector<Race> races;
};

class SettingsCleanUpTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        RaceRows{m_Db}.RootUser();
        // The administrator's rights on the race tables, which the clean-up needs.
        m_Db.Exec("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA dba TO \"ADMIN\"");
        ASSERT_TRUE(conn.Open("ADMIN", "TORVE"));
        // Taken from the server and not from the test's own clock, because the clean-up counts its
        // cutoff from the server's day.
        today = m_Db.Value("SELECT current_date");
    }
    // Yields an SQL expression, not a finished value: day -2 and time 14:00 become today's DATE
    // literal + (-2) + time '14:00', which the server evaluates to 14:00 two days ago. Callers
    // must therefore insert it unquoted.
    QString When(int day, const QString& time) const {
        return QStringLiteral("DATE '%1' + (%2) + time '%3'").arg(today).arg(day).arg(time);
    }
    // Inserts in vector order and keeps each new autoid under the race's name, so names have to be
    // unique within one call.
    void Build(const std::vector<Race>& races) {
        std::map<QString, QString> ids;
        for (const Race& race : races) {
            const QString parent = race.parent.isEmpty() ? "NULL" : ids.at(race.parent);
            // The name is put between quotes as it stands, so it must not contain an apostrophe;
            // date and parent go in as bare SQL.
            ids[race.name] = m_Db.Value(QStringLiteral("INSERT INTO activity (name,status,flags,date,parent) "
                                                       "VALUES ('%1','Finished',0,%2,%3) RETURNING autoid")
                                            .arg(race.name, When(race.day, race.time), parent));
            if (race.laps.empty())
                continue;
            const QString participant = m_Db.Value("INSERT INTO participant (activity) VALUES (" +
                                                   ids[race.name] + ") RETURNING autoid");
            for (const QString& lap : race.laps) {
                const QStringList parts = lap.split(' ');
                // "-32 23:55" splits into day -32 and time 23:55. "none" has a single part, so
                // parts[1] may be read only on the other branch.
                const QString realtime = lap == "none" ? "NULL" : When(parts[0].toInt(), parts[1]);
                m_Db.Exec(QStringLiteral("INSERT INTO lap (autoid, participant, realtime, status) VALUES "
                                         "(%1, %2, %3, 0)")
                              .arg(++m_LapId)
                              .arg(participant, realtime));
            }
        }
    }
    // Sorted by the database while the expected lists are sorted by Qt; names of lower-case
    // letters and digits come out alike in both.
    QStringList Remaining() const { return m_Db.Column("SELECT name FROM activity ORDER BY name"); }
    // Participants and laps left of the activity.
    QString Rows(const QString& name) const {
        // Gives "1/2" for one participant with two laps. A race that is gone gives "0/0", just
        // like one without participants, so its presence has to be checked through Remaining.
        return m_Db.Value(
            "SELECT (SELECT count(*) FROM participant p JOIN activity a ON a.autoid=p.activity "
            "WHERE a.name='" +
            name +
            "') || '/' || (SELECT count(*) FROM lap l JOIN participant "
            "p ON p.autoid=l.participant JOIN activity a ON a.autoid=p.activity WHERE a.name='" +
            name + "')");
    }

    CKalveroDB conn;
    QTemporaryDir dir;
    IniFile profile{dir.filePath("profile.ini")};
    // Last lap autoid handed out. It keeps rising over several Build calls in one test, so a
    // rebuilt case does not reuse an id.
    int m_LapId = 0;
    QString today; // the server's day the races are dated from
};

TEST_F(SettingsCleanUpTest, RemovesWholeRacesBeforeTheCutoff) {
    // The closing true or false tells whether the race stays. The cutoff day itself is kept: with
    // 184 days, day -185 goes and day -184 at 00:00 stays. late32 starts on day -32 and goes
    // whole, including its lap after midnight on day -31, while h31 stays. An old competition
    // stays as long as a race below it is recent.
    const std::vector<CleanUpCase> cases = {
        {"0 days",
         1038,
         {{"a400", -400, "14:00", "", {"-400 14:00"}, false},
          {"a2", -2, "14:00", "", {"-2 14:00"}, false},
          {"a1", -1, "14:00", "", {"-1 14:00"}, false},
          {"today", 0, "00:01", "", {"0 00:01"}, true},
          {"competition", -10, "09:00", "", {}, true},
          {"final", 0, "10:00", "competition", {"0 10:00"}, true}}},
        {"184 days",
         1172,
         {{"h186", -186, "14:00", "", {"-186 14:00"}, false},
          {"lapless185", -185, "12:00", "", {}, false},
          {"h184", -184, "00:00", "", {"-184 00:00"}, true}}},
        {"31 days",
         1040,
         {{"late32", -32, "23:50", "", {"-32 23:55", "-31 00:05"}, false},
          {"h31", -31, "10:00", "", {"-31 10:00"}, true}}},
        {"92 days",
         1171,
         {{"h93", -93, "08:00", "", {"-93 08:00"}, false}, {"h92", -92, "08:00", "", {}, true}}},
        // A tree goes on the day its last member is over, a lap without time with its heat.
        {"0 days, deeper trees",
         1038,
         {{"comp", -10, "09:00", "", {}, true},
          {"class", -10, "09:30", "comp", {}, true},
          {"classfinal", 0, "10:00", "class", {"0 10:00"}, true},
          {"oldcomp", -20, "09:00", "", {}, false},
          {"oldclass", -20, "09:30", "oldcomp", {}, false},
          {"oldfinal", -19, "10:00", "oldclass", {"-19 10:00", "none"}, false}}},
    };
    for (const CleanUpCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cutoff counts from the server's day: a case that midnight overtakes runs again
        // on the new day.
        std::optional<ScriptedProgress> progress;
        int pumps = 0;
        bool cleaned = false;
        m_Db.OnOneServerDay([&](const QString& day) {
            today = day;
            // A rerun has to start from empty tables. Laps refer to participants and participants
            // to activities, so the rows go in that order.
            m_Db.Exec("DELETE FROM lap; DELETE FROM participant; DELETE FROM activity");
            Build(c.races);
            GeneralSettingsModel model(&conn, &profile);
            // Started afresh inside the lambda together with pumps, as a second run would
            // otherwise add its counts to those of the first.
            progress.emplace();
            pumps = 0;
            cleaned = model.CleanUp(c.button, *progress, [&] { ++pumps; });
        });
        EXPECT_TRUE(cleaned);
        QStringList staying;
        for (const Race& race : c.races)
            if (race.stays)
                staying << race.name;
        staying.sort();
        EXPECT_EQ(Remaining(), staying);
        for (const Race& race : c.races)
            if (race.stays) {
                EXPECT_EQ(Rows(race.name), race.laps.empty() ? "0/0" : QString("1/%1").arg(race.laps.size()))
                    << race.name.toStdString();
            }
        // Rows joins through activity and cannot see participants whose race is gone, so leftovers
        // are counted separately.
        EXPECT_EQ(m_Db.Value(
                      "SELECT count(*) FROM participant WHERE activity NOT IN (SELECT autoid FROM activity)"),
                  "0");
        // A run that is not cancelled has to step, and call the pump callback, exactly as often as
        // the range it announced.
        EXPECT_EQ(progress->steps, progress->high);
        EXPECT_EQ(pumps, progress->high);
    }
    EXPECT_TRUE(boxes->boxes.empty());
}

// Days go oldest first: the single step for d3 makes TimeToCancel true, so d2 and d1 stay with
// their laps.
TEST_F(SettingsCleanUpTest, CancelKeepsLaterDates) {
    Build({{"d3", -3, "14:00", "", {"-3 14:00"}, false},
           {"d2", -2, "14:00", "", {"-2 14:00"}, true},
           {"d1", -1, "14:00", "", {"-1 14:00"}, true}});
    GeneralSettingsModel model(&conn, &profile);
    ScriptedProgress progress;
    progress.cancelAfter = 1;
    // A cancelled run still returns true, and the pump callback may be left empty.
    EXPECT_TRUE(model.CleanUp(1038, progress, {}));
    EXPECT_EQ(Remaining(), (QStringList{"d1", "d2"}));
    EXPECT_EQ(Rows("d2"), "1/1");
}

// A failing day is rolled back whole, shown, and ends the clean-up.
TEST_F(SettingsCleanUpTest, FailureRollsTheDayBack) {
    // The trigger refuses only the race named bad. Day -3 is therefore deleted, day -2 fails, and
    // day -1 is not touched although nothing would stop its deletion.
    m_Db.Exec("CREATE FUNCTION refuse_bad() RETURNS trigger AS $$ BEGIN IF OLD.name = 'bad' THEN "
              "RAISE EXCEPTION 'refused here'; END IF; RETURN OLD; END $$ LANGUAGE plpgsql");
    m_Db.Exec("CREATE TRIGGER refuse BEFORE DELETE ON activity FOR EACH ROW EXECUTE FUNCTION refuse_bad()");
    Build({{"ok3", -3, "14:00", "", {"-3 14:00"}, false},
           {"bad", -2, "14:00", "", {"-2 14:00", "-2 14:01"}, true},
           {"ok1", -1, "14:00", "", {"-1 14:00"}, true}});
    GeneralSettingsModel model(&conn, &profile);
    ScriptedProgress progress;
    EXPECT_TRUE(model.CleanUp(1038, progress, {}));
    EXPECT_EQ(Remaining(), (QStringList{"bad", "ok1"}));
    // Both laps still count, so the failed day leaves the participant and lap rows as complete as
    // the race itself.
    EXPECT_EQ(Rows("bad"), "1/2");
    EXPECT_EQ(Rows("ok1"), "1/1");
    ASSERT_EQ(boxes->boxes.size(), 1u);
    EXPECT_TRUE(boxes->boxes[0].text.contains("refused here"));
    // PostgreSQL refuses further statements inside a failed transaction, so it has to be closed
    // before the query below can work.
    EXPECT_FALSE(conn.InTransaction());
    // The connection goes on working.
    EXPECT_EQ(CleanUpDates(&conn, 0),
              (std::vector<QString>{m_Db.Value("SELECT to_char(DATE '" + today + "'-2,'YYYY-MM-DD')"),
                                    m_Db.Value("SELECT to_char(DATE '" + today + "'-1,'YYYY-MM-DD')")}));
}

} // namespace
