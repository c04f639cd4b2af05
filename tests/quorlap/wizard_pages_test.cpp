/*
 * Checks the wizard's stage pages, which share one race description: a page reads its stored
 * values when first shown, replaces those it cannot offer, and stores later choices as they are
 * made. Values and drivers must therefore be set before FirstShow. Some tests go on to build the
 * race from the same description, to see in the database what the page's values lead to.
 */
#include "keldra/model/resultmodes.h"
#include "quorlap/wizard/newracedata.h"
#include "quorlap/wizard/newracerunner.h"
#include "quorlap/wizard/stagepages.h"
#include "quorlap/wizard/wizardtext.h"
#include "tests/quorlap/wizard_harness.h"

namespace {
class PagesTest : public WizardTest {
protected:
    // Messages go to the recording prompter, and there is no main window. Callers take a result
    // above zero as success.
    int Build(NewRaceWizard wizard = NewRaceWizard::Rental) {
        return RunNewRace(&conn, *data, wizard, TestPrompter(), nullptr);
    }
    // Keeps the order of the ids passed in, so expected lists follow that order and not the layout
    // of the page.
    static QStringList Visible(const PageLogic& page, std::initializer_list<int> ids) {
        QStringList shown;
        for (int id : ids)
            if (page.C(id).visible)
                shown << QString::number(id);
        return shown;
    }
};
} // namespace

TEST_F(PagesTest, TrainingListsFallbacksAndButtonsByRaceType) {
    struct Case {
        int type;
        int rounds, length;
        QString firstRound;
        int storedRounds, storedLength;
        int buttons;
    };
    // Twelve rounds are past the last entry, 9, and become 0; length 17 is not offered for type 6
    // and becomes 3. Values on the lists, such as 4 and 45, are kept. For type 8 the list starts
    // at 1 and four rounds become one, while 17 stays.
    const Case cases[] = {
        {6, 12, 17, "0", 0, 3, WizButton::Back | WizButton::Next},
        {6, 4, 45, "0", 4, 45, WizButton::Back | WizButton::Next},
        // Named drop-ins run one session of the kind's length, listed or not.
        {8, 4, 17, "1", 1, 17, WizButton::Back | WizButton::Finish},
    };
    for (const Case& c : cases) {
        data->raceType = c.type;
        data->trainingRounds = c.rounds;
        data->trainingLength = c.length;
        TrainingPage page(*data);
        FirstShow(page);
        EXPECT_EQ(page.C(TrainingPage::Rounds).entries.first(), c.firstRound) << c.type;
        EXPECT_EQ(page.C(TrainingPage::Rounds).entries.last(), "9") << c.type;
        EXPECT_EQ(data->trainingRounds, c.storedRounds) << c.type;
        EXPECT_EQ(data->trainingLength, c.storedLength) << c.type;
        EXPECT_EQ(page.Buttons(), c.buttons) << c.type;
        // The length is hidden both when there are no rounds to give a length to and for type 8,
        // where it is already settled.
        EXPECT_EQ(page.C(TrainingPage::Length).visible, c.type != 8 && c.storedRounds > 0) << c.type;
    }
}

TEST_F(PagesTest, TrainingShowsItsControlsByRoundsAndStartOrder) {
    data->raceType = 6;
    TrainingPage page(*data);
    FirstShow(page);
    const std::initializer_list<int> ids = {
        TrainingPage::LengthLabel, TrainingPage::Length,    TrainingPage::Unit,  TrainingPage::ChangeCar,
        TrainingPage::ByNumber,    TrainingPage::RandomCar, TrainingPage::Frame, TrainingPage::AtLine};
    // Without rounds all eight controls are hidden. With two rounds, seven of them show.
    Choose(page, TrainingPage::Rounds, "0");
    EXPECT_EQ(Visible(page, ids), QStringList{});
    Choose(page, TrainingPage::Rounds, "2");
    EXPECT_EQ(data->trainingRounds, 2);
    EXPECT_EQ(Visible(page, ids), (QStringList{"1186", "1188", "1201", "1190", "1181", "1182", "1253"}));
    // A random draw leaves no choice about changing cars.
    Click(page, TrainingPage::Random);
    EXPECT_FALSE(page.C(TrainingPage::ChangeCar).visible);
    // The combo shows a translated text, but a fixed word is stored.
    Choose(page, TrainingPage::Unit, T(146));
    EXPECT_EQ(data->trainingUnit, "Lap");
    // Click sets this one control, so it is the page that has to clear ByNumber.
    Click(page, TrainingPage::RandomCar);
    EXPECT_EQ(data->trainingStartOrder, 1);
    EXPECT_FALSE(page.C(TrainingPage::ByNumber).checked);
}

TEST_F(PagesTest, ANamedDropInKeepsItsKindsLength) {
    AddCars(3);
    NewData();
    // Written after NewData and before the start page is set up, so the length must be read from
    // the setting by that page or later. The 17 in the built activity has passed through the start
    // page, the training page and the build.
    SetValueGeneralSettings(1, "17", &conn);
    StartPage start(*data, false);
    start.Init();
    Click(start, StartPage::Named1);
    data->Rental().emplace_back(nullptr, "Anna", Car(), 0);
    data->selectedCars = data->availableCars;
    TrainingPage training(*data);
    FirstShow(training);
    ASSERT_GT(Build(), 0);
    EXPECT_EQ(Activities("a.isdropin=1"), QStringList{T(299) + " 1|-|1|1|8|17|Time|BestLap|1|0|1"});
}

TEST_F(PagesTest, NumericCombosStoreTheirFallbacks) {
    // Neither value is on its list: 73 becomes 55, and 5 heat rounds become 3, the larger of the
    // two offered.
    data->timedRaceLength = 73;
    data->heatRounds = 5;
    data->raceType = 1;
    LengthPage length(*data);
    FirstShow(length);
    EXPECT_EQ(data->timedRaceLength, 55);
    EXPECT_EQ(length.Buttons(), WizButton::Back | WizButton::Finish);
    HeatPage heat(*data);
    FirstShow(heat);
    EXPECT_EQ(heat.C(HeatPage::Rounds).entries, (QStringList{"2", "3"}));
    EXPECT_EQ(data->heatRounds, 3);
    ControlState& heatLength = heat.C(HeatPage::Length);
    // Positions 24 and 25 both store a length of 25. The length is set back to 1 each time, so the
    // second pass cannot succeed on what the first one stored.
    for (int at : {24, 25}) {
        data->heatLength = 1;
        heatLength.selected = at;
        heat.Changed(HeatPage::Length);
        EXPECT_EQ(data->heatLength, 25) << at;
    }
}

// Race type 1 brings its own points rule, so the controls for choosing points and start positions
// are hidden. Ordering the participants is still open to the user.
TEST_F(PagesTest, RaceTypeOneHeatsDrawTheirPoints) {
    data->raceType = 1;
    HeatPage page(*data);
    FirstShow(page);
    EXPECT_EQ(data->heatPointsRule, "PointRandom");
    for (int id : {1253, 1254, 1255, 1181, 1185, 1220, 1250, 1251, 1182, 1183, 1184, 1187})
        EXPECT_FALSE(page.C(id).visible) << id;
    EXPECT_TRUE(page.C(HeatPage::OrderParticipants).visible);
    Click(page, HeatPage::OrderParticipants);
    EXPECT_TRUE(data->orderParticipants);
}

// The letters after the text name the heats of a round, the number of drivers divided by the seats
// and rounded up: 24 at 8 gives ABC, 20 at 6 gives four letters and 30 at 4 gives eight. Sixteen
// heats, from 64 at 4, show no letters at all.
TEST_F(PagesTest, TheMeetAllRuleIsShownOnlyWhereItCanBeBuilt) {
    struct Case {
        int drivers, perHeat, storedRule;
        int checked;
        int builtRule;
        QString letters;
        bool meetAllPossible;
    };
    // Rules 0, 1 and 2 belong to the radios New, Qualifying and MeetAll. A stored 2 stays for 24
    // drivers at 8 and falls back to 1 for 30 at 4 and 20 at 6, where the radio is disabled as
    // well.
    const Case cases[] = {
        {24, 8, 2, HeatPage::RuleMeetAll, 2, " ABC", true},
        {30, 4, 2, HeatPage::RuleQualifying, 1, " ABCDEFGH", false},
        {20, 6, 2, HeatPage::RuleQualifying, 1, " ABCD", false},
        {24, 8, 0, HeatPage::RuleNew, 0, " ABC", true},
        {64, 4, 1, HeatPage::RuleQualifying, 1, "", false},
        {60, 4, 1, HeatPage::RuleQualifying, 1, " ABCDEFGHIJKLMSO", false},
    };
    for (const Case& c : cases) {
        data->Rental().clear();
        AddDrivers(c.drivers);
        data->raceType = 7;
        data->heatRounds = 3;
        data->participantsPerHeat = c.perHeat;
        data->heatStartPosRule = c.storedRule;
        HeatPage page(*data);
        FirstShow(page);
        const std::string label = std::to_string(c.drivers) + " at " + std::to_string(c.perHeat);
        // Looks at all three radios, so a second one left checked would fail too.
        for (int id : {HeatPage::RuleNew, HeatPage::RuleQualifying, HeatPage::RuleMeetAll})
            EXPECT_EQ(page.C(id).checked, id == c.checked) << label << " " << id;
        EXPECT_EQ(data->heatStartPosRule, c.builtRule) << label;
        EXPECT_EQ(page.C(HeatPage::RuleMeetAll).text, T(818) + c.letters) << label;
        EXPECT_EQ(page.C(HeatPage::RuleLabel).text, T(c.checked == HeatPage::RuleMeetAll ? 466 : 819))
            << label;
        EXPECT_EQ(page.C(HeatPage::RuleMeetAll).enabled, c.meetAllPossible) << label;
    }
}

TEST_F(PagesTest, AStoredMeetAllThatCannotBeBuiltBuildsFromTheQualifying) {
    AddCars(4);
    NewData();
    AddDrivers(30);
    data->raceName = "R";
    data->raceType = 7;
    data->participantsPerHeat = 4;
    data->heatStartPosRule = 2;
    data->heatRounds = 1;
    data->trainingRounds = 0;
    data->selectedCars = data->availableCars;
    // Showing the page is what replaces the stored rule 2, so it has to come before the build.
    HeatPage page(*data);
    FirstShow(page);
    ASSERT_GT(Build(), 0) << TestPrompter().Texts().join("|").toStdString();
    // The fallback is made without a message to the user.
    EXPECT_TRUE(TestPrompter().Texts().isEmpty());
    // One round of 30 drivers at 4 a heat is 7.5 heats, rounded up to 8.
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM activity WHERE name LIKE 'R " + T(147) + " %'"), "8");
}

TEST_F(PagesTest, PointsRadiosAreExclusiveAndBestLapCountsOneLap) {
    AddDrivers(16);
    data->raceType = 7;
    // A count left over from before, which must end as 1.
    data->heatBestLapCount = 3;
    HeatPage page(*data);
    FirstShow(page);
    const std::initializer_list<int> points = {HeatPage::PointStartPos, HeatPage::PointBestTime,
                                               HeatPage::Point, HeatPage::BestLap};
    EXPECT_EQ(page.C(HeatPage::Point).checked, true);
    struct Case {
        int id;
        const char* rule;
    };
    // Point is checked from the start and is not clicked. Each click has to clear the radio chosen
    // before it, since Click touches no other control.
    for (const Case c : {Case{HeatPage::PointStartPos, "PointStartPos"}, Case{HeatPage::BestLap, "BestLap"},
                         Case{HeatPage::PointBestTime, "PointBestTime"}}) {
        Click(page, c.id);
        EXPECT_EQ(data->heatPointsRule, c.rule);
        for (int id : points)
            EXPECT_EQ(page.C(id).checked, id == c.id) << c.rule;
    }
    EXPECT_EQ(data->heatBestLapCount, 1);
}

// With one round there is no moment to change cars, so the control appears at two rounds. Drawing
// the cars at random hides it again.
TEST_F(PagesTest, QualifyingOffersNoLapCountAndChangesCarsOnlyBetweenRounds) {
    QualifyPage page(*data);
    data->qualifyingRandom = false;
    data->qualifyingRounds = 1;
    FirstShow(page);
    EXPECT_EQ(page.C(QualifyPage::ResultMode).entries, ResultModes::Texts(false, nullptr));
    EXPECT_FALSE(page.C(QualifyPage::ResultMode).entries.contains(T(360)));
    EXPECT_FALSE(page.C(QualifyPage::ChangeCar).visible);
    Choose(page, QualifyPage::Rounds, "2");
    EXPECT_TRUE(page.C(QualifyPage::ChangeCar).visible);
    Click(page, QualifyPage::Random);
    EXPECT_FALSE(page.C(QualifyPage::ChangeCar).visible);
    EXPECT_EQ(page.Buttons(), WizButton::Back | WizButton::Next);
}

TEST_F(PagesTest, FinalsRowsFollowTheFinalsAndStoreTheirOwnValues) {
    // Ten cars give finals of 2 to 10 seats. Up to half the seats can go to promoted drivers: 0 to
    // 4 at eight seats and 0 to 3 at six.
    AddCars(10);
    NewData();
    AddDrivers(20);
    data->selectedCars = data->availableCars;
    // One seat is kept for a promoted driver in a final that has another below it. Two finals hold
    // 7 + 8 = 15 drivers, too few for 20; three hold 7 + 7 + 8 = 22.
    data->participantsPerFinal = 8;
    data->promotedPerFinal = 1;
    // This unit matches no choice of the combo, which shows its first entry. The stored text is
    // still "Laps" at the end, because that combo is never changed.
    data->finals[2].unit = "Laps";
    FinalsPage page(*data);
    FirstShow(page);
    EXPECT_EQ(page.C(FinalsPage::PerFinal).entries, NumberRange(2, 10));
    EXPECT_EQ(page.C(FinalsPage::Promoted).entries, NumberRange(0, 4));
    EXPECT_EQ(page.C(FinalsPage::kRows[2].unit).selected, 0);
    // Three finals; B of length 0 ends the finals there.
    Choose(page, FinalsPage::kRows[1].length, "0");
    // Four digits for frame, length, unit and result, 1 for visible. A final of length 0 reads
    // "1100": its length stays in view so that it can be raised again.
    const auto shown = [&](int row) {
        const FinalsPage::Row& r = FinalsPage::kRows[row];
        return QString("%1%2%3%4")
            .arg(page.C(r.frame).visible)
            .arg(page.C(r.length).visible)
            .arg(page.C(r.unit).visible)
            .arg(page.C(r.result).visible);
    };
    EXPECT_EQ(shown(0), "1111");
    EXPECT_EQ(shown(1), "1100");
    EXPECT_EQ(shown(2), "0000");
    EXPECT_EQ(shown(3), "0000");
    Choose(page, FinalsPage::kRows[1].length, "10");
    EXPECT_EQ(shown(2), "1111");
    const QStringList modes = ResultModes::Texts(true, nullptr);
    // The last mode in the list is the best lap over five laps.
    page.C(FinalsPage::kRows[2].result).selected = static_cast<int>(modes.size()) - 1;
    page.Changed(FinalsPage::kRows[2].result);
    Choose(page, FinalsPage::kRows[1].unit, T(111));
    EXPECT_EQ(data->finals[2].resultMode, "BestLap");
    EXPECT_EQ(data->finals[2].bestLapCount, 5);
    // Changing row 1 stores its own unit and result, and leaves what row 2 got just before.
    EXPECT_EQ(data->finals[1].resultMode, "NumberOfLaps");
    EXPECT_EQ(data->finals[1].unit, "Time");
    EXPECT_EQ(data->finals[2].unit, "Laps");
    Choose(page, FinalsPage::PerFinal, "6");
    EXPECT_EQ(page.C(FinalsPage::Promoted).entries, NumberRange(0, 3));
}

// Finals start at two seats, so one car leaves the list empty and nothing selected. The stored 8
// must survive that, and all three drivers end up in final A.
TEST_F(PagesTest, FinalsWithOneCarKeepTheStoredSeatsAndFinish) {
    AddCars(1);
    NewData();
    AddDrivers(3);
    data->raceName = "R";
    data->raceType = 6;
    data->trainingRounds = 0;
    data->participantsPerFinal = 8;
    data->selectedCars = data->availableCars;
    FinalsPage page(*data);
    FirstShow(page);
    EXPECT_TRUE(page.C(FinalsPage::PerFinal).entries.isEmpty());
    EXPECT_EQ(page.C(FinalsPage::PerFinal).selected, -1);
    EXPECT_EQ(data->participantsPerFinal, 8);
    EXPECT_EQ(page.Buttons(), WizButton::Back | WizButton::Finish);
    ASSERT_GT(Build(), 0) << TestPrompter().Texts().join("|").toStdString();
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM participant p JOIN activity a ON a.autoid=p.activity "
                         "WHERE a.name='R " +
                         T(148) + " A'"),
              "3");
}

TEST_F(PagesTest, TheNamePageSetsNameTextAndTime) {
    struct Case {
        int type;
        int buttons;
    };
    // The name can be edited for every type here except 8.
    for (const Case c : {Case{5, 5}, Case{9, 5}, Case{10, 5}, Case{1, 3}, Case{8, 3}}) {
        data->raceType = c.type;
        NamePage page(*data);
        FirstShow(page);
        EXPECT_EQ(page.Buttons(), c.buttons) << c.type;
        EXPECT_EQ(page.C(NamePage::RaceName).enabled, c.type != 8) << c.type;
    }
    data->raceType = 3;
    data->raceName.clear();
    NamePage empty(*data);
    FirstShow(empty);
    // The page starts at the first text still to fill in: the race name when that is empty,
    // otherwise the second text. The second page is built over the same description and so finds
    // the name typed in the first.
    EXPECT_EQ(empty.FirstControl(), NamePage::RaceName);
    Type(empty, NamePage::RaceName, "Evening");
    Type(empty, NamePage::SecondText, "Firm");
    NamePage named(*data);
    FirstShow(named);
    EXPECT_EQ(named.FirstControl(), NamePage::SecondText);
    EXPECT_EQ(data->raceName, "Evening");
    EXPECT_EQ(data->secondText, "Firm");
    // The day is taken from one control and the time from the other. The midnight of the first,
    // and the year 2000 and the extra 120 of the second, leave no trace in the result.
    named.C(NamePage::Date).value = MiCDateTime(LocalAt("2026-07-01 00:00:00"));
    named.Changed(NamePage::Date);
    named.C(NamePage::Time).value = MiCDateTime(LocalAt("2000-01-01 18:45:30"), 120);
    named.Changed(NamePage::Time);
    EXPECT_EQ(data->raceTime, MiCDateTime(LocalAt("2026-07-01 18:45:30")));
}

TEST_F(PagesTest, ARaceUnderAnActivityTakesItsDate) {
    // The activity is on 20 June at 08:00 and the race on 10 June at 10:00. The race takes the day
    // and keeps its own time, giving 20 June at 10:00.
    Chosen(rows.Activity("Cup"), "Cup", "", 8, "2026-06-20 08:00:00");
    data->raceType = 9;
    data->raceTime = MiCDateTime(LocalAt("2026-06-10 10:00:00"));
    NamePage page(*data);
    FirstShow(page);
    EXPECT_FALSE(page.C(NamePage::Date).enabled);
    EXPECT_EQ(data->raceTime, MiCDateTime(LocalAt("2026-06-20 10:00:00")));
}
