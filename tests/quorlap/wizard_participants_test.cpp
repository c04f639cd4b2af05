/*
 * Checks the participants page: names typed in, drivers fetched from earlier races and groups in
 * the database, and drivers fetched from the online service, played by a local server. Setting 66
 * chooses between the last two and is read when the page is first shown, so tests of the service
 * set it to 0 before they make the page. Replies are queued ahead of the call that uses them.
 * Drivers are collected in the shared race description, from which one test builds the race.
 */
#include "keldra/publish/kimoregapi.h"
#include "quorlap/wizard/newracedata.h"
#include "quorlap/wizard/newracerunner.h"
#include "quorlap/wizard/participantspage.h"
#include "tests/publish/kimotest.h"
#include "tests/quorlap/wizard_harness.h"

namespace {
// The registration service played by a local server, as the publishing tests play it.
struct ServiceStandIn : KimoTest {
    // The test framework requires a body; an empty one lets the fixture serve as a plain member of
    // another fixture.
    void TestBody() override {}
};

// The reply to a log-on; its session is kept for later calls.
const std::string kLoggedOn = "{\"error\": 0,\"reply\": {\"session\": \"s1\"}}";

class ParticipantsTest : public WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        // Sessions are static and would carry over from one test to the next. Cleared, the first
        // call of a test logs on again, as the queued replies expect.
        Kimo::RegAPI::mConnectionSessions.clear();
        // Starts with the activities of the own database, so a page can open without any reply
        // queued.
        SetValueGeneralSettings(66, "1", &conn);
    }
    void TearDown() override {
        Kimo::RegAPI::mConnectionSessions.clear();
        WizardTest::TearDown();
    }
    std::unique_ptr<ParticipantsPage> Page(int type) {
        data->raceType = type;
        auto page = std::make_unique<ParticipantsPage>(*data);
        // Both callbacks are set before the page is shown, since the first show may already call
        // the service. The reply limit is read whenever a client is made, so a test can change it
        // with the page open.
        page->regApi = [this] {
            auto api = std::make_unique<Kimo::RegAPI>();
            service.PointAt(api->GetApi(), replyLimit);
            return api;
        };
        page->onBusy = [this](bool busy) { busyCalls.push_back(busy); };
        FirstShow(*page);
        return page;
    }
    // Enter answers true even when no driver is added, as for a blank or repeated name.
    static void Add(ParticipantsPage& page, const QString& name) {
        Type(page, ParticipantsPage::Name, name);
        EXPECT_TRUE(page.Enter());
    }
    static QStringList Lines(const ParticipantsPage& page) {
        return page.C(ParticipantsPage::Drivers).entries;
    }
    int Person(const QString& name, const QString& email) {
        return m_Db
            .Value("INSERT INTO person (name,email) VALUES (" + Quote(name) + "," + Quote(email) +
                   ") RETURNING autoid")
            .toInt();
    }
    // The log-on and one reply.
    void ServiceReplies(const std::string& body) {
        service.server.Queue({loopback::HttpReply(kLoggedOn)});
        service.server.Queue({loopback::HttpReply(body)});
    }
    ServiceStandIn service;
    std::chrono::milliseconds replyLimit{kPatienceMs};
    std::vector<bool> busyCalls;
};
} // namespace

// Capitals are set after a hyphen and an apostrophe too. A repeat is found after this correction,
// so "BO" meets the existing "Bo" and gives a message, while a blank name is passed over without
// one.
TEST_F(ParticipantsTest, TypedNamesAreFixedOnceAndGivenBack) {
    auto page = Page(7);
    EXPECT_EQ(page->Caption(), 116);
    EXPECT_FALSE(page->C(ParticipantsPage::New).enabled);
    Type(*page, ParticipantsPage::Name, "anna-lena o'brien");
    EXPECT_TRUE(page->C(ParticipantsPage::New).enabled);
    page->Changed(ParticipantsPage::New);
    Add(*page, "bo");
    EXPECT_EQ(page->C(ParticipantsPage::Name).text, "");
    Add(*page, "   ");
    EXPECT_EQ(Lines(*page), (QStringList{"1\tAnna-Lena O'Brien", "2\tBo"}));
    Add(*page, "BO");
    EXPECT_EQ(TestPrompter().Texts(), QStringList{T(178)});
    EXPECT_EQ(data->RentalCount(), 2);
    EXPECT_TRUE(page->Escape());

    // Delete gives the name back; a position past the list changes nothing.
    page->C(ParticipantsPage::Drivers).selected = 5;
    page->Changed(ParticipantsPage::Delete);
    EXPECT_EQ(data->RentalCount(), 2);
    page->C(ParticipantsPage::Drivers).selected = 0;
    page->Changed(ParticipantsPage::Delete);
    // The remaining driver moves up to number 1, and the deleted name returns to the edit field in
    // its corrected form.
    EXPECT_EQ(Lines(*page), QStringList{"1\tBo"});
    EXPECT_EQ(page->C(ParticipantsPage::Name).text, "Anna-Lena O'Brien");
}

// Goes on to build the race, so the names pass through the SQL that stores persons as well as
// through the correction of capitals.
TEST_F(ParticipantsTest, TypedApostrophesReachThePersonRegisterWhole) {
    AddCars(2);
    NewData();
    auto page = Page(6);
    Add(*page, "o'brien");
    Add(*page, "D'ANGELO");
    data->raceName = "R";
    data->trainingRounds = 0;
    data->qualifyingRounds = 1;
    data->participantsPerFinal = 8;
    data->selectedCars = data->availableCars;
    FormatsMainWindow window;
    ASSERT_GT(RunNewRace(&conn, *data, NewRaceWizard::Rental, TestPrompter(), &window), 0);
    EXPECT_EQ(m_Db.Column("SELECT name FROM person ORDER BY name"), (QStringList{"D'Angelo", "O'Brien"}));
}

TEST_F(ParticipantsTest, ButtonsFollowTheRaceTypeAndTheDrivers) {
    struct Case {
        int type, drivers, buttons;
    };
    const int b = WizButton::Back, n = WizButton::Next, f = WizButton::Finish;
    // Type 1 takes 4 to 60 drivers, checked on both sides of each limit. One driver is too few for
    // type 6, and two are enough for type 7. Type 5 can finish without drivers, and type 2 offers
    // Finish beside Next as soon as it has one.
    const Case cases[] = {{1, 3, b},         {1, 4, b | n}, {1, 60, b | n}, {1, 61, b},
                          {6, 1, b},         {7, 2, b | n}, {3, 0, b},      {3, 1, b | n},
                          {2, 1, b | n | f}, {2, 0, b},     {5, 0, b | f},  {10, 1, b | n}};
    for (const Case& c : cases) {
        data->Rental().clear();
        // The drivers are added before the page is made, so the buttons come from its first show.
        AddDrivers(c.drivers);
        auto page = Page(c.type);
        EXPECT_EQ(page->Buttons(), c.buttons) << c.type << " " << c.drivers;
        EXPECT_EQ(page->C(ParticipantsPage::FreeCars).visible, c.type == 8) << c.type;
    }
}

TEST_F(ParticipantsTest, NamedDropInsTakeFreeCarsInNumberOrder) {
    AddCars(3);
    NewData();
    auto page = Page(8);
    ASSERT_EQ(page->C(ParticipantsPage::FreeCars).entries,
              (QStringList{"", T(304) + " 1 " + T(205) + " Car 1", T(304) + " 2 " + T(205) + " Car 2",
                           T(304) + " 3 " + T(205) + " Car 3"}));
    // Entry 0 is no car, so at first position and car number agree. The positions shift as cars
    // are taken.
    page->C(ParticipantsPage::FreeCars).selected = 3;
    Add(*page, "Bo");
    page->C(ParticipantsPage::FreeCars).selected = 0;
    Add(*page, "Cy");
    page->C(ParticipantsPage::FreeCars).selected = 1;
    Add(*page, "Al");
    // Sorted by car number, with the driver without a car last, whatever order they were typed in.
    // The blank entry and car 2 remain.
    EXPECT_EQ(Lines(*page), (QStringList{"1\tAl\t1\tCar 1", "2\tBo\t3\tCar 3", "3\tCy"}));
    EXPECT_EQ(page->C(ParticipantsPage::FreeCars).entries.size(), 2);
    page->C(ParticipantsPage::FreeCars).selected = 1;
    Add(*page, "Di");
    // Di took the last free car, so no more names can be typed until a deletion gives one back.
    EXPECT_FALSE(page->C(ParticipantsPage::Name).enabled);
    EXPECT_EQ(Lines(*page)[1], "2\tDi\t2\tCar 2");

    // The first line is Al with car 1, and that car becomes free again.
    page->C(ParticipantsPage::Drivers).selected = 0;
    page->Changed(ParticipantsPage::Delete);
    EXPECT_TRUE(page->C(ParticipantsPage::Name).enabled);
    ASSERT_EQ(page->FreeCarList().size(), 1u);
    EXPECT_EQ(page->FreeCarList()[0].number, 1);
    // A car position past the list is no car.
    page->C(ParticipantsPage::FreeCars).selected = 9;
    Add(*page, "Ed");
    EXPECT_EQ(Lines(*page).last(), "4\tEd");
}

TEST_F(ParticipantsTest, DriversOfAnEarlierRaceOrAGroupAreAddedOnce) {
    // Morning is inserted first but runs at 14:00, after Noon at 12:00; the group's edit time of
    // 13:00 puts it between them. The list is thus seen to follow time and not insertion, and the
    // third activity, on another day, is left out.
    const int race = rows.Activity("Morning");
    rows.Set(race, "date='2026-06-10 14:00'");
    const int later = rows.Activity("Noon");
    rows.Set(later, "date='2026-06-10 12:00'");
    rows.Activity("Other day");
    const int anna = Person("Anna", ""), bo = Person("Bo", "");
    for (int person : {bo, anna})
        m_Db.Exec(QString("INSERT INTO participant (activity,person) VALUES (%1,%2),(%3,%2)")
                      .arg(race)
                      .arg(person)
                      .arg(later));
    const int group = m_Db.Value("INSERT INTO grp (name,date,edited) VALUES ('Kids','2026-06-10','2026-06-10 "
                                 "13:00') RETURNING id")
                          .toInt();
    m_Db.Exec(QString("INSERT INTO grp_person (grp,person) VALUES (%1,%2)").arg(group).arg(anna));
    SetValueGeneralSettings(66, "1", &conn);
    // Anna is already a driver, under her person id, before anything is fetched.
    data->Rental().emplace_back(nullptr, "Anna", Car(), anna);
    auto page = Page(7);
    page->C(ParticipantsPage::Day).value = MiCDateTime(LocalAt("2026-06-10 09:00:00"));
    page->Changed(ParticipantsPage::Day);
    EXPECT_TRUE(page->C(ParticipantsPage::Internal).checked);
    EXPECT_EQ(page->C(ParticipantsPage::Activities).entries,
              (QStringList{"12:00:00 (Lokal) Noon", "13:00:00 (Extern) Kids", "14:00:00 (Lokal) Morning"}));
    // Morning is fetched twice. Bo is added by the first round, and the second adds nobody.
    for (int i = 0; i < 2; ++i) {
        page->C(ParticipantsPage::Activities).selected = 2;
        page->Changed(ParticipantsPage::GetDrivers);
    }
    EXPECT_EQ(Lines(*page), (QStringList{"1\tAnna", "2\tBo"}));
    EXPECT_EQ(data->Rental()[1].GetPerson().AutoId, bo);
    // The group holds Anna alone, so the count stays at two.
    page->C(ParticipantsPage::Activities).selected = 1;
    page->Changed(ParticipantsPage::GetDrivers);
    EXPECT_EQ(data->RentalCount(), 2);

    // The choice is stored in setting 66 and the entries of the own database leave the list.
    Click(*page, ParticipantsPage::Online);
    EXPECT_EQ(GetIntValueFromGeneralSettings(66, &conn), 0);
    EXPECT_FALSE(page->C(ParticipantsPage::Internal).checked);
    EXPECT_TRUE(page->C(ParticipantsPage::Activities).entries.isEmpty());
}

TEST_F(ParticipantsTest, OnlineActivitiesAreListedByTime) {
    SetValueGeneralSettings(66, "0", &conn);
    // The id of the second entry is a text, and the entry is dropped. The name of the third is a
    // number, so it is listed without a name. The Swedish letter stays, while the euro sign, which
    // Latin-1 lacks, becomes an underscore.
    ServiceReplies(
        "{\"error\": 0,\"reply\": {\"activitys\": ["
        "{\"id\": 8,\"name\": \"\xC3\x85sa cup \xE2\x82\xAC\",\"updated\": \"2026-06-10 18:30:00\"},"
        "{\"id\": \"9\",\"name\": \"Wrong id\",\"updated\": \"2026-06-10 08:00:00\"},"
        "{\"id\": 7,\"name\": 5,\"updated\": \"2026-06-10 10:15:00\"}]}}");
    auto page = Page(7);
    // The page turns busy once around the log-on and the fetch together.
    EXPECT_EQ(busyCalls, (std::vector<bool>{true, false}));
    EXPECT_EQ(page->C(ParticipantsPage::Activities).entries,
              (QStringList{"10:15:00 (Web) ", QString::fromUtf8("18:30:00 (Web) Åsa cup _")}));
    EXPECT_EQ(page->C(ParticipantsPage::Activities).selected, 0);
    const auto requests = service.server.Requests();
    // The first request is the log-on, the second asks for the activities of the day shown on the
    // page.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(
        requests[1].body.find("date=" + page->C(ParticipantsPage::Day).value.GetAsDateString().toStdString()),
        std::string::npos);
    EXPECT_TRUE(TestPrompter().Texts().isEmpty());
}

TEST_F(ParticipantsTest, OnlinePersonsAreMatchedByEmailInOneTransaction) {
    const int bo = Person("Old Bo", "bo@x.se");
    // A person without an email, who must not be taken for Eve, who comes without one.
    const int keep = Person("Keep", "");
    const int persons = Count("person");
    SetValueGeneralSettings(66, "0", &conn);
    ServiceReplies("{\"error\": 0,\"reply\": {\"activitys\": [{\"id\": 4,\"name\": \"Cup\",\"updated\": "
                   "\"2026-06-10 10:00:00\"}]}}");
    auto page = Page(7);
    // No log-on is queued this time, as the session from the first call is still kept. The last
    // entry, a bare 7, is no person and is skipped.
    service.server.Queue({loopback::HttpReply(
        "{\"error\": 0,\"reply\": {\"persons\": ["
        "{\"alias\": \"Bo\",\"email\": \"bo@x.se\",\"lastname\": \"B\",\"mobile\": "
        "\"070\",\"sendemail_flag\": true},"
        "{\"alias\": \"x'); DROP TABLE person;--\",\"email\": \"drop@x.se\",\"lastname\": \"5\xE2\x82\xAC\"},"
        "{\"alias\": \"\xC3\x85sa\",\"email\": \"new@x.se\",\"lastname\": \"A\",\"sendemail_flag\": 2},"
        "{\"alias\": \"\xC3\x85se\",\"email\": \"new@x.se\",\"lastname\": \"A\",\"sendemail_flag\": 0},"
        "{\"alias\": \"Eve\",\"lastname\": \"E\"},"
        "7]}}")});
    // Marks where the statements of this one fetch begin.
    const int statements = static_cast<int>(conn.statements.size());
    busyCalls.clear();
    page->Changed(ParticipantsPage::GetDrivers);
    EXPECT_EQ(busyCalls, (std::vector<bool>{true, false}));
    EXPECT_TRUE(TestPrompter().Texts().isEmpty()) << TestPrompter().Texts().join("|").toStdString();
    EXPECT_EQ(Lines(*page),
              (QStringList{"1\tBo", "2\tx'); DROP TABLE person;--", QString::fromUtf8("3\tÅsa"), "4\tEve"}));
    EXPECT_EQ(Count("person"), persons + 3);
    EXPECT_EQ(m_Db.Value(QString("SELECT name||'|'||lastname||'|'||tfn||'|'||sendme_email FROM person WHERE "
                                 "autoid=%1")
                             .arg(bo)),
              "Bo|B|070|1");
    EXPECT_EQ(m_Db.Value(QString("SELECT name FROM person WHERE autoid=%1").arg(keep)), "Keep");
    // The alias full of SQL is stored as ordinary text.
    EXPECT_EQ(m_Db.Value("SELECT name||'|'||lastname FROM person WHERE email='drop@x.se'"),
              "x'); DROP TABLE person;--|5_");
    // Of two persons with the same email the later one is what the register keeps, while the list
    // of drivers shows the earlier.
    EXPECT_EQ(m_Db.Value("SELECT count(*)||'|'||min(name)||'|'||min(sendme_email) FROM person WHERE "
                         "email='new@x.se'"),
              QString::fromUtf8("1|Åse|0"));
    EXPECT_EQ(data->Rental()[0].GetPerson().AutoId, bo);
    // Adding the booleans counts the statements that start with each word: one transaction covers
    // all the persons.
    int begins = 0, commits = 0;
    for (int i = statements; i < conn.statements.size(); ++i) {
        begins += conn.statements[i].startsWith("BEGIN");
        commits += conn.statements[i].startsWith("COMMIT");
    }
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(commits, 1);
}

TEST_F(ParticipantsTest, AFailedServiceCallShowsWhyAndKeepsTheList) {
    SetValueGeneralSettings(66, "0", &conn);
    ServiceReplies("{\"error\": 0,\"reply\": {\"activitys\": [{\"id\": 4,\"name\": \"Cup\",\"updated\": "
                   "\"2026-06-10 10:00:00\"}]}}");
    auto page = Page(7);
    ASSERT_EQ(page->C(ParticipantsPage::Activities).entries.size(), 1);
    struct Case {
        const char* what;
        std::vector<loopback::ScriptedReply> replies;
        QString shown;
        std::chrono::milliseconds limit; // a service that never answers is given up soon
    };
    const Case cases[] = {
        {"silent",
         {{"", true}, {"", true}, {"", true}},
         "/kimo/server/regapi/quor/index.php=-20000",
         KimoTest::kShortLimit},
        {"refused",
         {{loopback::HttpReply("{\"error\": 3}")}},
         "/kimo/server/regapi/quor/index.php=3",
         std::chrono::milliseconds(kPatienceMs)},
    };
    for (const Case& c : cases) {
        // The client is made anew for each call and takes this limit, so the silent case does not
        // wait for the usual one.
        replyLimit = c.limit;
        for (const auto& reply : c.replies)
            service.server.Queue(reply);
        TestPrompter().Clear();
        page->Changed(ParticipantsPage::Update);
        EXPECT_EQ(TestPrompter().Texts(), QStringList{c.shown}) << c.what;
        EXPECT_EQ(page->C(ParticipantsPage::Activities).entries.size(), 1) << c.what;
        TestPrompter().Clear();
        // The replies are queued again because the first call has used them up.
        for (const auto& reply : c.replies)
            service.server.Queue(reply);
        page->Changed(ParticipantsPage::GetDrivers);
        EXPECT_EQ(TestPrompter().Texts(), QStringList{c.shown}) << c.what;
        EXPECT_EQ(data->RentalCount(), 0) << c.what;
    }
    // A client without any service host has nothing to tell.
    page->regApi = [] { return std::make_unique<Kimo::RegAPI>(std::vector<std::string>{}); };
    TestPrompter().Clear();
    page->Changed(ParticipantsPage::Update);
    EXPECT_EQ(TestPrompter().Texts(), QStringList{"Connection failed"});
    EXPECT_EQ(page->C(ParticipantsPage::Activities).entries.size(), 1);
}
