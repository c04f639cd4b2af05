/*
 * Follows an import of drivers from a tab-separated text file to the finished race. ReadDriverFile
 * turns the bytes into participants grouped by class, CheckImportedParticipants asks about
 * doubtful values, and RunNewRace writes persons, activities and participants. The tests share the
 * wizard's data object: what Read puts into data->participants is what the check and Build then
 * use, so Read has to come first. The last tests drive the same steps through the start, file and
 * event pages, where the buttons show whether the wizard may finish.
 */
#include "keldra/util/cmistring.h"
#include "keldra/util/format.h"
#include "keldra/util/paths.h"
#include "quorlap/service/openfilechooser.h"
#include "quorlap/service/savefilechooser.h"
#include "quorlap/wizard/importpages.h"
#include "quorlap/wizard/newracerunner.h"
#include "quorlap/wizard/participantimport.h"
#include "tests/quorlap/wizard_harness.h"
#include "tests/support/tempdir.h"

namespace {
// The reader takes the first line as a header, so a file with nothing else has no drivers. Its
// twelve columns set the order that Line must follow.
constexpr const char* kHeader = "Licens\tNr\tFirst\tLast\tClass\tTransp\tCountry\tLClass\tTeam\tX\tClub\tY";

// One driver line of twelve fields.
QByteArray Line(const QByteArray& licence, const QByteArray& number, const QByteArray& first,
                const QByteArray& last, const QByteArray& cls, const QByteArray& transponder = "0",
                const QByteArray& country = "SWE", const QByteArray& club = "",
                const QByteArray& licenceClass = "", const QByteArray& team = "") {
    // The parameters are not in column order: club comes before licence class and team so that the
    // commoner values can be given alone. Eleven tabs make twelve fields, and the tenth and
    // twelfth are left blank. The closing tab counts, since without it the line has eleven fields.
    return licence + "\t" + number + "\t" + first + "\t" + last + "\t" + cls + "\t" + transponder + "\t" +
           country + "\t" + licenceClass + "\t" + team + "\t\t" + club + "\t";
}

class PropsImportTest : public WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        // The reading's messages are language texts: each test loads them itself.
        ASSERT_TRUE(CMiString::LoadFromFile(InstallFolder() + "/en.lang"));
        m_Db.Exec("INSERT INTO country (id,name) VALUES ('SWE','Sweden'),('NOR','Norway')");
    }
    // The installed chooser may capture variables of a test by reference, so it must be gone
    // before the next test runs.
    void TearDown() override {
        InstallOpenFileChooser(nullptr);
        WizardTest::TearDown();
    }
    // Each call overwrites drivers.txt and replaces what an earlier reading left in
    // data->participants.
    ImportReading Read(const QByteArray& bytes) {
        m_Dir.Write("drivers.txt", bytes);
        return ReadDriverFile(m_Dir.File("drivers.txt"), data->participants);
    }
    // Names of a class as "first last".
    QStringList Names(const std::string& cls) {
        QStringList names;
        for (const ParticiPant& p : data->participants[cls])
            names << QString::fromStdString(p.GetPerson().name + " " + p.GetPerson().lastName);
        return names;
    }
    // Runs the import as a racing race of type 11 and returns the id of an activity it made, or 0
    // when nothing was written.
    int Build() {
        data->raceType = 11;
        FormatsMainWindow window;
        return RunNewRace(&conn, *data, NewRaceWizard::Racing, TestPrompter(), &window);
    }
    TempDir m_Dir;
};

TEST_F(PropsImportTest, ReadingTable) {
    const QByteArray head = QByteArray(kHeader) + "\r\n";
    struct Case {
        const char* what;
        QByteArray bytes;
        int drivers;
        QString firstName; // of the first driver of class A
    };
    const Case cases[] = {
        {"header only", head, 0, ""},
        {"empty file", "", 0, ""},
        {"CRLF UTF-8", head + Line("L1", "1", "\xC3\x85sa", "B", "A") + "\r\n", 1, "Åsa"},
        {"byte-order mark", "\xEF\xBB\xBF" + head + Line("L1", "1", "\xC3\x85sa", "B", "A") + "\n", 1, "Åsa"},
        {"Windows-1252", head + Line("L1", "1", "\xC5sa", "B", "A") + "\r\n", 1, "Åsa"},
        {"empty lines skipped", head + "\r\n" + Line("L1", "1", "Eva", "B", "A") + "\r\n\r\n", 1, "Eva"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ImportReading r = Read(c.bytes);
        // A file without drivers still counts as opened and gives no message; it is the check
        // afterwards that turns it down.
        EXPECT_TRUE(r.opened);
        EXPECT_TRUE(r.message.isEmpty()) << r.message.toStdString();
        EXPECT_EQ(r.drivers, c.drivers);
        // Class A has a first driver only when something was read, so the index is guarded by the
        // count.
        if (c.drivers > 0)
            EXPECT_EQ(QString::fromStdString(data->participants["A"][0].GetPerson().name), c.firstName);
        else
            EXPECT_FALSE(CheckImportedParticipants(&conn, data->participants, TestPrompter()));
    }
}

TEST_F(PropsImportTest, FieldsAreConvertedAndDriversGroupedByClassInFileOrder) {
    const QByteArray bytes = QByteArray(kHeader) + "\n" +
                             Line("L1", " 5x", "Eva", "One", "B", " 12 34 ", "  ") + "\n" +
                             Line("L2", "6", "Bo", "Two", "A", "7", "NOR", "Kart's", "Senior", "Red") + "\n" +
                             Line("L3", "7", "Al", "Three", "B") + "\n";
    ASSERT_EQ(Read(bytes).drivers, 3);
    // Bo's line stands between two drivers of class B. Grouping must still keep Eva before Al,
    // because the order in a class later gives the start positions.
    EXPECT_EQ(Names("B"), (QStringList{"Eva One", "Al Three"}));
    EXPECT_EQ(Names("A"), (QStringList{"Bo Two"}));
    const ParticiPant& eva = data->participants["B"][0];
    EXPECT_EQ(eva.GetCar().number, 5);
    EXPECT_EQ(eva.GetCar().transponder, 1234u);
    EXPECT_EQ(eva.GetPerson().GetText(Person::Country), "SWE");
    EXPECT_EQ(eva.GetPerson().GetText(kLicenceNumberText), "L1");
    const Person& bo = data->participants["A"][0].GetPerson();
    EXPECT_EQ(bo.GetText(Person::Club), "Kart's");
    EXPECT_EQ(bo.GetText(Person::LicensClass), "Senior");
    EXPECT_EQ(bo.GetText(Person::Team), "Red");
    EXPECT_EQ(bo.GetText(Person::Country), "NOR");
}

TEST_F(PropsImportTest, AShortLineEndsTheReadingAndIsReported) {
    QByteArray shortLine = Line("L2", "2", "Bo", "Two", "A");
    // Removing the closing tab leaves ten tabs and so eleven fields.
    shortLine.chop(1); // eleven fields
    const QByteArray bytes = QByteArray(kHeader) + "\r\n" + Line("L1", "1", "Eva", "One", "A") + "\r\n" +
                             Line("L9", "9", "Cy", "Nine", "A") + "\r\n" + shortLine + "\r\n" +
                             Line("L3", "3", "Al", "Three", "A") + "\r\n";
    const ImportReading r = Read(bytes);
    EXPECT_EQ(r.drivers, 2);
    EXPECT_EQ(r.stopLine, 4);
    EXPECT_EQ(r.stopFields, 11);
    EXPECT_EQ(r.message, "Line 4: 11 fields, 12 expected, the lines after it were not read");
    EXPECT_EQ(Names("A"), (QStringList{"Eva One", "Cy Nine"}));

    // Two drivers are still held from the reading above. A file that cannot be opened must clear
    // them too, or the old drivers would be taken for the new file's.
    const ImportReading missing = ReadDriverFile(m_Dir.File("nothere.txt"), data->participants);
    EXPECT_FALSE(missing.opened);
    EXPECT_TRUE(missing.message.contains(m_Dir.File("nothere.txt")));
    EXPECT_TRUE(data->participants.empty());
}

TEST_F(PropsImportTest, CheckAsksPerClassAndLooksEachRegisterValueUpOnce) {
    m_Db.Exec("INSERT INTO club (name,country) VALUES ('Kart''s','SWE')");
    // Number 7 occurs three times but twice within class A, so Bo alone is reported; Cy has it in
    // class B. Club Nowhere is missing from the register and is used by two drivers, yet it leads
    // to one question.
    const QByteArray bytes = QByteArray(kHeader) + "\n" +
                             Line("L1", "7", "Eva", "One", "A", "1", "SWE", "Kart's") + "\n" +
                             Line("L2", "7", "Bo", "Two", "A", "2", "SWE", "Nowhere") + "\n" +
                             Line("L3", "7", "Cy", "Three", "B", "3", "SWE", "Nowhere") + "\n" +
                             Line("L4", "8", "Di", "Four", "B", "4", "SWE", "Kart's") + "\n";
    ASSERT_EQ(Read(bytes).drivers, 4);
    TestPrompter().Clear();
    conn.statements.clear();
    // Neither question has a queued answer, and the prompter's default lets the check go on to the
    // end.
    EXPECT_TRUE(CheckImportedParticipants(&conn, data->participants, TestPrompter()));
    EXPECT_EQ(TestPrompter().Texts(),
              (QStringList{"StartNummer (7) är inte unik för Bo Two! Vill du fortsätta?",
                           FormatChecked(T(614), {"Nowhere"})}));
    // Four drivers name two different clubs and one country, which gives two lookups and one.
    // Their licence classes are blank, so that register is not queried at all.
    EXPECT_EQ(conn.Count("SELECT 1 FROM DBA.CLUB"), 2);
    EXPECT_EQ(conn.Count("SELECT 1 FROM DBA.COUNTRY"), 1);
    EXPECT_EQ(conn.Count("SELECT 1 FROM DBA.LICENS"), 0);

    TestPrompter().Clear();
    // The no falls on the question about the start number, so the one about the club is never
    // reached.
    TestPrompter().QueueAnswer(MessageBox::IDNO);
    EXPECT_FALSE(CheckImportedParticipants(&conn, data->participants, TestPrompter()));
    EXPECT_EQ(TestPrompter().Texts().size(), 1);
}

TEST_F(PropsImportTest, ImportedRaceWritesPersonsAndOneActivityPerClass) {
    m_Db.Exec("INSERT INTO club (name,country) VALUES ('Kart''s','SWE')");
    m_Db.Exec("INSERT INTO licens (name) VALUES ('Senior')");
    // Has the licence number L1 of the first imported driver, so the import must update this row
    // instead of adding another. The person without a licence number below is there to show that
    // blank numbers do not match.
    const int known = m_Db.Value("INSERT INTO person (name,lastname,licensnumber,country,email) VALUES "
                                 "('Old','Name','L1','SWE','keep@example.org') RETURNING autoid")
                          .toInt();
    m_Db.Exec("INSERT INTO person (name,licensnumber,country) VALUES ('Nobody',NULL,'SWE')");
    const QByteArray bytes = QByteArray(kHeader) + "\n" +
                             Line("L1", "5", "Eva", "New", "A", "4711", "SWE", "Kart's", "Senior", "Red") +
                             "\n" + Line("L2", "6", "O'Neil", "Smith", "A", "4712", "SWE", "Kart's") + "\n" +
                             Line("", "7", "Blank", "One", "B") + "\n" + Line("", "8", "Blank", "Two", "B") +
                             "\n";
    ASSERT_EQ(Read(bytes).drivers, 4);
    data->raceName = "Cup";
    conn.statements.clear();
    const int id = Build();
    ASSERT_GT(id, 0);
    // One activity is made per class, A before B, and the returned id is that of the last one.
    EXPECT_EQ(m_Db.Value("SELECT name FROM activity WHERE autoid=" + QString::number(id)), "Cup B");
    EXPECT_EQ(
        m_Db.Column("SELECT name||'|'||coalesce(parent::text,'-')||'|'||maxparticipant||'|'||when_to_finish||"
                    "'|'||who_to_finish||'|'||who_to_calculate_result||'|'||limited_rights||'|'||flags||'|'||"
                    "staticflags||'|'||bestlap_nrlap||'|'||groupset||'|'||grouping FROM activity ORDER BY "
                    "autoid"),
        (QStringList{"Cup A|-|60|0|Time|Position|1|0|0|1|1|1", "Cup B|-|60|0|Time|Position|1|0|0|1|1|1"}));
    // The matched person gets the file's values and keeps its e-mail.
    EXPECT_EQ(m_Db.Value("SELECT name||' '||lastname||'|'||email||'|'||transponder||'|'||latestclass||'|'||"
                         "latestnumber||'|'||team||'|'||(licens IS NOT NULL)::int||'|'||(club IS NOT "
                         "NULL)::int FROM person "
                         "WHERE autoid=" +
                         QString::number(known)),
              "Eva New|keep@example.org|4711|A|5|Red|1|1");
    // The quotes in O'Neil and Kart's must survive the SQL: the person is stored under the exact
    // name and the club is still found.
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM person WHERE name='O''Neil' AND club IS NOT NULL"), "1");
    // Blank licence numbers never match: two new persons beside the stored one.
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM person WHERE licensnumber IS NULL"), "3");
    EXPECT_EQ(
        m_Db.Column("SELECT a.name||':'||p.number||':'||p.startpos||':'||coalesce(p.transponder,0)||':'||"
                    "p.active FROM participant p JOIN activity a ON a.autoid=p.activity ORDER BY p.autoid"),
        (QStringList{"Cup A:5:1:4711:1", "Cup A:6:2:4712:1", "Cup B:7:1:0:1", "Cup B:8:2:0:1"}));
    // An empty race name names each activity by its class alone.
    EXPECT_EQ(conn.Count("INSERT INTO DBA.PARTICIPANT"), 4);
}

TEST_F(PropsImportTest, ClassAloneNamesTheActivityOfAnUnnamedRace) {
    ASSERT_EQ(Read(QByteArray(kHeader) + "\n" + Line("L1", "5", "Eva", "New", "Junior") + "\n").drivers, 1);
    data->raceName.clear();
    const int id = Build();
    // The class stands alone, without the space that joins it to a race name as in "Cup A".
    EXPECT_EQ(m_Db.Value("SELECT name FROM activity WHERE autoid=" + QString::number(id)), "Junior");
}

TEST_F(PropsImportTest, AmbiguousLicenceOrNoDriversWritesNothing) {
    m_Db.Exec("INSERT INTO person (name,licensnumber,country) VALUES ('X','L1','SWE'),('Y','L1','SWE')");
    // Two stored persons share L1, so Eva cannot be matched to one of them. Ann comes first in the
    // file and has no such problem, which shows that the failure also keeps out drivers handled
    // before it.
    ASSERT_EQ(Read(QByteArray(kHeader) + "\n" + Line("L0", "4", "Ann", "A", "A") + "\n" +
                   Line("L1", "5", "Eva", "New", "A") + "\n")
                  .drivers,
              2);
    TestPrompter().Clear();
    EXPECT_EQ(Build(), 0);
    EXPECT_TRUE(TestPrompter().Texts().join("\n").contains("L1"));
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM person WHERE name='Ann'"), "0");
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM activity"), "0");

    data->participants.clear();
    TestPrompter().Clear();
    conn.statements.clear();
    EXPECT_EQ(Build(), 0);
    // value(0) gives an empty string when no text was recorded, so a missing message fails the
    // comparison instead of reading past the list.
    EXPECT_EQ(TestPrompter().Texts().value(0), "No participants");
    // The counts cover the person lookup as well as the inserts: with no participants the run must
    // stop before any of these statements is sent.
    for (const char* start : {"SELECT COUNT(*),MAX(AUTOID) FROM DBA.PERSON", "INSERT INTO DBA.PERSON",
                              "INSERT INTO DBA.ACTIVITY", "INSERT INTO DBA.PARTICIPANT"})
        EXPECT_EQ(conn.Count(start), 0) << start;
}

TEST_F(PropsImportTest, RacingStartPageChoosesTheImportPages) {
    std::vector<WizPage> pages;
    StartPage start(*data, true);
    // Connected before Init so that page lists announced by the page are caught from the start.
    start.onPages = [&](const std::vector<WizPage>& list) { pages = list; };
    start.Init();
    AddDrivers(2);
    data->raceName = "Old";
    // The event route keeps the two drivers already entered, while the file route below empties
    // them, since its drivers come from the file.
    Click(start, StartPage::DropIn3);
    EXPECT_EQ(data->raceType, 11);
    EXPECT_EQ(pages, (std::vector<WizPage>{WizPage::Name, WizPage::Event}));
    EXPECT_EQ(data->RentalCount(), 2);
    EXPECT_EQ(data->raceName, "");
    Click(start, StartPage::DropIn2);
    EXPECT_EQ(pages, (std::vector<WizPage>{WizPage::Name, WizPage::ImportFile}));
    EXPECT_TRUE(data->participants.empty());
    EXPECT_EQ(start.Buttons(), WizButton::Next);
}

TEST_F(PropsImportTest, FilePageChoosesStoresReadsAndChecks) {
    m_Dir.Write("IMPORT_DRIVER.txt", QByteArray(kHeader) + "\n" + Line("L1", "5", "Eva", "New", "A") + "\n");
    std::vector<OpenFileRequest> asked;
    // Stands in for the file dialog: it notes the request and answers with the file written above.
    InstallOpenFileChooser([&](const OpenFileRequest& r, QWidget*) -> std::optional<QString> {
        asked.push_back(r);
        return m_Dir.File("IMPORT_DRIVER.txt");
    });
    SetValueGeneralSettings(53, QString(), &conn);
    ImportFilePage page(*data);
    FirstShow(page);
    // Finish is not offered until a reading has passed the check, so at first the way back is the
    // one button.
    EXPECT_EQ(page.Buttons(), WizButton::Back);
    page.Changed(ImportFilePage::ChooseFile);
    ASSERT_EQ(asked.size(), 1u);
    // The page proposes the standard file name itself, and the path chosen ends up both in setting
    // 53 and in the page's own start file.
    EXPECT_TRUE(asked[0].initialName.endsWith("/IMPORT_DRIVER.txt"));
    EXPECT_EQ(SaveFilterNames(asked[0].filter),
              (QStringList{"Import format(IMPORT_DRIVER.txt)", "Textfilsformat(*.txt)"}));
    EXPECT_EQ(GetValueFromGeneralSettings(53, &conn), m_Dir.File("IMPORT_DRIVER.txt"));
    EXPECT_EQ(page.StartFile(), m_Dir.File("IMPORT_DRIVER.txt"));
    TestPrompter().Clear();
    // Reading and checking happen in one step. The drivers land in the shared data, and Finish
    // appears beside Back.
    page.Changed(ImportFilePage::Read);
    EXPECT_EQ(page.Buttons(), WizButton::Back | WizButton::Finish);
    EXPECT_EQ(Names("A"), QStringList{"Eva New"});
}

TEST_F(PropsImportTest, EventPageShowsTheXmlErrorThenChecks) {
    TempDir install;
    const QByteArray old = qgetenv("KELDRA_DATA_DIR");
    // Points the page at a folder of the test's own, where it looks for export.xml. The variable
    // belongs to the whole process, so the old value is kept and put back at the end.
    qputenv("KELDRA_DATA_DIR", install.Path().toLocal8Bit());
    EventPage page(*data);
    FirstShow(page);
    // EventName is not closed, so the XML cannot be parsed. The file is written after the page was
    // first shown, which means that it is read when the button is pressed.
    install.Write("export.xml", "<Events><Event><EventName>Cup</Event></Events>");
    TestPrompter().Clear();
    page.Changed(EventPage::Read);
    ASSERT_FALSE(TestPrompter().Texts().isEmpty());
    EXPECT_TRUE(TestPrompter().Texts()[0].contains("Error", Qt::CaseInsensitive));
    // After the error neither Back nor Finish is offered, but Read stays enabled so that a
    // corrected file can be tried on the same page.
    EXPECT_EQ(page.Buttons(), WizButton::None);
    EXPECT_TRUE(page.C(EventPage::Read).enabled);

    install.Write("export.xml", "<Events><Event><EventName>Cup</EventName><EventDate>2026-06-10</EventDate>"
                                "<Class>A</Class></Event></Events>");
    // The event file holds the event and its class but no driver. The check needs a driver, here
    // with a licence number and a start number, before it lets the wizard finish.
    AddDrivers(1);
    data->Rental()[0].GetPerson().SetText(kLicenceNumberText, "L1");
    data->Rental()[0].GetCar().number = 3;
    TestPrompter().Clear();
    page.Changed(EventPage::Read);
    EXPECT_EQ(page.Buttons(), WizButton::Back | WizButton::Finish);
    qputenv("KELDRA_DATA_DIR", old);
}
} // namespace
