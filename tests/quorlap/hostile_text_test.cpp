/*
 * Types difficult texts into each place listed in one table and checks that the text is stored
 * unchanged, or in the form the place gives it, or is refused with nothing written. A Place holds
 * the steps as functions: prepare sets a known start, type enters the text and reads it back from
 * where it is kept, and refuses tells what to expect. Around each step the loop compares checksums
 * of the database tables, so a write to a table the place does not name is caught. The fixture
 * supplies the windows, the answers to their dialogs and the race import.
 */
#include "keldra/db/kalverorecord.h"
#include "keldra/db/sqltext.h"
#include "keldra/util/format.h"
#include "keldra/util/generalsettings.h"
#include "quorlap/dialog/logindlg.h"
#include "quorlap/main/activitydlg.h"
#include "quorlap/main/adddriverdlg.h"
#include "quorlap/views/modalrun.h"
#include "quorlap/views/persondlg.h"
#include "quorlap/views/racetemplatedlg.h"
#include "quorlap/views/registerwindows.h"
#include "quorlap/views/transponderdlg.h"
#include "quorlap/views/userdlg.h"
#include "quorlap/wizard/newracerunner.h"
#include "quorlap/wizard/participantimport.h"
#include "tests/quorlap/formats_harness.h"
#include "tests/quorlap/registers_support.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <functional>
#include <map>
#include <optional>

namespace {

// Names a user may type that have broken programs before.
struct Hostile {
    const char* what;
    QString text;
};

const std::vector<Hostile>& HostileTexts() {
    // Built once and shared by all places. The text of three marks is the only one of three
    // characters or fewer, so it alone shows the length rules of the new country and of the race
    // properties from their other side.
    static const std::vector<Hostile> texts = {
        {"apostrophe", QStringLiteral("O'Brien")},
        {"backslash", QStringLiteral("C:\\Kart\\")},
        {"statement after a semicolon", QStringLiteral("x'; DROP TABLE dba.lap; --")},
        {"LIKE wild cards", QStringLiteral("100% _fast_")},
        {"three marks", QStringLiteral("'\\_")},
        {"500 characters", QStringLiteral("L\u00e5ng ").repeated(100)},
        {"Greek, Cyrillic and CJK", QString::fromUtf8("\u0395\u03bb\u03ad\u03bd\u03b7 "
                                                      "\u0421\u043c\u0438\u0440\u043d\u043e\u0432\u0430 "
                                                      "\u674e\u5c0f\u9f8d")},
    };
    return texts;
}

// Types text as one key press carrying it, as an input method does: the test library's key
// clicks know ASCII only.
void TypeInto(QLineEdit* edit, const QString& text) {
    // Sent and not posted, so the edit has taken the text when this returns, and the event can
    // live on the stack.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QCoreApplication::sendEvent(edit, &press);
}

// Runs the real filter dialog with the first-name value typed in.
class TypingFilter : public PersonFilterAsker {
public:
    std::optional<QString> firstName;
    void EditFilter(QWidget*) override {
        // With no name set the dialog is not opened and the stored filter stays as it is. Places
        // that only need the person window rely on this.
        if (!firstName)
            return;
        PersonFilterDlg dialog;
        dialog.Edit(0)->setText(*firstName);
        // Accepts the dialog directly, so no event loop runs and nothing waits for a user.
        dialog.accept();
    }
};

// The users register asks its three fields here.
class TypingLogin : public LoginAsker {
public:
    QString name;
    bool Ask(QWidget*, int, QString& first, QString& second, QString& third) override {
        first = name;
        // The same fixed text goes into both other fields, so only the name differs between the
        // cases.
        second = third = QStringLiteral("pw");
        return true;
    }
};

// A place where the timing program takes text from a user and writes it.
struct Place {
    const char* name;
    // Tables the place may change; every other table must stay as it was.
    QStringList tables;
    // Puts in what the place edits.
    std::function<void()> prepare;
    // Types the text there and reads back what was stored; nullopt when nothing was.
    std::function<std::optional<QString>(const QString&)> type;
    // Whether the place refuses the text (with a message) rather than storing it.
    std::function<bool(const QString&)> refuses;
    // What is stored of the text; empty: the text itself.
    std::function<QString(QString)> storedAs = {};
    // A refusal that shows as a disabled button rather than a message.
    bool refusedByButton = false;
};

class HostileTextTest : public RegisterTest {
protected:
    void SetUp() override {
        RegisterTest::SetUp();
        // Starts with an empty person filter, so one left by an earlier test cannot hide the rows
        // looked for here.
        for (unsigned id : PersonFilterValues::kSettings)
            SetValueGeneralSettings(id, QString(), nullptr);
        // The asker is a member of the fixture, so the shared pointer gets a deleter that does
        // nothing.
        InstallLoginAsker(std::shared_ptr<LoginAsker>(&m_Login, [](LoginAsker*) {}));
    }
    void TearDown() override {
        // Both hooks go before the base class tears down: one points to a member of this fixture,
        // the other refers to locals of the test.
        InstallLoginAsker(nullptr);
        InstallModalRunner(nullptr);
        RegisterTest::TearDown();
    }
    // Row count and checksum of each table of the schema but those given, in one query.
    std::map<QString, QString> Sums(const QStringList& except) {
        // The table names are read once for each test and kept, since the sums are taken several
        // times for every text.
        if (m_Tables.isEmpty())
            m_Tables = m_Db.Column("SELECT tablename FROM pg_tables WHERE schemaname='dba' ORDER BY 1");
        // Each table gives one row of the form name=count:checksum. Its rows are sorted as text
        // before they are hashed, so a changed storage order alone makes no difference, and an
        // empty table hashes the empty string. The refresh table is left out whatever the caller
        // asks, so changes there go unnoticed.
        QStringList parts;
        for (const QString& table : m_Tables)
            if (!except.contains(table, Qt::CaseInsensitive) && table != "refresh")
                parts
                    << "SELECT " + SqlQuote(table) +
                           "||'='||count(*)||':'||md5(coalesce(string_agg(t::text,'|' ORDER BY t::text),'')) "
                           "FROM dba." +
                           SqlIdentifier(table) + " t";
        std::map<QString, QString> sums;
        // Splits at the first equals sign: the table name before it is the key, the count and
        // checksum after it are the value.
        for (const QString& row : m_Db.Column(parts.join(" UNION ALL ")))
            sums[row.section('=', 0, 0)] = row.section('=', 1);
        return sums;
    }
    // Edits one cell of the row whose key column holds key, saves, and reads the stored value back.
    QString EditCell(TableEditDlg* w, const QString& keyField, const QString& key, const QString& field,
                     const QString& text, const QString& readBack) {
        const int row = RowOf(w, keyField, key);
        // Row 0 holds the headings, so a found row is above zero. EXPECT is used because ASSERT
        // cannot stand in a function that returns a value.
        EXPECT_GT(row, 0) << keyField.toStdString();
        SetCell(w, row, field, text);
        w->OnSave();
        w->DestroyWindow();
        // Read from the database after the window is gone, so the result is what was saved and not
        // what the grid showed.
        return V(readBack);
    }
    // The stored value, or nullopt when it is still the one before.
    static std::optional<QString> Changed(const QString& stored, const QString& before) {
        // Works only while no difficult text equals the value set by prepare, such as Plain, Club
        // or 77; storing an equal text would count as a refusal.
        return stored == before ? std::nullopt : std::optional<QString>(stored);
    }
    // Builds a racing race of one class from a driver file, as the racing wizard does.
    int ImportRace(const QString& raceName, const QByteArray& driverLine) {
        m_Dir.Write("drivers.txt",
                    "Licens\tNr\tFirst\tLast\tClass\tTransp\tCountry\tLClass\tTeam\tX\tClub\tY\n" +
                        driverLine + "\n");
        NewRaceData data(m_Conn, MiCDateTime(LocalAt("2026-06-10 12:00:00")));
        data.raceType = 11;
        data.raceName = raceName;
        const ImportReading reading = ReadDriverFile(m_Dir.File("drivers.txt"), data.participants);
        // A reading error is a failure of the test itself and not a refusal, so it is reported
        // here with its message.
        EXPECT_TRUE(reading.message.isEmpty()) << reading.message.toStdString();
        // Zero means that the check refused the drivers. The callers turn it into nullopt.
        if (!CheckImportedParticipants(m_Conn, data.participants, TestPrompter()))
            return 0;
        FormatsMainWindow window;
        return RunNewRace(m_Conn, data, NewRaceWizard::Racing, TestPrompter(), &window);
    }
    static QByteArray Driver(const QString& first, const QString& last, const QString& cls,
                             const QString& team, const QString& licence) {
        // Twelve fields in the order of the heading line written by ImportRace, with the empty
        // ones kept so that later fields stay in their columns. None of the difficult texts holds
        // a tab or a line end, which would shift them.
        return QStringList{licence, "5", first, last, cls, "0", "SWE", "", team, "", "", ""}
            .join('\t')
            .toUtf8();
    }
    PersonDlg* OpenPersons() {
        auto* w = new PersonDlg(&m_Main, m_Conn);
        // The asker has to be set before the window is created, as the filter may be asked for
        // while it opens.
        w->SetFilterAsker(m_Filter);
        m_Main.AddAndCreatThisDialog(w);
        return w;
    }

    std::shared_ptr<TypingFilter> m_Filter = std::make_shared<TypingFilter>();
    TypingLogin m_Login;
    QStringList m_Tables;
};

TEST_F(HostileTextTest, EachPlaceStoresTheTextAsTypedOrRefusesItAndTouchesNothingElse) {
    m_Db.Exec("GRANT INSERT, UPDATE, DELETE ON racetemplate, template TO \"NORMALUSER\"");
    // The imported drivers carry the country SWE, and the country place edits this row.
    m_Db.Exec("INSERT INTO country (id,name) VALUES ('SWE','Sweden')");
    // The two commonest answers to whether a place refuses a text, and an empty prepare step for
    // places that need no start value.
    const auto never = [](const QString&) { return false; };
    const auto always = [](const QString&) { return true; };
    const auto nothing = [] {};
    // Set by the person place's prepare and read by its type step. Both hold it by reference, so
    // it must live as long as the table of places.
    QString key;
    // A running race with one heat, in the database and in the model, for drivers added by name.
    const int race = RaceRows{m_Db}.Activity("Race", "Running");
    const int heat = RaceRows{m_Db}.Activity("Heat", "Running", race);
    {
        auto r = std::make_unique<Activity>(race, "Race");
        auto h = std::make_unique<Activity>(heat, "Heat");
        for (Activity* a : {r.get(), h.get()}) {
            a->SetStatus("Running");
            a->SetRefreshPPFlag(true);
            a->SetRefreshLapFlag(true);
        }
        h->SetParentId(race);
        // Linked while both pointers are still held here. Moving the unique_ptrs into the main
        // window afterwards does not change the addresses of the objects.
        ASSERT_TRUE(r->WeAddChildHere(h.get()));
        m_Main.AddActivity(std::move(r));
        m_Main.AddActivity(std::move(h));
    }
    // A prepared race of its own, read into the model as the activity manager reads it, for the
    // properties panel.
    const int props = RaceRows{m_Db}.Activity("Props");
    // Has to be in the row before the activity is read from it below.
    m_Db.Exec("UPDATE activity SET when_to_finish='5',who_to_finish='Lap',who_to_calculate_result='Position',"
              "maxparticipant=10 WHERE autoid=" +
              QString::number(props));
    {
        auto a = std::make_unique<Activity>(props, QString());
        a->SetRefreshPPFlag(true);
        a->SetRefreshLapFlag(true);
        CKalveroRecord rs(m_Conn);
        rs.OpenActivity(a.get(), QString());
        m_Main.AddActivity(std::move(a));
    }
    // The steps capture the locals above by reference. Prepare runs again before each text, so an
    // edited row is back at its start value even if the text before was stored.
    const Place places[] = {
        {"person name",
         {"person", "participant"},
         [&] { key = V("INSERT INTO person (name) VALUES ('Plain') RETURNING autoid"); },
         [&](const QString& text) {
             return Changed(EditCell(OpenPersons(), "AUTOID", key, "NAME", text,
                                     "SELECT name FROM person WHERE autoid=" + key),
                            "Plain");
         },
         never},
        {"driver added to a running heat",
         {"person", "participant"},
         nothing,
         [&](const QString& text) -> std::optional<QString> {
             AddDriverDlg dialog(&m_Main, heat, m_Conn);
             dialog.NameEdit()->setText(text);
             if (!dialog.OnOK())
                 return std::nullopt;
             // Drivers from earlier texts stay in the heat, so the highest person number is used
             // to find the one just added.
             return V("SELECT name FROM person WHERE autoid=(SELECT max(person) FROM participant WHERE "
                      "activity=" +
                      QString::number(heat) + ")");
         },
         never,
         // The name is written as a name: quotes dropped, each word capitalised.
         [](QString text) {
             // Uses the program's own function for the expected name. The test thus covers the way
             // into the database, not the rules for capitals.
             FixName(text);
             return text;
         }},
        {"club",
         {"club"},
         [&] { m_Db.Exec("DELETE FROM club; INSERT INTO club (name) VALUES ('Club')"); },
         [&](const QString& text) {
             // Prepare leaves a single club, so the read needs no condition. It could not search
             // for the old name, which the edit replaces.
             return Changed(EditCell(Open<ClubDlg>(), "NAME", "Club", "NAME", text, "SELECT name FROM club"),
                            "Club");
         },
         never},
        {"licence class",
         {"licens"},
         [&] { m_Db.Exec("DELETE FROM licens; INSERT INTO licens (name) VALUES ('Class')"); },
         [&](const QString& text) {
             return Changed(
                 EditCell(Open<RacingLicensDlg>(), "NAME", "Class", "NAME", text, "SELECT name FROM licens"),
                 "Class");
         },
         never},
        {"country name",
         {"country"},
         [&] { m_Db.Exec("UPDATE country SET name='Sweden' WHERE id='SWE'"); },
         [&](const QString& text) {
             // Only the name is edited, so the row can be found by its id before and after.
             return Changed(EditCell(Open<CountryDlg>(), "ID", "SWE", "NAME", text,
                                     "SELECT name FROM country WHERE id='SWE'"),
                            "Sweden");
         },
         never},
        {"new country",
         {"country"},
         nothing,
         [&](const QString& text) -> std::optional<QString> {
             m_Asker.answers = {text};
             auto* w = Open<CountryDlg>();
             w->OnNew();
             w->DestroyWindow();
             // Finds the row by its id and returns its name, so the text must have arrived in
             // both. An empty result means that no row was made.
             const QString stored = V("SELECT name FROM country WHERE id=" + SqlQuote(text));
             return stored.isEmpty() ? std::nullopt : std::optional<QString>(stored);
         },
         [](const QString& text) { return text.size() > 3; }},
        {"car transponder",
         {"car"},
         [&] {
             m_Db.Exec("DELETE FROM car; INSERT INTO car (name,number,transponder) VALUES ('Kart',1,77)");
         },
         [&](const QString& text) {
             // An emptied transponder would read as an empty string, which differs from 77 and so
             // counts as a change. A refusal must therefore leave the old number in place.
             return Changed(EditCell(Open<CarDlg>(), "NAME", "Kart", "TRANSPONDER", text,
                                     "SELECT coalesce(transponder::text,'') FROM car"),
                            "77");
         },
         always},
        {"transponder register",
         {"transponder"},
         [&] {
             m_Db.Exec("DELETE FROM transponder; INSERT INTO transponder (number,transponder,used,marked) "
                       "VALUES (1,55,1,0)");
         },
         [&](const QString& text) {
             return Changed(EditCell(Open<TransponderDlg>(), "NUMBER", "1", "TRANSPONDER", text,
                                     "SELECT transponder FROM transponder"),
                            "55");
         },
         always},
        {"heat template",
         {"template"},
         [&] {
             m_Db.Exec("DELETE FROM template; INSERT INTO template (template,heat,driver,car,type,\"3\") "
                       "VALUES (1,1,1,1,'GP',4)");
         },
         [&](const QString& text) {
             // The column is named by a digit, so it needs its double quotes both as a grid field
             // and in the SQL.
             return Changed(EditCell(Open<TemplateEditDlg>(QString("TYPE='GP'")), "TEMPLATE", "1", "\"3\"",
                                     text, "SELECT \"3\" FROM template"),
                            "4");
         },
         always},
        {"race template",
         {"racetemplate"},
         nothing,
         [&](const QString& text) -> std::optional<QString> {
             // Takes the place of the modal loop: fills in the dialog, clicks Create and returns
             // its result. The cast relies on the New button opening this dialog and no other.
             InstallModalRunner([&](QDialog& d) {
                 auto& dialog = static_cast<NewRaceTemplateDlg&>(d);
                 dialog.KindRadio(NewRaceTemplate::KindHeat)->click();
                 TypeInto(dialog.NameEditBox(), text);
                 dialog.Create()->click();
                 return dialog.result();
             });
             auto* w = new RaceTemplateDlg(&m_Main, m_Conn);
             m_Main.AddAndCreatThisDialog(w);
             // The click returns after the runner has finished, so the new row can be looked up
             // right after it.
             w->GetButton(TableEditDlg::kNewId)->click();
             w->DestroyWindow();
             const QString stored = V("SELECT name FROM racetemplate WHERE name::text=" + SqlQuote(text));
             return stored.isEmpty() ? std::nullopt : std::optional<QString>(stored);
         },
         never},
        {"user",
         {"granteduser"},
         nothing,
         [&](const QString& text) -> std::optional<QString> {
             auto* admin = new RecordingDB;
             // The main window takes over the connection. The plain pointer stays usable because
             // main lives until this step returns.
             FakeMainWindow main{std::unique_ptr<CKalveroDB>(admin)};
             EXPECT_TRUE(admin->Open("ADMIN", "TORVE"));
             m_Login.name = text;
             auto* w = new UserDlg(&main, admin);
             w->SetProfile(&m_Ini);
             main.AddAndCreatThisDialog(w);
             w->GetButton(TableEditDlg::kNewId)->click();
             w->DestroyWindow();
             // Searched in capitals, the form in which a stored name is looked for. No row means
             // the name was refused.
             const QString stored =
                 V("SELECT granteduser FROM granteduser WHERE granteduser::text=" + SqlQuote(text.toUpper()));
             return stored.isEmpty() ? std::nullopt : std::optional<QString>(stored);
         },
         // Log-on names are roles of the server: letters a-z, digits and _ only.
         always},
        {"person filter",
         {},
         [&] { SetValueGeneralSettings(PersonFilterValues::kSettings[0], QString(), nullptr); },
         [&](const QString& text) -> std::optional<QString> {
             const int person =
                 V("INSERT INTO person (name) VALUES (" + SqlQuote(text) + ") RETURNING autoid").toInt();
             // A name the filter finds only if it took the text's marks as wild cards or an escape.
             QString decoy = "Decoy " + text;
             // For 100% _fast_ this gives Decoy 100pct ufastu, which a LIKE search would match if
             // it read the marks as wild cards. The backslash is dropped because such a search
             // would take it as an escape and not as a letter.
             decoy.replace('%', "pct").replace('_', "u").remove('\\');
             // A text without such marks is still contained in its decoy, as with O'Brien, and
             // would rightly be found. The decoy is then left out.
             if (decoy.contains(text))
                 decoy.clear();
             else
                 m_Db.Exec("INSERT INTO person (name) VALUES (" + SqlQuote(decoy) + ")");
             m_Filter->firstName = text;
             PersonDlg* w = OpenPersons();
             // Cleared at once, so the next person window does not ask for a filter.
             m_Filter->firstName.reset();
             QStringList shown;
             for (int r = 1; r < w->GetGridCtrl()->GetRowCount(); ++r)
                 shown << Cell(w, r, "NAME");
             w->DestroyWindow();
             // This place may change no table at all, so both helper rows must go before the loop
             // takes its sums again.
             m_Db.Exec("DELETE FROM person WHERE autoid=" + QString::number(person) +
                       " OR name=" + SqlQuote(decoy));
             const auto stored =
                 Changed(GetValueFromGeneralSettings(PersonFilterValues::kSettings[0], nullptr), QString());
             // When the filter was refused, the list says nothing about the text, so it is checked
             // only for a stored one.
             if (stored) {
                 EXPECT_TRUE(shown.contains(text)) << shown.join(',').toStdString();
                 EXPECT_FALSE(!decoy.isEmpty() && shown.contains(decoy));
             }
             return stored;
         },
         // The profile holds texts of up to 255 characters.
         [](const QString& text) { return text.size() > IniFile::MaxValueLength; }},
        {"race name",
         {"activity", "participant", "person", "generalsetting", "racetemplatevalue", "racetemplate"},
         nothing,
         [&](const QString& text) -> std::optional<QString> {
             const int id = ImportRace(text, Driver("Eva", "Berg", "A", "", "L1"));
             if (id == 0)
                 return std::nullopt;
             // The race name is stored with a space and the class added, here the two characters
             // of " A". They are cut off to get the typed name back.
             return V("SELECT name FROM activity WHERE autoid=" + QString::number(id)).chopped(2);
         },
         never},
        {"race name in its properties",
         {"activity", "activity_rule"},
         nothing,
         [&](const QString& text) -> std::optional<QString> {
             ActivityDlg panel(&m_Main, m_Conn);
             panel.LoadFromActivity(props);
             qobject_cast<QLineEdit*>(panel.Control(ActivityDlg::Name))->setText(text);
             // A disabled Save button is the refusal here, with no message. The last field of this
             // entry tells the loop so.
             if (!panel.SaveButton()->isEnabled())
                 return std::nullopt;
             panel.SaveButton()->click();
             return V("SELECT name FROM activity WHERE autoid=" + QString::number(props));
         },
         // A new name needs more than three characters.
         [](const QString& text) { return text.size() <= 3; },
         {},
         true},
        {"import file",
         {"activity", "participant", "person", "generalsetting", "racetemplatevalue", "racetemplate"},
         nothing,
         [&](const QString& text) -> std::optional<QString> {
             // One text fills the first name, last name, class, team and licence together, so a
             // single import covers all five fields.
             const int id = ImportRace("Cup", Driver(text, text, text, text, text));
             if (id == 0)
                 return std::nullopt;
             const QStringList stored = m_Db.Column(
                 "SELECT pe.name||'|'||pe.lastname||'|'||pe.team||'|'||pe.latestclass||'|'||"
                 "pe.licensnumber||'|'||a.name FROM participant pa JOIN person pe ON "
                 "pe.autoid=pa.person JOIN activity a ON a.autoid=pa.activity WHERE pa.activity=" +
                 QString::number(id));
             // Expects one driver with the text five times, and the race name Cup followed by the
             // class, which is the text again. Anything else is returned as it was read, so the
             // failed comparison shows what was stored.
             return stored.size() == 1 && stored[0] == QStringList(5, text).join('|') + "|Cup " + text
                        ? std::optional<QString>(text)
                        : std::optional<QString>(stored.join(','));
         },
         never},
    };
    for (const Place& place : places) {
        for (const Hostile& hostile : HostileTexts()) {
            SCOPED_TRACE(std::string(place.name) + ", " + hostile.what);
            // Runs before the sums are taken, so its own changes are not blamed on the place.
            place.prepare();
            const auto others = Sums(place.tables);
            // The sums of all tables serve a refusal, which may change nothing. The smaller set
            // serves a stored text, which may change the tables the place names.
            const auto all = Sums({});
            // Drops the messages of the case before, so one found below belongs to this text.
            TestPrompter().Clear();
            const std::optional<QString> stored = place.type(hostile.text);
            if (place.refuses(hostile.text)) {
                EXPECT_EQ(stored, std::nullopt);
                EXPECT_TRUE(place.refusedByButton || !TestPrompter().Texts().isEmpty())
                    << "a refusal says so";
                EXPECT_FALSE(TestPrompter().Texts().join('\n').contains("constraint"))
                    << "in the user's words, not the database's";
                EXPECT_EQ(Sums({}), all);
            } else {
                // An empty storedAs function tests false, and then the text itself is expected.
                EXPECT_EQ(stored, place.storedAs ? place.storedAs(hostile.text) : hostile.text);
                EXPECT_EQ(Sums(place.tables), others);
            }
            // A refusal or an error must also end its transaction, or the next case would run
            // inside it.
            EXPECT_FALSE(m_Conn->InTransaction());
            // Looks for the lap table itself, since one of the texts would drop it if it ever ran
            // as a statement.
            EXPECT_EQ(V("SELECT count(*) FROM pg_tables WHERE schemaname='dba' AND tablename='lap'"), "1");
        }
    }
}

} // namespace
