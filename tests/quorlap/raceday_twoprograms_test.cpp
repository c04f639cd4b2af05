// Two timing programs on one database beside the communication program: what one does, the other
// shows after its next refresh poll, and a heat both start at once is started once.
#include "keldra/grid/gridprint.h"
#include "keldra/util/cmistring.h"
#include "quorlap/main/activitytreewidget.h"
#include "quorlap/main/kalverodlgids.h"
#include "quorlap/main/participanteditdlg.h"
#include "tests/quorlap/mainwindow_day.h"
#include "tests/quorlap/quorlapprogram.h"
#include "tests/quorlap/raceday_karts.h"

#include <QLineEdit>

namespace {
// Each heat has this many drivers, so the literal strings the tests expect hold three groups, and
// the result places run from 1 to 3.
constexpr int kKarts = 3;

// Two program windows in one process, each with its own ProgramState and database connection, on
// one shared database. Work on a window runs while an AsProgram for its state is in scope, so that
// the two programs' states are kept apart. The tests compare Shown, read from a window's model,
// with Stored, read from the tables.
class RaceDayTwoPrograms : public MainWindowDayTest {
protected:
    void SetUp() override {
        MainWindowDayTest::SetUp();
        InstallGridPrinterChooser([](QPrinter*, QWidget*) { return false; });
        m_Db.Exec("UPDATE tracklicens SET minlaptime = 0.1");
        for (int setting : {11, 13, 34})
            SetDbSetting(setting, "0");
        // The lap server takes a free port, which both windows are then told.
        SetDbSetting(30, QStringLiteral("0"));
        race = rows.Activity("Race");
        heat = Heat("Heat 1");
        second = Heat("Heat 2");
        // relday becomes the number of days from 2000-01-01 to the activity's date: 2000-01-31
        // gives 30. It is set for the race and both heats before the windows load them.
        m_Db.Exec("UPDATE activity SET relday=date::date - DATE '2000-01-01'");
        drivers = SeatKarts(m_Db, kKarts, {heat, second});
        ASSERT_TRUE(comm.Start()) << comm.Log().toStdString();
        ASSERT_GT(comm.LapPort(), 0) << comm.Log().toStdString();
        SetDbSetting(30, QString::number(comm.LapPort()));
        a = Window(stateA, "FIRSTPROG");
        b = Window(stateB, "SECONDPROG");
        ASSERT_TRUE(WaitFor([&] {
            stream.Relink();
            return a->GetLink().GetConnected() && b->GetLink().GetConnected();
        }));
        // Both show the heats with their drivers, as when each was looked at once.
        for (ProgramWindow* w : {a.get(), b.get()}) {
            AsProgram turn(w->State());
            for (int id : {heat, second})
                w->RefreshActivities(w->pFindActivity(id, false), true);
        }
        // Boxes raised while logging on and loading are dropped, so that the tests count only
        // those their own commands raise.
        boxes->boxes.clear();
    }
    // Also runs when an assertion in SetUp failed before both windows were made, hence the null
    // check. The windows go before the communication program they are linked to is stopped.
    void TearDown() override {
        for (auto* w : {&a, &b})
            if (*w) {
                AsProgram turn((*w)->State());
                (*w)->CloseDbDirect();
                // The window is destroyed while its own state is still the one in turn.
                w->reset();
            }
        comm.Stop();
        InstallGridPrinterChooser({});
        MainWindowDayTest::TearDown();
    }
    // The finish setting of 10 lies above the two laps each driver gets, so the heat is still
    // running after the burst and ends only by command 103.
    int Heat(const QString& name) {
        const int id = rows.Activity(name, "Prepared", race);
        rows.Set(id, "who_to_finish='Lap',when_to_finish='10',who_to_calculate_result='NumberOfLaps'");
        return id;
    }
    // Makes a program as a user would start it: dialog, log-on with a user created here, then the
    // activities. EXPECT is used because an ASSERT cannot leave a function that returns a value.
    std::unique_ptr<ProgramWindow> Window(ProgramState& state, const QString& user) {
        AsProgram turn(state);
        auto window = std::make_unique<ProgramWindow>(state, std::make_unique<WatchedDB>());
        window->OnInitDialog();
        LogOnAs(*window, m_Db.CreateUser(user, "pw", true), "pw");
        EXPECT_TRUE(window->GetDB()->IsOpen());
        window->GetAllActivity(0, nullptr);
        return window;
    }
    // The cast is unchecked and holds because Window gives every program a WatchedDB.
    WatchedDB& Db(ProgramWindow& w) { return static_cast<WatchedDB&>(*w.GetDB()); }
    // The program's next refresh poll, once the change-stamp cache may read the table again.
    void Poll(ProgramWindow& w) {
        ++now;
        AsProgram turn(w.State());
        w.OnTimer(KalveroTimer::Poll);
    }
    // The command acts on the tree's selection, so the activity is selected first. A failed ASSERT
    // leaves only this helper; the calling test goes on.
    void Command(ProgramWindow& w, int activity, int command) {
        AsProgram turn(w.State());
        ASSERT_TRUE(w.GetTree()->SelectActivity(activity));
        w.OnCommand(command);
    }
    // What the program shows of the activity: its status, and its drivers' laps, result places
    // and penalty points.
    QString Shown(ProgramWindow& w, int activity) {
        // A running heat reads like "Running 2/0/0 2/0/3 2/0/0": the second driver has two laps,
        // no result place and three penalty points. "-" stands for an activity the model lacks,
        // "?" for a driver it lacks.
        AsProgram turn(w.State());
        Activity* a = w.pFindActivity(activity, false);
        if (!a)
            return "-";
        QStringList parts{a->GetStatus()};
        for (int id : drivers[activity]) {
            const ParticiPant* p = a->GetParticiPant(id);
            parts << (p ? QStringLiteral("%1/%2/%3")
                              .arg(p->GetLapSize())
                              .arg(p->GetResultPosition())
                              .arg(p->GetPenaltyPoint())
                        : QStringLiteral("?"));
        }
        return parts.join(' ');
    }
    // The same, as stored.
    QString Stored(int activity) const {
        // Must give the same text as Shown for the same state. A null resultpos is made 0 because
        // concat_ws skips nulls, which would drop that part and shift the others.
        QStringList parts{rows.Field(activity, "status")};
        for (int id : drivers.at(activity))
            parts << m_Db.Value(QStringLiteral("SELECT concat_ws('/',(SELECT count(*) FROM lap WHERE "
                                               "participant=p.autoid),coalesce(resultpos,0),penaltypoint) "
                                               "FROM participant p WHERE autoid=%1")
                                    .arg(id));
        return parts.join(' ');
    }

    int race = 0, heat = 0, second = 0;
    std::map<int, std::vector<int>> drivers;
    // Declared before the stream and the communication program, whose initialisers use it.
    FakeDecoder decoder;
    PassingStream stream{decoder, kKarts, 2};
    CommProgram comm{decoder.Port()};
    // Declared before the windows, so that the windows are destroyed first.
    ProgramState stateA, stateB;
    std::unique_ptr<ProgramWindow> a, b;
};
} // namespace

TEST_F(RaceDayTwoPrograms, TheSecondSeesTheFirstOnesStartLapsEditsEndAndResultsAtItsNextPoll) {
    Command(*a, heat, 102);
    ASSERT_EQ(rows.Field(heat, "status"), "Running");
    EXPECT_EQ(Shown(*b, heat), "Prepared 0/0/0 0/0/0 0/0/0") << "the cache has not read the table again";
    Poll(*b);
    EXPECT_EQ(Shown(*b, heat), Stored(heat));

    // Laps come to both over their links.
    stream.Burst(kKarts * 2);
    // Two laps are asked for as well as equality, since the three views already agree before any
    // lap has arrived.
    ASSERT_TRUE(WaitFor([&] {
        stream.Relink();
        return Shown(*a, heat) == Stored(heat) && Shown(*b, heat) == Stored(heat) &&
               Stored(heat).startsWith("Running 2/");
    })) << Shown(*b, heat).toStdString()
        << " " << Stored(heat).toStdString() << comm.Log().toStdString();

    {
        AsProgram turn(a->State());
        ASSERT_TRUE(a->GetTree()->SelectParticipant(heat, drivers[heat][1]));
        ParticipantEditDlg& panel = *a->GetParticipantPanel();
        panel.PenaltyPoints().edit->setText("3");
        ASSERT_TRUE(panel.Save());
    }
    ASSERT_EQ(Stored(heat), "Running 2/0/0 2/0/3 2/0/0");
    Poll(*b);
    EXPECT_EQ(Shown(*b, heat), Stored(heat));

    Command(*a, heat, 103);
    ASSERT_EQ(rows.Field(heat, "status"), "Finished");
    // The result places are read from the table only after the first program has polled too.
    Poll(*a);
    ASSERT_EQ(m_Db.Value(QStringLiteral("SELECT string_agg(resultpos::text,',' ORDER BY resultpos) FROM "
                                        "participant WHERE activity=%1")
                             .arg(heat)),
              "1,2,3")
        << "the end computes the result";
    Poll(*b);
    EXPECT_EQ(Shown(*b, heat), Stored(heat));
    EXPECT_EQ(Shown(*a, heat), Stored(heat));
    ASSERT_EQ(boxes->boxes.size(), 1u);
    EXPECT_EQ(boxes->boxes[0].text, CMiString::GetLangString(378)) << "the end's question only";
}

TEST_F(RaceDayTwoPrograms, AHeatBothStartAtOnceIsStartedOnce) {
    ASSERT_EQ(Shown(*a, second), "Prepared 0/0/0 0/0/0 0/0/0");
    ASSERT_EQ(Shown(*b, second), "Prepared 0/0/0 0/0/0 0/0/0");
    QString startedBySecond;
    int writesAfter = 0;
    // Forces the overlap: just before the first program's first activity update, the second starts
    // the heat completely. The first has by then decided on its start from a heat it still saw as
    // Prepared. The second writes through its own connection, so this hook is not entered again.
    Db(*a).before = [&](const QString& sql) {
        if (!sql.startsWith("UPDATE DBA.ACTIVITY"))
            return;
        if (!startedBySecond.isEmpty()) {
            ++writesAfter;
            return;
        }
        Command(*b, second, 102);
        // Start time and edit stamp are kept along with the status, because a second start would
        // leave the status at Running and show only in those.
        startedBySecond = rows.Field(second, "concat_ws('|',status,start,edited)");
    };
    Command(*a, second, 102);
    // The hook refers to local variables and must not outlive them; the polls below then run
    // without it.
    Db(*a).before = nullptr;
    ASSERT_TRUE(startedBySecond.startsWith("Running|")) << startedBySecond.toStdString();
    EXPECT_EQ(rows.Field(second, "concat_ws('|',status,start,edited)"), startedBySecond)
        << "the first program's start changed nothing more (" << writesAfter << " writes tried)";
    Poll(*a);
    Poll(*b);
    EXPECT_EQ(Shown(*a, second), Stored(second));
    EXPECT_EQ(Shown(*b, second), Stored(second));
    for (const auto& box : boxes->boxes)
        ADD_FAILURE() << box.text.toStdString();
}
