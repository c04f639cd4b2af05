/*
 * Drives the wizard's start page on its own and checks what a choice leaves in the race data.
 * Start builds a page on the fixture's data, catches the page lists it reports and initialises it;
 * a test then clicks buttons and compares data, pages and the captions. Settings and templates go
 * into the database before Start, because the captions are filled by the time it returns. The data
 * outlives a page, so a later click or a second page begins with what the earlier ones left there.
 */
#include "quorlap/wizard/newracedata.h"
#include "quorlap/wizard/startpage.h"
#include "quorlap/wizard/wizardtext.h"
#include "tests/quorlap/wizard_harness.h"

namespace {
using P = WizPage;

class StartTest : public WizardTest {
protected:
    // The callback is set before Init because the rental page already makes a choice while it
    // opens and reports its page list then; set afterwards, that first list would be lost. It
    // captures the fixture, which must therefore outlive the page.
    std::unique_ptr<StartPage> Start(bool racing) {
        auto page = std::make_unique<StartPage>(*data, racing);
        page->onPages = [this](const std::vector<WizPage>& list) { pages = list; };
        page->Init();
        return page;
    }
    // The kind decides which block of buttons the template lands in, so 1, 6 and 7 go with
    // FirstKind1, FirstKind6 and FirstKind7.
    void AddTemplate(const QString& name, int kind) {
        m_Db.Exec("INSERT INTO racetemplate (name,typeof_template) VALUES (" + Quote(name) + "," +
                  QString::number(kind) + ")");
    }
    // Captions of the visible buttons of a kind, from its first id.
    static QStringList Shown(const StartPage& page, int first) {
        QStringList names;
        // The buttons of a kind have consecutive ids. Hidden ones are skipped and id order is
        // kept, so the result also shows the order on the page.
        for (int i = 0; i < StartPage::ButtonsPerKind; ++i)
            if (page.C(first + i).visible)
                names << page.C(first + i).text;
        return names;
    }
    // The list reported last. Nothing clears it between clicks or pages, so a choice that reported
    // nothing would leave the previous list here.
    std::vector<WizPage> pages;
};
} // namespace

TEST_F(StartTest, TheRentalPageOpensOnAnUnnamedDropInOfKindOne) {
    // Settings 1 and 42 are the length and text of the first drop-in button, 2 and 43 those of the
    // second. The 17 therefore turns up in the caption and in both lengths, and "Kids" in the
    // caption and the race name.
    SetValueGeneralSettings(1, "17", &conn);
    SetValueGeneralSettings(42, "Kids", &conn);
    SetValueGeneralSettings(2, "12", &conn);
    SetValueGeneralSettings(43, "Adults", &conn);
    // Two drivers are there before the page opens, so the count of 0 below shows that opening on
    // an unnamed drop-in empties them.
    AddDrivers(2);
    auto page = Start(false);
    EXPECT_TRUE(page->C(StartPage::DropIn1).checked);
    EXPECT_EQ(data->raceType, 5);
    EXPECT_EQ(page->Buttons(), WizButton::Next);
    EXPECT_EQ(pages, std::vector<WizPage>{P::Name});
    EXPECT_EQ(data->raceName, T(299) + " 1 Kids");
    EXPECT_EQ(data->dropInKindText, "Kids");
    EXPECT_EQ(data->templateName, "__Dropin1__");
    EXPECT_EQ(data->dropInLength, 17);
    EXPECT_EQ(data->trainingLength, 17);
    EXPECT_EQ(data->trainingUnit, "Time");
    EXPECT_EQ(data->RentalCount(), 0);
    EXPECT_EQ(page->C(StartPage::DropIn1).text, FormatChecked(T(295), {"17", " ", "Kids"}));
    EXPECT_EQ(page->C(StartPage::Named2).text, FormatChecked(T(361), {"12", " ", "Adults"}));
    EXPECT_EQ(page->C(StartPage::Timed).text, T(108));
    EXPECT_FALSE(page->C(StartPage::HeatUnder).visible);
    EXPECT_EQ(page->C(StartPage::Group7).text, T(292));
    EXPECT_EQ(page->C(StartPage::Group1).text, T(294));
}

TEST_F(StartTest, ADropInIsNamedPastEveryDropInOfTheDayWhateverIsMissing) {
    SetValueGeneralSettings(42, "Kids", &conn);
    // With 1 and 3 taken the next number is 4, neither the free 2 nor the count plus one. The
    // stored names lack "Kids", so the number does not depend on the text after it.
    for (const char* number : {"1", "3"})
        m_Db.Exec(QString("INSERT INTO activity (name,date,flags) VALUES ('%1 %2','%3',0)")
                      .arg(T(299), number, data->raceTime.GetAsDateString() + " 09:00"));
    auto page = Start(false);
    EXPECT_EQ(data->raceName, T(299) + " 4 Kids");
}

TEST_F(StartTest, TheRacingPageOpensWithoutAChoice) {
    auto page = Start(true);
    EXPECT_EQ(data->raceType, 0);
    page->Activate();
    EXPECT_EQ(page->Buttons(), WizButton::None);
    EXPECT_TRUE(pages.empty());
    // The first button of kind 6 is hidden here although the database has such a template:
    // "Tid+Final" is shown on the rental page in the next test.
    for (int id : {1214, 1040, 1211, 1139, 1043, int(StartPage::FirstKind6)})
        EXPECT_FALSE(page->C(id).visible) << id;
    for (int id : {1140, 1047}) {
        EXPECT_TRUE(page->C(id).visible) << id;
        EXPECT_TRUE(page->C(id).enabled) << id;
    }
    EXPECT_EQ(page->C(1140).text, T(613));
    EXPECT_EQ(page->C(1047).text, T(612));
    // The upgrade's templates of the kinds this page acts on.
    EXPECT_EQ(Shown(*page, StartPage::FirstKind1), QStringList{"Lottad"});
    EXPECT_EQ(Shown(*page, StartPage::FirstKind7), QStringList{"Tid+Heat+Final"});
}

TEST_F(StartTest, TwelveTemplatesOfAKindInNameOrder) {
    // Inserted from T12 down to T01, so that name order cannot come from insertion order. The
    // leading zero makes text order equal number order.
    for (int i = 12; i >= 1; --i)
        AddTemplate(QStringLiteral("T%1").arg(i, 2, 10, QChar('0')), 1);
    AddTemplate("Cup & Co", 6);
    AddTemplate("Unused kind", 3);
    auto page = Start(false);
    // "Lottad" is already in the database, which makes thirteen templates of kind 1 for twelve
    // buttons; T12, the last by name, gets none.
    QStringList expected{"Lottad"};
    for (int i = 1; i <= 11; ++i)
        expected << QStringLiteral("T%1").arg(i, 2, 10, QChar('0'));
    EXPECT_EQ(Shown(*page, StartPage::FirstKind1), expected);
    EXPECT_EQ(Shown(*page, StartPage::FirstKind6), (QStringList{"Cup & Co", "Tid+Final"}));
    // This button holds "Cup & Co", and Qt reads a single ampersand in a button caption as the
    // mark of a shortcut key.
    EXPECT_TRUE(page->C(StartPage::FirstKind6).plain);
    EXPECT_EQ(Shown(*page, StartPage::FirstKind7), QStringList{"Tid+Heat+Final"});
}

TEST_F(StartTest, EachChoiceSetsTheTypeThePagesAndTheTemplate) {
    AddTemplate("Sprint", 7);
    // Value 6 of the template is its number of heat rounds, read back as heatRounds after the
    // loop.
    m_Db.Exec("INSERT INTO racetemplatevalue (racetemplate,id,value) SELECT id,6,'2' FROM racetemplate "
              "WHERE name='Sprint'");
    // This activity takes number 1, so the Timed case expects 2 where the other numbered names get
    // 1.
    rows.Activity(T(108) + " 1");
    m_Db.Exec("UPDATE activity SET date='2026-06-10 08:00'");
    SetValueGeneralSettings(19, "25", &conn);
    SetValueGeneralSettings(44, "Long", &conn);
    auto page = Start(false);
    const int sprint = StartPage::FirstKind7; // before "Tid+Heat+Final"
    ASSERT_EQ(page->C(sprint).text, "Sprint");
    struct Case {
        int button;
        int type;
        std::vector<WizPage> pages;
        QString name;
        QString templateName;
    };
    // The cases share one page and one data object, so their order matters. Empty clears the race
    // name but leaves the template name alone, which is why the last row still expects "Tid+Final"
    // from the row before it.
    const Case cases[] = {
        {sprint,
         7,
         {P::Name, P::Participants, P::Cars, P::Training, P::Qualifying, P::Heats, P::Finals},
         "Sprint 1",
         "Sprint"},
        {StartPage::Timed,
         3,
         {P::Name, P::Participants, P::Cars, P::Training, P::Length},
         T(108) + " 2",
         "DEFAULT"},
        {StartPage::Named3,
         8,
         {P::Name, P::Participants, P::Cars, P::Training},
         T(299) + " 1 Long",
         "__Dropin3__"},
        {StartPage::FirstKind1,
         1,
         {P::Name, P::Participants, P::Cars, P::Training, P::Heats, P::Finals},
         "Lottad 1",
         "Lottad"},
        {StartPage::FirstKind6,
         6,
         {P::Name, P::Participants, P::Cars, P::Training, P::Qualifying, P::Finals},
         "Tid+Final 1",
         "Tid+Final"},
        {StartPage::Empty, 10, {P::Name}, "", "Tid+Final"},
    };
    for (const Case& c : cases) {
        Click(*page, c.button);
        EXPECT_EQ(data->raceType, c.type) << c.button;
        EXPECT_EQ(pages, c.pages) << c.button;
        EXPECT_EQ(data->raceName, c.name) << c.button;
        EXPECT_EQ(data->templateName, c.templateName) << c.button;
        EXPECT_EQ(page->Buttons(), WizButton::Next) << c.button;
    }
    Click(*page, sprint);
    EXPECT_EQ(data->heatRounds, 2);
    Click(*page, StartPage::Named3);
    EXPECT_EQ(data->trainingLength, 25);
    EXPECT_EQ(data->dropInLength, 25);

    // A template deleted after the page was filled.
    m_Db.Exec("DELETE FROM racetemplatevalue; DELETE FROM racetemplate WHERE name='Sprint'");
    // The button is still there, but the click finds no template behind it: the name falls back to
    // "DEFAULT", the race name is emptied and Next goes away.
    Click(*page, sprint);
    EXPECT_EQ(data->templateName, "DEFAULT");
    EXPECT_EQ(data->raceName, "");
    EXPECT_EQ(page->Buttons(), WizButton::None);
}

TEST_F(StartTest, OnlyASwitchFromAnUnnamedDropInEmptiesTheDrivers) {
    auto page = Start(false);
    // Added after Start, since opening on the unnamed drop-in would already have emptied them. The
    // first click leaves that drop-in and drops all three; the later switches, from kind 1 to 7 to
    // Timed, keep the new three.
    AddDrivers(3);
    Click(*page, StartPage::FirstKind1);
    EXPECT_EQ(data->RentalCount(), 0);
    AddDrivers(3);
    Click(*page, StartPage::FirstKind7);
    Click(*page, StartPage::Timed);
    EXPECT_EQ(data->RentalCount(), 3);
}

TEST_F(StartTest, AChosenActivityOffersARaceUnderIt) {
    Chosen(rows.Activity("Cup"), "Cup", "Club", 12, "2026-06-11 15:30:00");
    auto page = Start(false);
    EXPECT_TRUE(page->C(StartPage::HeatUnder).visible);
    EXPECT_EQ(page->C(StartPage::HeatUnder).text, T(113) + " heat under Cup");
    Click(*page, StartPage::HeatUnder);
    EXPECT_EQ(data->raceType, 9);
    EXPECT_EQ(pages, std::vector<WizPage>{P::Name});
    EXPECT_EQ(data->raceName, "Cup");
    EXPECT_EQ(data->secondText, "Club");
    EXPECT_EQ(data->participantsPerHeat, 12);
    EXPECT_EQ(data->participantsPerFinal, 12);

    // A second page on the same data while the first still exists; both report into pages.
    auto racing = Start(true);
    Click(*racing, StartPage::FirstKind7);
    EXPECT_EQ(data->raceType, 7);
    EXPECT_EQ(data->raceName, "Cup");
    EXPECT_EQ(data->participantsPerHeat, 12);
    EXPECT_EQ(data->raceTime, MiCDateTime(LocalAt("2026-06-11 15:30:00")));
    // Participants and Cars are left out, unlike the list for kind 7 on the rental page without a
    // chosen activity.
    EXPECT_EQ(pages, (std::vector<WizPage>{P::Name, P::Training, P::Qualifying, P::Heats, P::Finals}));
}
