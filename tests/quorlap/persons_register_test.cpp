/*
 * Checks the register of persons: filtering it by stored settings, narrowing it to the
 * participants of the selected race, and entering marked persons into that race under start
 * numbers asked one by one. Two scripted askers replace the dialogs and are shared with the
 * window, so a test can set their answers before or after opening it. The race and its heat exist
 * in the database and in the model, but its five participants are in the model alone. Participant
 * rows found in the database were therefore inserted by the command under test.
 */
#include "keldra/db/personregister.h"
#include "keldra/db/sqltext.h"
#include "keldra/model/participant.h"
#include "keldra/util/generalsettings.h"
#include "quorlap/views/persondlg.h"
#include "tests/quorlap/tablegrid_support.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <deque>
#include <map>

namespace {
// Answers the start-number questions from a list; nullopt stands for Cancel.
class ScriptedNumbers : public PersonNumberAsker {
public:
    // Used up from the front, one for each question, so the answers must stand in the order in
    // which the persons are asked.
    std::deque<std::optional<QString>> answers;
    QStringList titles, presets;
    std::optional<QString> AskNumber(const QString&, const QString& title, const QString& preset) override {
        titles << title;
        presets << preset;
        // A question beyond the script counts as Cancel; front() on an empty deque would be
        // undefined. Its title and preset are recorded all the same.
        if (answers.empty())
            return std::nullopt;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
};

// Stands in for the filter dialog: writes the given values into the settings.
class ScriptedFilter : public PersonFilterAsker {
public:
    // Keyed by the number of the setting. Settings not named here keep their stored value, so a
    // test must clear them itself.
    std::map<unsigned, QString> values;
    int shown = 0;
    void EditFilter(QWidget*) override {
        ++shown;
        for (const auto& [id, text] : values)
            SetValueGeneralSettings(id, text, nullptr);
    }
};

// The index is the place of a field in the filter, not an offset into the setting numbers: club is
// index 4 but setting 58, the latest number is index 3 but setting 60.
PersonFilterValues Filter(std::initializer_list<std::pair<int, QString>> set) {
    PersonFilterValues f;
    for (const auto& [index, text] : set)
        f.values[index] = text;
    return f;
}

// The clauses come in index order however the filter was filled: 5, 3, 2, 1 gives last name,
// class, number, license. An apostrophe is doubled inside the SQL text, and the number is cast to
// text so that LIKE can find part of it. Each clause begins with a blank, which explains the two
// blanks after AND.
TEST(PersonsFilterWhere, ClausesFollowTheSettingsOrderAndQuoteTheValues) {
    struct Case {
        PersonFilterValues filter;
        QString where;
    } cases[] = {
        {Filter({}), ""},
        {Filter({{0, "an"}, {4, "Kart"}}), " PERSON.NAME LIKE '%an%' AND  PERSON.CLUB IN (SELECT ID FROM "
                                           "DBA.CLUB WHERE CLUB.NAME LIKE '%Kart%')"},
        {Filter({{0, "O'Br"}}), " PERSON.NAME LIKE '%O''Br%'"},
        {Filter({{5, "L1"}, {3, "12"}, {2, "Jr"}, {1, "x"}}),
         " PERSON.LASTNAME LIKE '%x%' AND  PERSON.LATESTCLASS LIKE '%Jr%' AND  CAST(PERSON.LATESTNUMBER AS "
         "VARCHAR) LIKE '%12%' AND  PERSON.LICENSNUMBER LIKE '%L1%'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PersonFilterWhere(c.filter), c.where);
}

// Text after the digits is ignored, and a leading blank or minus sign is accepted. Zero is a real
// result and differs from nullopt, which means that no number stands in front.
TEST(PersonsLeadingNumber, TakesTheDigitsInFront) {
    const std::pair<QString, std::optional<long long>> cases[] = {
        {"12abc", 12}, {" 7", 7}, {"", std::nullopt}, {"abc", std::nullopt}, {"0", 0}, {"-3x", -3}};
    for (const auto& [text, number] : cases)
        EXPECT_EQ(LeadingNumber(text), number) << text.toStdString();
}

// A top-level race with five active participants (persons 1-5, numbers 1-5) in the model,
// and persons in the database.
class PersonsRegisterTest : public TableGridTest {
protected:
    void SetUp() override {
        TableGridTest::SetUp();
        // The settings outlive a single window, so a filter left by one test would hide persons in
        // the next.
        for (unsigned id : PersonFilterValues::kSettings)
            SetValueGeneralSettings(id, QString(), nullptr);
        RaceRows rows{m_Db};
        m_Race = rows.Activity("Race", "Prepared");
        m_Heat = rows.Activity("Heat", "Prepared", m_Race);
        auto race = std::make_unique<Activity>(m_Race, "Race");
        auto heat = std::make_unique<Activity>(m_Heat, "Heat");
        for (Activity* a : {race.get(), heat.get()}) {
            a->SetStatus("Prepared");
            a->SetRefreshPPFlag(true);
            a->SetRefreshLapFlag(true);
        }
        heat->SetParentId(m_Race);
        ASSERT_TRUE(race->WeAddChildHere(heat.get()));
        for (int i = 1; i <= 5; ++i) {
            // The person gets a row in the database, since the register lists persons from there,
            // while the participant below is added to the model only.
            const int person = Person(QString("In%1").arg(i), "", i);
            m_InRace.push_back(person);
            ParticiPant* p = race->GetAddParticiPant(100 + i);
            // The leading :: is needed because the fixture's own Person method hides the type of
            // that name.
            p->GetPerson() = ::Person(person, QString("In%1").arg(i));
            p->GetCar().number = i;
            p->SetActive(true);
        }
        m_Main.AddActivity(std::move(race));
        m_Main.AddActivity(std::move(heat));
        m_Main.selectedId = m_Race;
    }
    // Club and transponder go into the statement unquoted, so the default becomes an SQL NULL and
    // digits become a number. The names are quoted and may hold an apostrophe.
    int Person(const QString& name, const QString& last = "", int latest = 0, const QString& club = "NULL",
               const QString& transponder = "NULL") {
        return V(QString("INSERT INTO person (name,lastname,latestnumber,club,transponder) VALUES "
                         "(%1,%2,%3,%4,%5) RETURNING autoid")
                     .arg(SqlQuote(name), SqlQuote(last))
                     .arg(latest)
                     .arg(club, transponder))
            .toInt();
    }
    // Looks the race up by id, as the pointer used in SetUp has been moved into m_Main.
    Activity* Race() { return m_Main.pFindActivity(m_Race, false); }
    // Both askers are set before the window is created, because the filter is already asked while
    // it opens.
    PersonDlg* Open() {
        auto* w = new PersonDlg(&m_Main, m_Conn);
        w->SetFilterAsker(m_Filter);
        w->SetNumberAsker(m_Numbers);
        m_Main.AddAndCreatThisDialog(w);
        return w;
    }
    // Column 5 holds the name. Sorting makes the comparison independent of the order in the grid.
    static QStringList Names(PersonDlg* w) {
        QStringList names;
        auto* g = w->GetGridCtrl();
        for (int r = g->GetFixedRowCount(); r < g->GetRowCount(); ++r)
            names << g->GetItemText(r, 5);
        names.sort();
        return names;
    }
    static int RowOf(PersonDlg* w, const QString& name) {
        auto* g = w->GetGridCtrl();
        for (int r = g->GetFixedRowCount(); r < g->GetRowCount(); ++r)
            if (g->GetItemText(r, 5) == name)
                return r;
        return -1;
    }
    QString Stamps() const { return V("SELECT count(*) FROM refresh WHERE type='U_PARTICIPANT'"); }
    // One entry reads name:startpos:number:transponder, such as "Bo:7:12:-". Without the inner
    // coalesce a missing transponder would turn the whole entry into NULL and string_agg would
    // drop it; the outer one gives an empty text when there are no rows.
    QString Entered() const {
        return V("SELECT coalesce(string_agg(person.name||':'||p.startpos||':'||p.number||':'||"
                 "coalesce(p.transponder::text,'-'),',' ORDER BY p.startpos),'') FROM participant p "
                 "JOIN person ON person.autoid=p.person WHERE p.activity=" +
                 QString::number(m_Race));
    }

    int m_Race = 0, m_Heat = 0;
    std::vector<int> m_InRace;
    std::shared_ptr<ScriptedFilter> m_Filter = std::make_shared<ScriptedFilter>();
    std::shared_ptr<ScriptedNumbers> m_Numbers = std::make_shared<ScriptedNumbers>();
};

// The cases show how loosely the filter matches: 17 finds Jan with 17 and also O'Brien with 170,
// since the number is searched as text. Filled fields are joined by AND, so Jan must match both
// the name and the club.
TEST_F(PersonsRegisterTest, TheFilterAsksOnOpeningAndFindsPersonsByTheStoredValues) {
    const int club = V("INSERT INTO club (name) VALUES ('Go Kart') RETURNING id").toInt();
    V("INSERT INTO club (name) VALUES ('Other') RETURNING id");
    Person("Jan", "", 17, QString::number(club));
    Person("Anna");
    Person("O'Brien", "O'Neil", 170);
    auto* w = Open();
    EXPECT_EQ(m_Filter->shown, 1);
    // Five persons from SetUp and the three added here.
    EXPECT_EQ(Names(w).size(), 8) << "nothing filled lists every person";

    struct Case {
        std::map<unsigned, QString> values;
        QStringList names;
    } cases[] = {
        {{{55, "an"}, {58, "Kart"}}, {"Jan"}},
        {{{55, "O'Br"}}, {"O'Brien"}},
        {{{60, "17"}}, {"Jan", "O'Brien"}},
        {{{56, "O'N"}}, {"O'Brien"}},
    };
    for (const auto& c : cases) {
        // The scripted filter writes only its own values, so those of the previous case would
        // still narrow the result.
        for (unsigned id : PersonFilterValues::kSettings)
            SetValueGeneralSettings(id, QString(), nullptr);
        m_Filter->values = c.values;
        dynamic_cast<QPushButton*>(w->Control(PersonDlg::kFilterId))->click();
        EXPECT_EQ(Names(w), c.names) << c.names.join(",").toStdString();
    }
    // The setting keeps the text as typed; the apostrophe is doubled only when the SQL is built.
    EXPECT_EQ(GetValueFromGeneralSettings(56, nullptr), "O'N");
}

// The setting is stored before the dialog is built, which loads it into its field. On accept a
// cleared field must overwrite the old "Jr" with an empty text, or a filter could not be removed
// again.
TEST_F(PersonsRegisterTest, TheFilterDialogLoadsAndStoresTheSixSettings) {
    SetValueGeneralSettings(57, "Jr", nullptr);
    PersonFilterDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), CMiString::GetLangString(595));
    EXPECT_EQ(dlg.findChild<QLineEdit*>("1351")->text(), "Jr");
    dlg.findChild<QLineEdit*>("1348")->setText("O'Brien");
    dlg.findChild<QLineEdit*>("1351")->clear();
    dlg.accept();
    EXPECT_EQ(GetValueFromGeneralSettings(55, nullptr), "O'Brien");
    EXPECT_EQ(GetValueFromGeneralSettings(57, nullptr), "");
}

TEST_F(PersonsRegisterTest, SelectionModeShowsTheRacesActivePersons) {
    Person("Outside");
    // Participant 105 is In5. Selection mode leaves out inactive participants as well as persons
    // outside the race, so four names remain.
    Race()->GetParticiPant(105)->SetActive(false);
    auto* w = Open();
    auto* selection = dynamic_cast<QRadioButton*>(w->Control(PersonDlg::kSelectionRadioId));
    EXPECT_EQ(selection->text(), CMiString::GetLangString(596) + "->" + QString::number(m_Race));
    selection->click();
    EXPECT_TRUE(w->IsSelectionMode());
    EXPECT_EQ(Names(w), QStringList({"In1", "In2", "In3", "In4"}));
    EXPECT_FALSE(w->Control(PersonDlg::kFilterId)->isEnabled());

    m_Main.selectedId = m_Heat; // a heat without participants
    w->ForceRefresh();
    // With nobody to list, the id 0 keeps the IN list valid SQL, as an empty pair of brackets
    // would be a syntax error, and it finds no person here.
    EXPECT_EQ(w->GetTableGrid()->SelectSql().contains("AUTOID IN(0)"), true);
    EXPECT_TRUE(Names(w).isEmpty());
    dynamic_cast<QRadioButton*>(w->Control(PersonDlg::kFilterRadioId))->click();
    EXPECT_TRUE(w->Control(PersonDlg::kFilterId)->isEnabled());
    // Back in filter mode the race no longer matters: its five persons and Outside are listed.
    EXPECT_EQ(Names(w).size(), 6);
}

// The first case meets every condition and each of the others breaks exactly one, so a failure
// points to the condition that was missed.
TEST_F(PersonsRegisterTest, ToRaceShowsOnlyForAMarkedRowOfAnOpenTopLevelRaceInFilterMode) {
    const int row = 1;
    struct Case {
        const char* what;
        bool mark;
        int selected;
        QString status;
        bool selectionMode;
        bool shown;
    } cases[] = {
        {"marked, race, filter mode", true, m_Race, "Prepared", false, true},
        {"nothing marked", false, m_Race, "Prepared", false, false},
        {"a heat", true, m_Heat, "Prepared", false, false},
        {"locked", true, m_Race, "Locked", false, false},
        {"selection mode", true, m_Race, "Prepared", true, false},
    };
    for (const auto& c : cases) {
        auto* w = Open();
        m_Main.selectedId = c.selected;
        Race()->SetStatus(c.status);
        if (c.selectionMode)
            dynamic_cast<QRadioButton*>(w->Control(PersonDlg::kSelectionRadioId))->click();
        w->GetTableGrid()->MarkRow(row, c.mark);
        w->EnableButtons();
        // isHidden() asks whether the control itself was hidden, so the result does not depend on
        // the window being on screen.
        EXPECT_EQ(!w->Control(PersonDlg::kToRaceId)->isHidden(), c.shown) << c.what;
        EXPECT_EQ(!w->Control(PersonDlg::kActivityFieldId)->isHidden(), c.shown) << c.what;
        if (c.shown)
            EXPECT_EQ(dynamic_cast<QLineEdit*>(w->Control(PersonDlg::kActivityFieldId))->text(),
                      QString::number(m_Race));
        EXPECT_FALSE(w->GetButton(TableEditDlg::kDeleteId)->isEnabled()) << c.what;
        w->DestroyWindow();
        // The race is shared by all cases, so the locked status must not reach the next one.
        Race()->SetStatus("Prepared");
    }
}

// Six persons are marked but only five are asked, because In1 is turned away before the question.
// Two are entered in the end. In1, Cy and Ed each bring a message, while Di's Cancel passes
// silently.
TEST_F(PersonsRegisterTest, MarkedPersonsEnterTheRaceInOneCommand) {
    const int a = Person("Ann", "Alm", 21, "NULL", "5501");
    const int b = Person("Bo", "Berg", 22);
    const int c = Person("Cy", "Cox", 0);
    const int d = Person("Di", "Dahl", 9);
    const int e = Person("Ed", "Ek", 33);
    auto* w = Open();
    for (int id : {m_InRace[0], a, b, c, d, e})
        for (int r = 1; r < w->GetGridCtrl()->GetRowCount(); ++r)
            if (w->GetGridCtrl()->GetItemText(r, 1).toInt() == id)
                w->GetTableGrid()->MarkRow(r, true);
    // In1 is in the race; Ann keeps 21; Bo gets 12 from "12abc"; Cy takes 3, held in the race;
    // Di cancels; Ed asks 12 again.
    m_Numbers->answers = {QString("21"), QString("12abc"), QString("3"), std::nullopt, QString("12")};
    TestPrompter().Clear();
    w->OnToRace();

    // The five participants of the model hold the first places, so the new ones start at 6.
    // Persons turned away leave no gap.
    EXPECT_EQ(Entered(), "Ann:6:21:5501,Bo:7:12:-");
    EXPECT_EQ(m_Numbers->titles.first(), " Ann Alm");
    EXPECT_EQ(m_Numbers->presets.first(), "21");
    const QStringList texts = TestPrompter().Texts();
    ASSERT_EQ(texts.size(), 3);
    EXPECT_TRUE(texts[0].contains("In1")) << texts[0].toStdString();
    EXPECT_TRUE(texts[1].startsWith(CMiString::GetLangString(653).left(10)));
    EXPECT_TRUE(texts[1].contains("3"));
    // Number 12 was free when the command began; Bo took it moments earlier, so numbers given out
    // within the command count as held too.
    EXPECT_TRUE(texts[2].contains("12"));
    EXPECT_EQ(V("SELECT string_agg(name||':'||latestnumber,',' ORDER BY name) FROM person WHERE autoid IN (" +
                QString("%1,%2").arg(a).arg(b) + ")"),
              "Ann:21,Bo:12");
    // Ann's answer equals her stored 21 and needs no update, whereas Bo changes from 22 to 12.
    EXPECT_EQ(m_Conn->Count("UPDATE DBA.PERSON SET LATESTNUMBER"), 1) << "only the changed number is written";
    EXPECT_EQ(Stamps(), "1");
    EXPECT_EQ(w->GetTableGrid()->CountMarkedRows(), 6) << "the marks stay";
}

// Calls the function under the window directly. The race has five participants, so the three
// persons would get places 6, 7 and 8, and the trigger refuses the third after two inserts have
// passed.
TEST_F(PersonsRegisterTest, AFailingInsertKeepsNothingAndTheConnectionWorks) {
    m_Db.Exec("CREATE FUNCTION refuse_third() RETURNS trigger AS $$ BEGIN "
              "IF NEW.startpos = 8 THEN RAISE EXCEPTION 'third refused'; END IF; RETURN NEW; END $$ "
              "LANGUAGE plpgsql");
    m_Db.Exec("CREATE TRIGGER refuse_third BEFORE INSERT ON participant FOR EACH ROW EXECUTE FUNCTION "
              "refuse_third()");
    std::vector<PersonToAdd> rows;
    for (int i = 0; i < 3; ++i) {
        const QString name = QString("P%1").arg(i);
        rows.push_back({Person(name), "", name, "", "0"});
    }
    m_Numbers->answers = {QString("31"), QString("32"), QString("33")};
    TestPrompter().Clear();
    const auto result = AddPersonsToRace(m_Conn, *Race(), rows, *m_Numbers);
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.inserted, 0);
    EXPECT_EQ(Entered(), "");
    // The answers were 31 to 33, so a latest number above 30 would mean that the update of a
    // person survived the failed insert.
    EXPECT_EQ(V("SELECT count(*) FROM person WHERE latestnumber>30"), "0");
    EXPECT_EQ(Stamps(), "0");
    ASSERT_EQ(TestPrompter().Texts().size(), 1);
    EXPECT_TRUE(TestPrompter().Texts()[0].contains("third refused"));
    EXPECT_FALSE(m_Conn->InTransaction());
    // PostgreSQL rejects further statements in a failed transaction until it is rolled back, so
    // this update gets through only if the rollback has really happened.
    m_Conn->ExecuteSQL("UPDATE DBA.PERSON SET TEAM='ok' WHERE AUTOID=" + QString::number(rows[0].personId));
    EXPECT_EQ(V("SELECT team FROM person WHERE autoid=" + QString::number(rows[0].personId)), "ok");
}

TEST_F(PersonsRegisterTest, TheRegisterOpensByNameOnce) {
    {
        // The name is read from a window that was never created, and the probe is gone before the
        // real one opens.
        PersonDlg probe(nullptr, nullptr);
        EXPECT_EQ(probe.GetWindowName(), "PersonDlg");
    }
    auto* w = Open();
    EXPECT_EQ(w->windowTitle(), CMiString::GetLangString(324));
    // The main window finds an open dialog by this name, so it has to match the one the probe
    // reports.
    EXPECT_TRUE(m_Main.bExistThisDialog("PersonDlg"));
    EXPECT_TRUE(w->GetButton(TableEditDlg::kChangeId)->isHidden());
}
} // namespace
