/*
 * Checks the exchange of one car for another, both through ChangeCar and through the dialog built
 * on it. The fixture fills the database with two heats, five cars, and laps whose transponders
 * match their cars. A test then sets general setting 10, loads the two car lists, selects one row
 * in each and calls Ok with a prompter that records questions and plays queued answers. Results
 * are read back with plain SQL from participant, lap and car. Setting 10 has to be written before
 * the lists are loaded, because it decides which cars can be replaced.
 */
#include "keldra/db/kalverorecord.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/textexception.h"
#include "quorlap/main/changecar.h"
#include "quorlap/main/changecardlg.h"
#include "tests/quorlap/tablegrid_support.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {
// Cars 11 (transponder 1100) and 22 (2200) seated in a yellow heat, car 33 seated in a
// finished heat only, car 44 free, and car 55 out of use; all on relative day 77.
class PropsChangeCarTest : public TableGridTest {
protected:
    void SetUp() override {
        TableGridTest::SetUp();
        RaceRows rows{m_Db};
        m_Yellow = rows.Activity("Heat 1", "Yellow");
        m_Finished = rows.Activity("Heat 0", "Finished");
        rows.Set(m_Yellow, "relday=77");
        rows.Set(m_Finished, "relday=77");
        for (int n : {11, 22, 33, 44, 55})
            m_Car[n] = V(QString("INSERT INTO car (name,number,transponder,used) VALUES ('Car %1',%1,%2,%3) "
                                 "RETURNING autoid")
                             .arg(n)
                             .arg(n * 100)
                             .arg(n == 55 ? 0 : 1))
                           .toInt();
        // Car 11 sits in both heats, so an exchange that ignored the heat's status would also
        // change m_F11. Laps 1 and 3 carry the same transponder 1100 for the same reason: an
        // update that went by transponder alone would rewrite the lap of the finished heat.
        m_P11 = Seat(m_Yellow, 11);
        m_P22 = Seat(m_Yellow, 22);
        m_F11 = Seat(m_Finished, 11);
        Seat(m_Finished, 33);
        Lap(1, m_P11, 1100);
        Lap(2, m_P22, 2200);
        Lap(3, m_F11, 1100);
    }
    // Takes the car's number, not its autoid, and looks the autoid up in m_Car. The number must be
    // one that SetUp inserted, since operator[] would quietly add 0 for another one. Returns the
    // autoid of the new participant row.
    int Seat(int activity, int car) {
        return V(QString("INSERT INTO participant (activity,car,active) VALUES (%1,%2,1) RETURNING autoid")
                     .arg(activity)
                     .arg(m_Car[car]))
            .toInt();
    }
    void Lap(int id, int participant, int transponder) {
        m_Db.Exec(QString("INSERT INTO lap (autoid,participant,transponder,laptime) VALUES (%1,%2,%3,30000)")
                      .arg(id)
                      .arg(participant)
                      .arg(transponder));
    }
    // Returns the car's autoid as text, so callers compare it with QString::number(m_Car[n]) and
    // not with the car number.
    QString CarOf(int participant) const {
        return V("SELECT car FROM participant WHERE autoid=" + QString::number(participant));
    }
    QString TransponderOfLap(int id) const {
        return V("SELECT transponder FROM lap WHERE autoid=" + QString::number(id));
    }
    static std::vector<int> Numbers(const std::vector<Car>& cars) {
        std::vector<int> numbers;
        for (const Car& c : cars)
            numbers.push_back(c.number);
        return numbers;
    }
    // Selections are made by row, while the tests think in car numbers. Gives -1 when the number
    // is not in the list.
    static int IndexOf(const std::vector<Car>& cars, int number) {
        for (size_t i = 0; i < cars.size(); ++i)
            if (cars[i].number == number)
                return static_cast<int>(i);
        return -1;
    }
    // A loaded exchange of car `from` for car `to`.
    std::unique_ptr<ChangeCar> Choose(int from, int to, const QString& days = "77") {
        // Load comes first because the rows passed to both Select calls are positions in the lists
        // it fills. The caller sets setting 10 before this.
        auto logic = std::make_unique<ChangeCar>(m_Conn, days);
        logic->Load();
        logic->SelectToReplace(IndexOf(logic->ToReplace(), from));
        logic->SelectChangeTo(IndexOf(logic->ChangeTo(), to));
        return logic;
    }

    int m_Yellow = 0, m_Finished = 0, m_P11 = 0, m_P22 = 0, m_F11 = 0;
    // Car number to car autoid, filled by SetUp.
    std::map<int, int> m_Car;
};

TEST_F(PropsChangeCarTest, ListsFollowSettingTenAndTheSameCarKeepsOkDisabled) {
    struct Case {
        const char* swapNumbers;
        std::vector<int> toReplace;
    };
    // With "0" the cars to replace are those seated in the yellow heat, 11 and 22. With "1" cars
    // 33 and 44 join them. Car 55 is out of use and appears in neither list, whatever the setting.
    for (const Case& c : {Case{"0", {11, 22}}, Case{"1", {11, 22, 33, 44}}}) {
        SCOPED_TRACE(c.swapNumbers);
        SetValueGeneralSettings(10, QString(c.swapNumbers), m_Conn);
        ChangeCar logic(m_Conn, "77");
        logic.Load();
        EXPECT_EQ(Numbers(logic.ChangeTo()), (std::vector<int>{11, 22, 33, 44}));
        EXPECT_EQ(Numbers(logic.ToReplace()), c.toReplace);
        // Row 0 is car 11 in both lists, so the pair is one car and Ok stays off. Row 1 of the
        // second list is car 22, which makes two different cars. Row 9 lies outside the four
        // entries and must throw.
        logic.SelectToReplace(0);
        logic.SelectChangeTo(0);
        EXPECT_FALSE(logic.CanOk());
        logic.SelectChangeTo(1);
        EXPECT_TRUE(logic.CanOk());
        EXPECT_THROW(logic.SelectChangeTo(9), TextException);
    }
}

TEST_F(PropsChangeCarTest, DialogShowsTheChosenCarsAndEnablesOkOnlyForTwoCars) {
    SetValueGeneralSettings(10, QStringLiteral("1"), m_Conn);
    ChangeCarDlg dialog(&m_Main, m_Conn);
    // The two lists label their rows differently: the left one shows the number, the other the
    // name. The edits further down show the counterpart, name for the replaced car and number for
    // the new one.
    EXPECT_EQ(dialog.List(ChangeCarDlg::ReplaceList)->item(0)->text(), "11");
    EXPECT_EQ(dialog.List(ChangeCarDlg::ChangeToList)->item(0)->text(), "Car 11");
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    // Row 3 is car 44. No row is selected in the replace list here, yet its edit shows Car 11, so
    // the dialog must preselect the first row itself.
    dialog.List(ChangeCarDlg::ChangeToList)->setCurrentRow(3);
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    EXPECT_EQ(dialog.Edit(ChangeCarDlg::ReplaceName)->text(), "Car 11");
    EXPECT_EQ(dialog.Edit(ChangeCarDlg::ChangeToNumber)->text(), "44");
}

TEST_F(PropsChangeCarTest, ExchangeMovesSeatsAndLapsOfRunningHeatsOnly) {
    SetValueGeneralSettings(10, QStringLiteral("0"), m_Conn);
    auto logic = Choose(11, 22);
    TestPrompter().Clear();
    // No answer is queued, so this also relies on the prompter's default answer letting the
    // exchange go on.
    ASSERT_TRUE(logic->Ok(TestPrompter()));
    // Car 22 rides the yellow heat too, so the second question comes.
    ASSERT_EQ(TestPrompter().Texts().size(), 2);
    EXPECT_EQ(TestPrompter().Texts()[0], "Change car 11 for car 22?");
    // The two seats of the yellow heat trade cars and their laps trade transponders: lap 1 goes
    // from 1100 to 2200 and lap 2 the other way. Seat m_F11 and lap 3 belong to the finished heat
    // and keep their values.
    EXPECT_EQ(CarOf(m_P11), QString::number(m_Car[22]));
    EXPECT_EQ(CarOf(m_P22), QString::number(m_Car[11]));
    EXPECT_EQ(CarOf(m_F11), QString::number(m_Car[11]));
    EXPECT_EQ(TransponderOfLap(1), "2200");
    EXPECT_EQ(TransponderOfLap(2), "1100");
    EXPECT_EQ(TransponderOfLap(3), "1100");
    // With setting 10 at 0 the seats move and the cars keep their numbers; with 1 the numbers are
    // swapped, as the last test shows.
    EXPECT_EQ(V("SELECT number FROM car WHERE autoid=" + QString::number(m_Car[11])), "11");
    EXPECT_NE(V("SELECT count(*) FROM refresh WHERE type='U_PARTICIPANT'"), "0");
}

TEST_F(PropsChangeCarTest, NoToEitherQuestionWritesNothing) {
    SetValueGeneralSettings(10, QStringLiteral("0"), m_Conn);
    // The value is the number of yes answers before the no. With 0 the first question is refused
    // and one text is recorded; with 1 the second is refused and two are recorded. The second
    // round starts from the same seats only because the first wrote nothing.
    for (int no : {0, 1}) {
        auto logic = Choose(11, 22);
        TestPrompter().Clear();
        if (no == 1)
            TestPrompter().QueueAnswer(MessageBox::IDYES);
        TestPrompter().QueueAnswer(MessageBox::IDNO);
        EXPECT_FALSE(logic->Ok(TestPrompter()));
        EXPECT_EQ(TestPrompter().Texts().size(), no + 1);
        EXPECT_EQ(CarOf(m_P11), QString::number(m_Car[11]));
    }
}

TEST_F(PropsChangeCarTest, RefusedLapUpdateRollsTheSeatsBack) {
    // The trigger makes the database itself refuse any update of a lap, so the exchange fails
    // partway through its writes.
    m_Db.Exec("CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'no laps'; END $$ "
              "LANGUAGE plpgsql");
    m_Db.Exec("CREATE TRIGGER refuse BEFORE UPDATE ON lap FOR EACH ROW EXECUTE FUNCTION refuse()");
    SetValueGeneralSettings(10, QStringLiteral("1"), m_Conn);
    auto logic = Choose(11, 44);
    TestPrompter().Clear();
    EXPECT_FALSE(logic->Ok(TestPrompter()));
    EXPECT_TRUE(TestPrompter().Texts().last().contains("no laps"));
    EXPECT_EQ(CarOf(m_P11), QString::number(m_Car[11]));
    EXPECT_EQ(V("SELECT number FROM car WHERE autoid=" + QString::number(m_Car[44])), "44");
    // PostgreSQL rejects further statements in a failed transaction until it is rolled back. The
    // plain query therefore proves that the connection is usable again, beyond the flag saying so.
    EXPECT_FALSE(m_Conn->InTransaction());
    CKalveroRecord rs(m_Conn);
    EXPECT_TRUE(rs.Open("SELECT 1 FROM DBA.DUMMY"));
}

TEST_F(PropsChangeCarTest, DayWithoutOpenRacesOnlySwapsNumbers) {
    SetValueGeneralSettings(10, QStringLiteral("1"), m_Conn);
    // Both heats are on day 77, so day 78 has no open activity, while setting 10 still offers the
    // cars for replacement.
    auto logic = Choose(11, 44, "78");
    EXPECT_TRUE(logic->OpenActivities().empty());
    // Drops the statements recorded while loading, so the checks below see those of Ok alone. An
    // empty IN list is a syntax error in PostgreSQL, so the participant update must be left out
    // when there are no activities.
    m_Conn->statements.clear();
    ASSERT_TRUE(logic->Ok(TestPrompter()));
    EXPECT_FALSE(m_Conn->AnyContains("IN()"));
    EXPECT_FALSE(m_Conn->AnyContains("IN ()"));
    EXPECT_EQ(m_Conn->Count("UPDATE DBA.PARTICIPANT"), 0);
    EXPECT_EQ(V("SELECT number FROM car WHERE autoid=" + QString::number(m_Car[11])), "44");
    EXPECT_EQ(V("SELECT number FROM car WHERE autoid=" + QString::number(m_Car[44])), "11");
    EXPECT_EQ(CarOf(m_P11), QString::number(m_Car[11]));
    // Without setting 10 nothing can be replaced on such a day.
    SetValueGeneralSettings(10, QStringLiteral("0"), m_Conn);
    ChangeCar empty(m_Conn, "78");
    empty.Load();
    EXPECT_TRUE(empty.ToReplace().empty());
    EXPECT_FALSE(empty.CanOk());
}
} // namespace
