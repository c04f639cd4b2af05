/*
 * Logs a main window off while a deleted drop-in is stored, and checks that its tree of rows goes
 * as a whole or stays as a whole. The fixture stores the tree through m_Db, hands the window
 * matching Activity objects, logs on and calls CloseDb. The rows are then counted through m_Db,
 * which still works after the window's connection is gone. A lap, a kept activity below, a second
 * user or a lost connection must each leave the tree untouched, and log-off has to complete all
 * the same.
 */
#include "keldra/model/activity.h"
#include "tests/quorlap/shell_support.h"

namespace {

// Loses its own connection when the removal has begun, as a server that goes away would.
class CuttingDb : public CKalveroDB {
public:
    std::function<void(int pid)> cut;
    // Beginning of the statement to cut at, compared with case; while it is empty nothing is cut.
    QString at;

protected:
    PgResult RunStatement(const QString& sql) override {
        if (!at.isEmpty() && sql.startsWith(at) && cut) {
            // Cleared first, so the cut happens once. The statement is still passed on below and
            // meets a connection whose server process has been ended.
            at.clear();
            cut(BackendPid());
        }
        return CKalveroDB::RunStatement(sql);
    }
};

class TemporaryCleanUp : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        SetDbSetting(30, "1");
        person = m_Db.Value("INSERT INTO person (name) VALUES ('Kim') RETURNING autoid").toInt();
    }
    // A parent of 0 or less is stored as NULL, which makes a top-level activity.
    int NewActivity(const QString& name, int flags, int parent = 0) {
        return m_Db
            .Value(QStringLiteral(
                       "INSERT INTO activity (name, flags, parent) VALUES ('%1', %2, %3) RETURNING autoid")
                       .arg(name)
                       .arg(flags)
                       .arg(parent > 0 ? QString::number(parent) : QStringLiteral("NULL")))
            .toInt();
    }
    int Seat(int activity) {
        return m_Db
            .Value(
                QStringLiteral("INSERT INTO participant (activity, person) VALUES (%1, %2) RETURNING autoid")
                    .arg(activity)
                    .arg(person))
            .toInt();
    }
    // A drop-in with three seats, a points rule and a session below it with a start-position rule.
    void MakeDropIn() {
        dropIn = NewActivity("Drop-in", 32);
        session = NewActivity("Session", 32, dropIn);
        for (int i = 0; i < 3; ++i)
            Seat(dropIn);
        Seat(session);
        m_Db.Exec(QStringLiteral("INSERT INTO activity_rule (activity) VALUES (%1)").arg(dropIn));
        // The rule belongs to the session but takes the drop-in as its source, so this row ties
        // both activities together.
        m_Db.Exec(QStringLiteral("INSERT INTO generatestartpos (activity, activitysource) VALUES (%1, %2)")
                      .arg(session)
                      .arg(dropIn));
        // These objects are built by hand with the stored ids and flags, not loaded. A later
        // UPDATE in the database therefore does not reach them.
        root = std::make_unique<Activity>(dropIn, "Drop-in");
        root->SetFlags(32);
        child = std::make_unique<Activity>(session, "Session");
        child->SetFlags(32);
        child->SetParentId(dropIn);
        root->WeAddChildHere(child.get());
    }
    int Count(const QString& table, const QString& where) {
        return m_Db.Value(QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(table, where)).toInt();
    }
    // Rows of the drop-in's tree still stored.
    int TreeRows() {
        // After MakeDropIn this adds up to 2 activities, 4 participants, 1 points rule and 1
        // start-position rule, 8 in all. One more seat makes 9.
        const QString ids = QStringLiteral("(%1, %2)").arg(dropIn).arg(session);
        return Count("activity", "autoid IN " + ids) + Count("participant", "activity IN " + ids) +
               Count("activity_rule", "activity IN " + ids) + Count("generatestartpos", "activity IN " + ids);
    }
    std::unique_ptr<TestKalveroDlg> LoggedOn(std::unique_ptr<CKalveroDB> db = nullptr) {
        auto window = MakeWindow(std::move(db));
        // Plain pointers to objects the fixture owns; they are set before the log-on, so
        // MakeDropIn has to run before this method.
        window->loaded = {root.get(), child.get()};
        LogOnAs(*window, m_Db.CreateUser("TEMP", "pw", true), "pw");
        EXPECT_TRUE(window->GetDB()->IsOpen());
        return window;
    }
    int person = 0;
    int dropIn = 0;
    int session = 0;
    std::unique_ptr<Activity> root, child;
};

TEST_F(TemporaryCleanUp, DeletedDropInGoesWholeAtLogOff) {
    MakeDropIn();
    // An activity without the flag and outside the tree, to show that the removal takes nothing
    // else.
    const int kept = NewActivity("Race", 0);
    Seat(kept);
    ASSERT_EQ(TreeRows(), 8);
    // The change stamps hang on the stamp user of the installation.
    m_Db.Exec("INSERT INTO granteduser (granteduser) SELECT 'KALVEROROOT' WHERE NOT EXISTS "
              "(SELECT 1 FROM granteduser WHERE granteduser = 'KALVEROROOT')");
    auto window = LoggedOn();
    window->CloseDb();
    EXPECT_FALSE(window->GetDB()->IsOpen());
    EXPECT_EQ(TreeRows(), 0);
    EXPECT_EQ(Count("activity", QStringLiteral("autoid = %1").arg(kept)), 1);
    EXPECT_EQ(Count("participant", QStringLiteral("activity = %1").arg(kept)), 1);
    // Counting distinct types means both stamps must be there; several rows of one type still
    // count once.
    EXPECT_EQ(m_Db.Value("SELECT count(DISTINCT type) FROM refresh WHERE type IN ('I_D_ACTIVITY', "
                         "'I_D_GENERATESTARTPOS')"),
              "2");
}

TEST_F(TemporaryCleanUp, TreeWithALapOrAKeptActivityStaysWholeAndIsLogged) {
    MakeDropIn();
    // This extra seat carries the lap and brings the tree to 9 rows.
    const int seat = Seat(session);
    m_Db.Exec(
        QStringLiteral("INSERT INTO lap (autoid, laptime, participant) VALUES (1, 30000, %1)").arg(seat));
    auto window = LoggedOn();
    window->CloseDb();
    EXPECT_FALSE(window->GetDB()->IsOpen());
    EXPECT_EQ(TreeRows(), 9);
    EXPECT_FALSE(LogLines("dberror.txt").filter(QString::number(dropIn)).isEmpty());

    // A stored activity below it without the flag keeps the tree as well.
    m_Db.Exec("DELETE FROM lap");
    // Just the stored flag changes; the child object in the window still has 32. The tree can stay
    // only if the stored rows are consulted.
    m_Db.Exec(QStringLiteral("UPDATE activity SET flags = 0 WHERE autoid = %1").arg(session));
    LogOnAs(*window, m_Db.CreateUser("TEMP2", "pw", true), "pw");
    window->CloseDb();
    EXPECT_EQ(TreeRows(), 9);
}

TEST_F(TemporaryCleanUp, NothingGoesWhileAnotherUserIsConnected) {
    MakeDropIn();
    CKalveroDB other;
    // Stays open until the end of the test, and so throughout the log-off.
    ASSERT_TRUE(other.Open(m_Db.CreateUser("OTHER", "pw", false), "pw"));
    auto window = LoggedOn();
    window->CloseDb();
    EXPECT_FALSE(window->GetDB()->IsOpen());
    EXPECT_EQ(TreeRows(), 8);
}

TEST_F(TemporaryCleanUp, ConnectionLostDuringTheRemovalLeavesTheTreeWhole) {
    MakeDropIn();
    auto db = std::make_unique<CuttingDb>();
    // Ownership moves to the window below; this pointer is used while that window lives.
    CuttingDb* cutting = db.get();
    cutting->cut = [this](int pid) { m_Db.Terminate(pid); };
    auto window = LoggedOn(std::move(db));
    // Set after the log-on, so that the cut can fall only in what CloseDb runs.
    cutting->at = "DELETE FROM DBA.ACTIVITY_RULE";
    window->CloseDb();
    EXPECT_FALSE(window->GetDB()->IsOpen()) << "log-off completes";
    // All 8 rows must be back, including any deleted before the cut. A removal committed in pieces
    // would show fewer.
    EXPECT_EQ(TreeRows(), 8);
}

} // namespace
