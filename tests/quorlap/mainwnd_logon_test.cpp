/*
 * Checks what a log-on does to the main window, with two tables. The first stages one situation on
 * the server per row, gives a scripted answer to the log-on dialog, calls OpenDb once and compares
 * the box, timers, title and wait dialog. The second logs on once per role and compares the
 * enabled menus and items. Each row gets a window of its own, while the installed upgrade and the
 * permission to connect are shared state that must be put back after use.
 */
#include "keldra/db/schemaupgrade.h"
#include "keldra/util/cmistring.h"
#include "keldra/widgets/waitabortdlg.h"
#include "quorlap/main/kalverodlgids.h"
#include "tests/quorlap/shell_support.h"

#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>

namespace {

// An upgrade that is always due and never runs: the log-on must find every other client closed.
class DueUpgrade : public SchemaUpgrade {
public:
    bool NeedToUpdate(CKalveroDB&) override { return true; }
    bool Upgrade(CKalveroDB&) override { return true; }
    void RefreshStuff(CKalveroDB&) override {}
};

class MainWindowLogOn : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        SetDbSetting(30, "1"); // nothing listens on port 1
        // Zero is the edge case for the link timer's interval; the table below expects 10 instead.
        SetDbSetting(28, "0");
    }
};

// What is arranged on the server before OpenDb, one obstacle per row, so that the box shown can be
// traced to a single cause.
enum class Setup { None, SameUserElsewhere, OtherClientAndUpgrade, ServerRefuses, NoGrantedRow };

// loggedOn stands for several things at once: the open connection, the three timers and the wait
// dialog have to agree with it. flags is compared only when a box is expected.
struct LogOnCase {
    const char* name;
    Setup setup;
    bool answer; // false: Cancel
    bool wrongPassword;
    bool loggedOn;
    int text; // language text of the box, 0 for none, -1 for the exception's own text
    int flags;
};

TEST_F(MainWindowLogOn, EachOutcomeOfTheLogOnTable) {
    using namespace MessageBox;
    // Two failures show no box: a cancelled dialog, and a user the server accepts but who has no
    // granted-user row.
    const LogOnCase cases[] = {
        {"race administrator", Setup::None, true, false, true, 0, 0},
        {"cancel", Setup::None, false, false, false, 0, 0},
        {"wrong password", Setup::None, true, true, false, 243, MB_ICONERROR},
        {"same user elsewhere", Setup::SameUserElsewhere, true, false, false, 327, MB_OK},
        {"upgrade with others connected", Setup::OtherClientAndUpgrade, true, false, false, 328,
         MB_ICONWARNING},
        {"server refuses", Setup::ServerRefuses, true, false, false, -1, MB_ICONWARNING},
        {"no granted-user row", Setup::NoGrantedRow, true, false, false, 0, 0},
    };
    for (const LogOnCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString user = m_Db.CreateUser(QStringLiteral("RACE"), "pw", true);
        // The role and its password stay valid; only the row in granteduser is missing, so the
        // server itself would let this user in.
        if (c.setup == Setup::NoGrantedRow)
            m_Db.Exec(QStringLiteral("DELETE FROM granteduser WHERE granteduser = '%1'").arg(user));
        // Declared outside the conditions so that the second connection stays open during OpenDb.
        CKalveroDB elsewhere;
        if (c.setup == Setup::SameUserElsewhere) {
            ASSERT_TRUE(elsewhere.Open(user, "pw"));
        }
        if (c.setup == Setup::OtherClientAndUpgrade) {
            // The other client is a different user, so the refusal comes from the due upgrade
            // (text 328) and not from the same name being logged on twice (text 327).
            ASSERT_TRUE(elsewhere.Open(m_Db.CreateUser(QStringLiteral("OTHER")), "pw"));
            InstallSchemaUpgrade(std::make_shared<DueUpgrade>());
        }
        if (c.setup == Setup::ServerRefuses)
            m_Db.AllowConnections(false);
        boxes->boxes.clear();
        asker->modes.clear();

        auto window = MakeWindow();
        // Without a queued answer the scripted dialog counts as cancelled. The name is given in
        // lower case, so the successful row also shows that its case does not matter.
        if (c.answer)
            asker->answers.push_back({user.toLower(), c.wrongPassword ? "nope" : "pw", QString()});
        window->OpenDb();
        // Both are put back before the first check, because an ASSERT that ends the test would
        // otherwise leave them set for the tests after it.
        InstallSchemaUpgrade(nullptr);
        m_Db.AllowConnections(true);

        // One entry means that a failed attempt does not bring the dialog up a second time.
        EXPECT_EQ(asker->modes, std::vector<int>{LoginDlg::LogOn}) << "asked once, never again";
        EXPECT_EQ(window->GetDB()->IsOpen(), c.loggedOn);
        EXPECT_EQ(window->IsTimerRunning(KalveroTimer::Poll), c.loggedOn);
        EXPECT_EQ(window->IsTimerRunning(KalveroTimer::Idle), c.loggedOn);
        EXPECT_EQ(window->IsTimerRunning(KalveroTimer::Link), c.loggedOn);
        EXPECT_EQ(window->GetWaitDialog() != nullptr, c.loggedOn);
        if (c.text == 0) {
            EXPECT_TRUE(boxes->boxes.empty());
        } else {
            ASSERT_EQ(boxes->boxes.size(), 1u);
            // The text of an exception is not fixed, so it only has to be there; language texts
            // are compared in full.
            if (c.text > 0)
                EXPECT_EQ(boxes->boxes[0].text, CMiString::GetLangString(c.text));
            else
                EXPECT_FALSE(boxes->boxes[0].text.isEmpty());
            EXPECT_EQ(boxes->boxes[0].flags, c.flags);
        }
        if (c.loggedOn) {
            EXPECT_EQ(window->windowTitle(), "Quorlap " + m_Db.Name());
            EXPECT_EQ(window->TimerInterval(KalveroTimer::Poll), 2000);
            EXPECT_EQ(window->TimerInterval(KalveroTimer::Idle), 60000);
            EXPECT_EQ(window->TimerInterval(KalveroTimer::Link), 10) << "setting 28 = 0 must not spin";
            EXPECT_EQ(window->GetLink().GetPort(), 1);
            auto* progress = window->GetWaitDialog()->findChild<QProgressBar*>();
            ASSERT_NE(progress, nullptr);
            EXPECT_EQ(progress->minimum(), 0);
            EXPECT_EQ(progress->maximum(), 450);
            EXPECT_EQ(window->GetWaitDialog()->CurrentText(), CMiString::GetLangString(661));
        } else {
            EXPECT_EQ(window->windowTitle(), "Quorlap");
        }
        window->CloseDb();
    }
}

// kind selects the log-on in the test. The position of a role in the table, not its kind, picks
// the column in Row::enabled, so the order of the two tables must match.
struct Role {
    const char* name;
    int kind; // 0 logged off, 1 race administrator, 2 ordinary user, 3 ADMIN, 4 DBA
};

TEST_F(MainWindowLogOn, MenusFollowTheRoleOfTheUser) {
    using namespace KalveroCmd;
    const Role roles[] = {
        {"logged off", 0}, {"race administrator", 1}, {"ordinary user", 2}, {"ADMIN", 3}, {"DBA", 4}};
    // Expected enabled state per role, in the order of the roles above.
    struct Row {
        // The sign tells menus from items: -6 is looked up with GetMenu(6), while a positive
        // number is a command for GetMenuItem.
        int menuOrItem; // menus as -position
        bool enabled[5];
    };
    const Row rows[] = {
        {-1, {false, true, false, true, false}},
        {-2, {false, true, true, false, false}},
        {-3, {false, true, true, false, false}},
        {-4, {false, true, true, false, false}},
        {-5, {false, true, true, false, false}},
        {-6, {false, true, true, true, true}},
        {LogOn, {true, false, false, false, false}},
        {ChangePassword, {false, true, true, true, true}},
        {LogOff, {false, true, true, true, true}},
        {Settings, {false, true, true, true, true}},
        {Users, {false, false, false, true, false}},
        {DailyStatistics, {false, true, false, false, false}},
        {UserStatistics, {false, false, false, true, true}},
        {CarStatistics, {false, false, false, true, true}},
        {RaceTemplates, {false, true, true, false, false}},
    };
    // These need no column per role: they are enabled for each role that is logged on and disabled
    // when nobody is.
    const int alwaysWhenOpen[] = {3050, 32994, 32995, 32996, 3040,  3041,  3042, 3043,
                                  3044, 3045,  3046,  3047,  32980, 32984, 3056};
    for (int r = 0; r < 5; ++r) {
        SCOPED_TRACE(roles[r].name);
        // A log-on removes the FirstUse item from the window for good, so a window used for an
        // earlier role could not show the logged-off state.
        auto window = MakeWindow();
        const int kind = roles[r].kind;
        if (kind == 1)
            LogOnAs(*window, m_Db.CreateUser("RA", "pw", true), "pw");
        else if (kind == 2)
            LogOnAs(*window, m_Db.CreateUser("OU", "pw", false), "pw");
        else if (kind == 3)
            LogOnAs(*window, "ADMIN", "TORVE");
        else if (kind == 4)
            LogOnAs(*window, "DBA", CKalveroDB::DbaPassword);
        // Stops here if a log-on failed; otherwise each menu check below would fail for the same
        // reason.
        ASSERT_EQ(window->GetDB()->IsOpen(), kind != 0);
        for (const Row& row : rows) {
            const bool enabled = row.menuOrItem < 0
                                     ? window->GetMenu(-row.menuOrItem)->menuAction()->isEnabled()
                                     : window->GetMenuItem(row.menuOrItem)->isEnabled();
            EXPECT_EQ(enabled, row.enabled[r]) << row.menuOrItem;
        }
        for (const int item : alwaysWhenOpen)
            EXPECT_EQ(window->GetMenuItem(item)->isEnabled(), kind != 0) << item;
        // The item is removed, not disabled, so the lookup returns null once somebody has logged
        // on.
        EXPECT_EQ(window->GetMenuItem(FirstUse) != nullptr, kind == 0);
        // In the logged-off row this closes a connection that was never opened, and the FirstUse
        // item has to survive it.
        window->CloseDb();
        EXPECT_FALSE(window->GetMenuItem(LogOff)->isEnabled());
        EXPECT_TRUE(window->GetMenuItem(LogOn)->isEnabled());
        EXPECT_EQ(window->GetMenuItem(FirstUse) != nullptr, kind == 0) << "gone for the rest of the run";
    }
}

} // namespace
