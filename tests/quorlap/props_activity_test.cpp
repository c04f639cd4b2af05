/*
 * Drives the activity properties panel, ActivityDlg, over a test database and checks what it
 * shows, enables and writes. The fixture creates three activities as rows and again as objects in
 * PropsMainWindow, whose GetAllActivity copies the rows into those objects. Tests load an activity
 * into the panel, change its controls or its Logic values, and read the outcome from the database
 * or from the statements RecordingDB has kept. The panel follows the objects, so a row changed
 * directly needs a reload, or the same change on the object, before LoadFromActivity.
 */
#include "keldra/db/activitypropsql.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/model/rule.h"
#include "keldra/util/generalsettings.h"
#include "quorlap/main/activitydlg.h"
#include "tests/quorlap/tablegrid_support.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

namespace {
// A main window whose reload reads the shown activities' rows, rules and points rule again,
// as the activity manager would.
class PropsMainWindow : public FakeMainWindow {
public:
    using FakeMainWindow::FakeMainWindow;
    int reloads = 0;
    // Both arguments are ignored. The activities already held are refreshed in place and none is
    // added or removed, so pointers to them stay valid across a reload.
    void GetAllActivity(int, std::vector<Activity*>*) override {
        ++reloads;
        for (const auto& a : activities) {
            CKalveroRecord rs(GetDB());
            rs.OpenActivity(a.get(), QString());
            // Emptied first so that a second reload doesn't pile the same rules up again.
            a->GetStartPosRules().clear();
            FillUpGenerateStartPosArray(GetDB(), a->GetStartPosRules(), std::to_string(a->AutoId));
            CKalveroRecord rule(GetDB());
            // The fields are read by position below, so the order of the columns here must match
            // the indexes 0 to 2.
            rule.Open(
                "SELECT SORTINGORDERPOINTS,POINTS,PRIORITYPOINTS FROM DBA.ACTIVITY_RULE WHERE ACTIVITY=" +
                QString::number(a->AutoId));
            // Without a stored points rule the activity keeps the Rule object it had before, if
            // there was one.
            if (rule.IsEOF())
                continue;
            auto r = std::make_unique<Rule>();
            std::string points, priority;
            rule.GetFieldValue(0, r->sortingOrderPoints);
            rule.GetFieldValue(1, points);
            rule.GetFieldValue(2, priority);
            r->SetPoint(points);
            r->SetPriorityPoint(priority);
            // The activity takes over the new rule, so r is empty afterwards.
            a->SetRule(std::move(r));
        }
    }
};

// A prepared race "Race" with a heat under it and a finished source heat "Quali" of three
// drivers, on the test's day.
class PropsActivityTest : public ::testing::Test {
protected:
    // The connection is handed to m_Main, which owns it from then on; m_Conn is a plain pointer
    // for the tests. It is declared before m_Main and so is set by the time m_Main's initialiser
    // wraps it.
    PropsActivityTest() : m_Conn(new RecordingDB), m_Main(std::unique_ptr<CKalveroDB>(m_Conn)) {}
    void SetUp() override {
        // Some tests compare labels with English words, so the English texts must be loaded before
        // a panel is built.
        ASSERT_TRUE(CMiString::LoadFromFile(InstallFolder() + "/en.lang"));
        SetProgramProfile(&m_Ini);
        // The deleter does nothing because TestPrompter() returns a reference to an object that
        // this pointer must not destroy.
        InstallPrompter(std::shared_ptr<Prompter>(&TestPrompter(), [](Prompter*) {}));
        TestPrompter().Clear();
        // Rows are prepared through m_Db, while the panel and the main window work through m_Conn,
        // so the fixture's inserts don't appear among the recorded statements.
        RaceRows rows{m_Db};
        rows.RootUser();
        ASSERT_TRUE(m_Conn->Open(m_Db.CreateUser("PROPS", "pw", true), "pw"));
        m_Race = rows.Activity("Race");
        m_Heat = rows.Activity("Heat", "Prepared", m_Race);
        m_Quali = rows.Activity("Quali", "Finished");
        rows.Set(m_Race, "when_to_finish='5',who_to_finish='Lap',who_to_calculate_result='Position',"
                         "maxparticipant=10,groupset=1,grouping=1,bestlap_nrlap=1,company='Club'");
        for (int i = 0; i < 3; ++i)
            m_Db.Exec(QString("INSERT INTO participant (activity,active) VALUES (%1,1)").arg(m_Quali));
        for (int id : {m_Race, m_Heat, m_Quali}) {
            auto a = std::make_unique<Activity>(id, QString());
            a->SetRefreshPPFlag(true);
            a->SetRefreshLapFlag(true);
            m_Main.AddActivity(std::move(a));
        }
        Activity* race = A(m_Race);
        // The link is made by hand in both directions, parent id and child list, because the
        // reload below refreshes activities without building the tree.
        A(m_Heat)->SetParentId(m_Race);
        race->WeAddChildHere(A(m_Heat));
        // Three active participants match the three inserted rows in number; 100 to 102 are not
        // the ids of those rows.
        for (int i = 0; i < 3; ++i)
            A(m_Quali)->GetAddParticiPant(100 + i)->SetActive(true);
        m_Main.GetAllActivity(0, nullptr);
        m_Panel = std::make_unique<ActivityDlg>(&m_Main, m_Conn);
    }
    // The panel is destroyed before the profile is reset, while everything it was built with is
    // still there.
    void TearDown() override {
        m_Panel.reset();
        ResetProgramProfile();
    }
    Activity* A(int id) { return m_Main.pFindActivity(id, false); }
    QString V(const QString& sql) const { return m_Db.Value(sql); }
    // Gives null when the number has no control or the control is of another class, so a wrong
    // type in a test shows up as a null pointer.
    template <class W> W* C(int id) const { return qobject_cast<W*>(m_Panel->Control(id)); }
    bool SaveOn() const { return m_Panel->SaveButton()->isEnabled(); }
    bool ResetOn() const { return m_Panel->ResetButton()->isEnabled(); }
    // A stored rule of the race filled from Quali.
    void StoreRule(int startMin, int startMax, int resultMin) {
        m_Db.Exec(QString("INSERT INTO generatestartpos (activity,activitysource,startposmin,startposmax,"
                          "startposbetween,resultmin,resultposbetween,locked,debutantlast) VALUES "
                          "(%1,%2,%3,%4,0,%5,0,0,0)")
                      .arg(m_Race)
                      .arg(m_Quali)
                      .arg(startMin)
                      .arg(startMax)
                      .arg(resultMin));
        m_Main.GetAllActivity(0, nullptr);
    }
    // Adds updates and inserts, so 0 means that neither kind was sent for the table.
    int Updates(const QString& table) const {
        return m_Conn->Count("UPDATE DBA." + table) + m_Conn->Count("INSERT INTO DBA." + table);
    }

    TestDatabase m_Db;
    TempDir m_Dir;
    // Takes its path from m_Dir, which must therefore be declared before it.
    IniFile m_Ini{m_Dir.File("QUORLAP.INI")};
    RecordingDB* m_Conn;
    PropsMainWindow m_Main;
    // Declared after the main window and the connection it uses, so it is also destroyed before
    // them.
    std::unique_ptr<ActivityDlg> m_Panel;
    int m_Race = 0, m_Heat = 0, m_Quali = 0;
};

TEST_F(PropsActivityTest, PointsTabOnlyForTopLevelAndAHeatShowsTheFirstPanel) {
    m_Panel->LoadFromActivity(m_Race);
    ASSERT_EQ(m_Panel->TabBar()->count(), 4);
    // The points tab is opened first, so that loading the heat has to remove the very tab that is
    // showing and fall back to the first panel.
    m_Panel->TabBar()->setCurrentIndex(3);
    EXPECT_FALSE(m_Panel->Panel(468)->isHidden());
    m_Panel->LoadFromActivity(m_Heat);
    EXPECT_EQ(m_Panel->TabBar()->count(), 3);
    EXPECT_FALSE(m_Panel->Panel(452)->isHidden());
    EXPECT_TRUE(m_Panel->Panel(468)->isHidden());
    m_Panel->LoadFromActivity(m_Race);
    EXPECT_EQ(m_Panel->TabBar()->count(), 4);
    EXPECT_EQ(m_Panel->TabBar()->tabText(3), CMiString::GetLangString(ActivityDlg::kTabTexts[3]));
}

// The date picker's label once read "Time of day" and the time picker's "Date".
TEST_F(PropsActivityTest, DateAndTimePickersCarryTheirOwnLabels) {
    m_Panel->LoadFromActivity(m_Race);
    ASSERT_NE(C<QLabel>(1109), nullptr);
    ASSERT_NE(C<QLabel>(1106), nullptr);
    EXPECT_EQ(C<QLabel>(1109)->text(), "Date");
    EXPECT_EQ(C<QLabel>(1106)->text(), "Time of day");
}

// Runs four statuses, two kinds of rights and two values of setting 20, which makes 16 loads of
// the same heat. The table holds what depends on the status alone; the finish rule depends on all
// three and is worked out inside the loop.
TEST_F(PropsActivityTest, ControlsFollowStatusRightsAndSettingTwenty) {
    struct Row {
        const char* status;
        bool timePicker, stop, size, edit;
    };
    const Row rows[] = {{"Prepared", true, false, true, true},
                        {"Running", false, false, false, true},
                        {"Finished", false, true, false, true},
                        {"Locked", false, true, false, false}};
    for (const Row& r : rows)
        for (bool limited : {false, true})
            for (int setting20 : {0, 1}) {
                SCOPED_TRACE(QString("%1 limited %2 setting %3")
                                 .arg(r.status)
                                 .arg(limited)
                                 .arg(setting20)
                                 .toStdString());
                SetValueGeneralSettings(20, setting20, m_Conn);
                Activity* heat = A(m_Heat);
                // Changed on the object alone, with no reload before the panel is filled, since a
                // reload would read the row again.
                heat->SetStatus(r.status);
                heat->SetLimitedRights(limited);
                heat->SetWhoToFinish("Lap");
                heat->SetWhenToFinish("5");
                m_Panel->LoadFromActivity(m_Heat);
                const bool open = std::string(r.status) == "Prepared" || std::string(r.status) == "Running";
                // Limited rights close the finish rule unless setting 20 allows it. A running heat
                // with limited rights is shut at 0 and open at 1; a finished one is shut either
                // way.
                const bool finish = open && !(limited && setting20 == 0);
                EXPECT_EQ(!C<QWidget>(ActivityDlg::Time)->isHidden(), r.timePicker);
                // The start field takes the place of the time picker, so exactly one of the two is
                // showing.
                EXPECT_EQ(!C<QWidget>(ActivityDlg::StartField)->isHidden(), !r.timePicker);
                EXPECT_EQ(!C<QWidget>(ActivityDlg::StopField)->isHidden(), r.stop);
                // Size and grouping can be changed up to the start, whereas the name stays open
                // until the heat is locked.
                EXPECT_EQ(C<QWidget>(ActivityDlg::Participants)->isEnabled(), r.size);
                EXPECT_EQ(C<QWidget>(ActivityDlg::Grouping)->isEnabled(), r.size);
                EXPECT_EQ(C<QWidget>(ActivityDlg::FinishValue)->isEnabled(), finish);
                EXPECT_EQ(C<QWidget>(ActivityDlg::Name)->isEnabled(), r.edit);
                EXPECT_EQ(C<QWidget>(ActivityDlg::NewRule)->isEnabled(), r.edit);
                EXPECT_FALSE(C<QWidget>(ActivityDlg::FinishFrame)->isHidden()) << "a heat has no children";
            }
    // A race with heats shows no finish rule; a locked race keeps its points rule shut.
    A(m_Race)->SetStatus("Locked");
    m_Panel->LoadFromActivity(m_Race);
    EXPECT_TRUE(C<QWidget>(ActivityDlg::FinishFrame)->isHidden());
    for (int id : {ActivityDlg::Sorting, ActivityDlg::Points, ActivityDlg::PriorityPoints})
        EXPECT_FALSE(C<QWidget>(id)->isEnabled()) << id;
}

TEST_F(PropsActivityTest, ButtonsFollowTheChanges) {
    m_Panel->LoadFromActivity(m_Race);
    EXPECT_FALSE(ResetOn());
    auto* participants = C<QLineEdit>(ActivityDlg::Participants);
    participants->clear();
    // Keys are sent because setText bypasses a validator. The x is dropped, which leaves 12.
    QTest::keyClicks(participants, "1x2");
    EXPECT_EQ(participants->text(), "12") << "the size takes digits only";
    // Back at the stored size of 10 there is nothing to reset, so the button depends on a
    // comparison of values and not on whether something was typed.
    participants->setText("10");
    EXPECT_FALSE(ResetOn());
    C<QLineEdit>(ActivityDlg::RandomStartPos)->setText("99");
    C<QLineEdit>(ActivityDlg::RandomResult)->setText("98");
    EXPECT_FALSE(ResetOn()) << "the random fields are never read";
    C<QLineEdit>(ActivityDlg::Name)->setText("Abc");
    // A name that is too short still counts as a change: Reset is offered while Save waits for the
    // fourth character.
    EXPECT_TRUE(ResetOn());
    EXPECT_FALSE(SaveOn()) << "three characters are too short";
    C<QLineEdit>(ActivityDlg::Name)->setText("Abcd");
    EXPECT_TRUE(SaveOn());
    C<QLineEdit>(ActivityDlg::Name)->setText("Race");

    // Two rules of one source that both give start position 1.
    StoreRule(1, 1, 1);
    m_Panel->LoadFromActivity(m_Race);
    EXPECT_FALSE(ResetOn());
    m_Panel->OnNewRule();
    // A reference to the panel's own list. Changes made through it bypass the grid, so the checks
    // below ask Logic directly instead of looking at the buttons.
    auto& rules = m_Panel->Logic().Values().rules;
    ASSERT_EQ(rules.size(), 2u);
    rules[1].activitySource = m_Quali;
    rules[1].startPosMin = 1;
    rules[1].startPosMax = 1;
    rules[1].resultMin = 2;
    m_Panel->Logic().Values().name = "Race"; // the grid edit would recompute the buttons
    // Both rules now fill start position 1 from Quali, which can be undone but not saved. Moving
    // the second rule to position 2 ends the clash.
    EXPECT_TRUE(m_Panel->Logic().CanReset());
    EXPECT_FALSE(m_Panel->Logic().CanSave());
    rules[1].startPosMin = 2;
    rules[1].startPosMax = 2;
    EXPECT_TRUE(m_Panel->Logic().CanSave());

    // A locked race keeps both shut.
    A(m_Race)->SetStatus("Locked");
    m_Panel->LoadFromActivity(m_Race);
    C<QLineEdit>(ActivityDlg::Name)->setText("Renamed");
    EXPECT_FALSE(ResetOn());
    EXPECT_FALSE(SaveOn());
}

TEST_F(PropsActivityTest, SaveWritesTheTypedTextsExactlyInOneUpdate) {
    m_Db.Exec(QString("INSERT INTO activity_rule (activity,points,prioritypoints) VALUES (%1,'7,5','3')")
                  .arg(m_Race));
    // The points rule was inserted after the fixture's reload, so the objects have to be read
    // again to know it.
    m_Main.GetAllActivity(0, nullptr);
    m_Panel->LoadFromActivity(m_Race);
    EXPECT_EQ(C<QLineEdit>(ActivityDlg::Points)->text(), "7,5");
    // Holds a single quote, double quotes, a percent sign and a backslash, which must reach the
    // table unchanged; the slash alone is dropped.
    C<QLineEdit>(ActivityDlg::Name)->setText("O'Brien/ \"Cup\" 50%\\");
    C<QLineEdit>(ActivityDlg::Company)->setText("It's; DROP");
    // Differs from the stored text by one blank, which is enough of a change to be written and is
    // kept as typed.
    C<QLineEdit>(ActivityDlg::Points)->setText("7, 5");
    EXPECT_TRUE(SaveOn());
    // Emptied so that the count below covers this one click.
    m_Conn->statements.clear();
    m_Panel->SaveButton()->click();
    EXPECT_EQ(V("SELECT name FROM activity WHERE autoid=" + QString::number(m_Race)),
              "O'Brien \"Cup\" 50%\\");
    EXPECT_EQ(V("SELECT company FROM activity WHERE autoid=" + QString::number(m_Race)), "It's; DROP");
    EXPECT_EQ(V("SELECT points FROM activity_rule WHERE activity=" + QString::number(m_Race)), "7, 5");
    ASSERT_EQ(m_Conn->Count("UPDATE DBA.ACTIVITY SET EDITED=clock_timestamp()::timestamp,NAME"), 1);
    QString update;
    for (const auto& s : m_Conn->statements)
        if (s.sql.startsWith("UPDATE DBA.ACTIVITY SET EDITED=clock_timestamp()::timestamp,NAME"))
            update = s.sql;
    // A race with heats: no finish rule; prepared on the same day: date and size.
    EXPECT_FALSE(update.contains("WHEN_TO_FINISH"));
    EXPECT_TRUE(update.contains("\"date\""));
    EXPECT_TRUE(update.contains("MAXPARTICIPANT"));
    EXPECT_NE(V("SELECT count(*) FROM refresh WHERE type='U_ACTIVITY'"), "0");
    EXPECT_FALSE(ResetOn()) << "the panel shows what is stored";

    // A running heat: its finish rule, but neither date nor size.
    A(m_Heat)->SetStatus("Running");
    m_Db.Exec("UPDATE activity SET status='Running' WHERE autoid=" + QString::number(m_Heat));
    m_Panel->LoadFromActivity(m_Heat);
    C<QLineEdit>(ActivityDlg::Name)->setText("Heat A");
    m_Conn->statements.clear();
    TestPrompter().Clear();
    m_Panel->SaveButton()->click();
    EXPECT_TRUE(TestPrompter().Texts().isEmpty()) << TestPrompter().Texts().join("|").toStdString();
    ASSERT_EQ(m_Conn->statements.size() > 0, true);
    // The checks inside the loop would pass unnoticed if no statement matched, so this flag proves
    // that at least one did.
    bool seen = false;
    for (const auto& s : m_Conn->statements)
        if (s.sql.startsWith("UPDATE DBA.ACTIVITY SET EDITED=clock_timestamp()::timestamp,NAME")) {
            seen = true;
            EXPECT_TRUE(s.sql.contains("WHEN_TO_FINISH"));
            EXPECT_FALSE(s.sql.contains("\"date\""));
            EXPECT_FALSE(s.sql.contains("MAXPARTICIPANT"));
        }
    EXPECT_TRUE(seen);
    EXPECT_EQ(V("SELECT name FROM activity WHERE autoid=" + QString::number(m_Heat)), "Heat A");
}

TEST_F(PropsActivityTest, AnotherDayMovesThePreparedRaceWithItsHeats) {
    // Two days on from the race's own day, whichever day the test ends on.
    const QString day = V("SELECT date::date FROM activity WHERE autoid=" + QString::number(m_Race));
    m_Panel->LoadFromActivity(m_Race);
    auto* date = qobject_cast<QDateEdit*>(m_Panel->Control(ActivityDlg::Date));
    ASSERT_TRUE(date->isEnabled());
    // Moves the date relative to what the panel shows, so the test needs no fixed calendar day.
    date->setDate(date->date().addDays(2));
    ASSERT_TRUE(SaveOn());
    m_Panel->SaveButton()->click();
    // In PostgreSQL one date minus another is a whole number of days. The race alone was edited,
    // yet its heat must show the same difference of 2.
    for (int id : {m_Race, m_Heat})
        EXPECT_EQ(
            V("SELECT date::date - DATE '" + day + "' FROM activity WHERE autoid=" + QString::number(id)),
            "2");
}

TEST_F(PropsActivityTest, PointsRuleIsInsertedWithDrawsThenUpdatedWithoutThem) {
    m_Panel->LoadFromActivity(m_Race);
    C<QLineEdit>(ActivityDlg::Points)->setText("10,8");
    C<QComboBox>(ActivityDlg::Sorting)->setCurrentIndex(1);
    // The race has no points rule yet, so this save inserts one.
    m_Panel->SaveButton()->click();
    const QString where = " FROM activity_rule WHERE activity=" + QString::number(m_Race);
    // Joining with || gives null as soon as one part is null, so the comparison also shows that
    // all three columns were filled.
    EXPECT_EQ(V("SELECT sortingorderpoints||'|'||points||'|'||penaltypoint_disqualify" + where), "1|10,8|0");
    C<QLineEdit>(ActivityDlg::PriorityPoints)->setText("1");
    // The row exists by now, so this save updates it, and both draw columns read 0 afterwards.
    m_Panel->SaveButton()->click();
    EXPECT_EQ(V("SELECT randomstartpos||'|'||randomresult||'|'||prioritypoints" + where), "0|0|1");

    // The draws stay within two 15-bit factors.
    m_Db.Exec("INSERT INTO activity (name) SELECT 'R'||g FROM generate_series(1,200) g");
    // The pattern R% matches R1 to R200 but also the fixture's Race, which is therefore left out
    // by name.
    const QStringList ids = m_Db.Column("SELECT autoid FROM activity WHERE name LIKE 'R%' AND name<>'Race'");
    ASSERT_EQ(ids.size(), 200);
    for (const QString& id : ids)
        ActivityPropSql::WritePointsRule(m_Conn, id.toInt(), 0, "1", "");
    // The upper bound is 32767 * 32767 = 1073676289, the largest product of two 15-bit numbers.
    EXPECT_EQ(V("SELECT count(*) FROM activity_rule WHERE randomstartpos NOT BETWEEN 0 AND 1073676289 OR "
                "randomresult NOT BETWEEN 0 AND 1073676289"),
              "0");
    EXPECT_NE(V("SELECT count(DISTINCT randomstartpos) FROM activity_rule"), "1");
}

TEST_F(PropsActivityTest, RefusedRulesRollTheWholeSaveBack) {
    m_Panel->LoadFromActivity(m_Race);
    m_Panel->OnNewRule();
    auto& rules = m_Panel->Logic().Values().rules;
    // The new rule needs a source before the panel lets it be saved.
    rules[0].activitySource = m_Quali;
    C<QLineEdit>(ActivityDlg::Name)->setText("Renamed");
    ASSERT_TRUE(SaveOn());
    // Another program removes the source meanwhile.
    m_Db.Exec("DELETE FROM participant WHERE activity=" + QString::number(m_Quali));
    // Deleted through m_Db behind the model's back, so the panel still holds a rule that points to
    // Quali and finds out during the save.
    m_Db.Exec("DELETE FROM activity WHERE autoid=" + QString::number(m_Quali));
    TestPrompter().Clear();
    m_Panel->SaveButton()->click();
    // The new name belonged to the same save as the refused rule, so it must not remain in the
    // table either.
    EXPECT_EQ(V("SELECT name FROM activity WHERE autoid=" + QString::number(m_Race)), "Race");
    EXPECT_EQ(TestPrompter().Texts(), QStringList{CMiString::GetLangString(10332)});
    // A transaction left open here would also swallow the second save below.
    EXPECT_FALSE(m_Conn->InTransaction());
    // With the refused rule gone the same panel and connection must be able to save again, which
    // shows that the failure left nothing behind.
    m_Panel->Logic().Values().rules.clear();
    m_Panel->Logic().Values().name = "Renamed";
    EXPECT_TRUE(m_Panel->Logic().Save(TestPrompter()));
    EXPECT_EQ(V("SELECT name FROM activity WHERE autoid=" + QString::number(m_Race)), "Renamed");
}

TEST_F(PropsActivityTest, NewDeleteAndReset) {
    StoreRule(1, 1, 1);
    StoreRule(2, 2, 2);
    m_Panel->LoadFromActivity(m_Race);
    // The heading row counts too, so two rules make three rows.
    EXPECT_EQ(m_Panel->GridCtrl()->GetRowCount(), 3);
    m_Panel->OnNewRule();
    EXPECT_EQ(m_Panel->GridCtrl()->GetRowCount(), 4);
    EXPECT_TRUE(ResetOn());

    // Reset drops the new rule and stamps the rules.
    m_Panel->ResetButton()->click();
    EXPECT_EQ(m_Panel->GridCtrl()->GetRowCount(), 3);
    EXPECT_FALSE(ResetOn());
    EXPECT_NE(V("SELECT count(*) FROM refresh WHERE type='U_GENERATESTARTPOS'"), "0");

    // Deleting while a new rule without source is listed: the refusal shows, the stored rules stay.
    m_Panel->OnNewRule();
    m_Panel->RuleGrid()->UnmarkAllRows();
    // Row 0 is the heading, so row 1 is the first rule. The marks are cleared beforehand so that
    // no other row is deleted along with it.
    m_Panel->RuleGrid()->MarkRow(1, true);
    TestPrompter().Clear();
    m_Panel->OnDeleteRule();
    EXPECT_EQ(TestPrompter().Texts(), QStringList{CMiString::GetLangString(10332)});
    const QString stored = "SELECT count(*) FROM generatestartpos WHERE activity=" + QString::number(m_Race);
    EXPECT_EQ(V(stored), "2");
    // The grid goes from 4 rows to 3 while the table still holds both rules: a refused delete
    // writes nothing, yet it does change what is listed.
    EXPECT_EQ(m_Panel->GridCtrl()->GetRowCount(), 3);

    // Deleting a stored rule writes at once.
    m_Panel->RuleGrid()->UnmarkAllRows();
    m_Panel->RuleGrid()->MarkRow(1, true);
    // No save follows, so the lower count in the table comes from the delete itself, and Reset
    // stays off because list and table agree.
    m_Panel->OnDeleteRule();
    EXPECT_EQ(V(stored), "1");
    EXPECT_EQ(m_Panel->GridCtrl()->GetRowCount(), 2);
    EXPECT_FALSE(ResetOn());
}

TEST_F(PropsActivityTest, ADroppedModelLeavesThePanelEmptyAndWritesNothing) {
    m_Panel->LoadFromActivity(m_Race);
    C<QLineEdit>(ActivityDlg::Name)->setText("Renamed");
    // Takes the activities away while the panel still holds an unsaved name.
    m_Main.DropModel();
    m_Conn->statements.clear();
    m_Panel->ResetButton()->click();
    m_Panel->SaveButton()->click();
    // Clicking a disabled button does nothing, so Save is also called directly to show that it
    // refuses by itself once the activity is gone.
    EXPECT_FALSE(m_Panel->Logic().Save(TestPrompter()));
    EXPECT_EQ(Updates("ACTIVITY"), 0);
    EXPECT_EQ(m_Panel->Logic().ActivityId(), 0);
    EXPECT_EQ(V("SELECT name FROM activity WHERE autoid=" + QString::number(m_Race)), "Race");
}
} // namespace
