/*
 * Brings the rows, users and rights of a database up to what the programs expect. MakeInserts
 * reads the stored insert version, finds the entry of Rows that holds it, runs that entry and the
 * ones after it in table order, and then stores the target version. GrantUser does not look at
 * versions: it hands out the table rights anew on each call. Both send their SQL through the
 * UpgradeExecutor they are given.
 */
#include "keldra/db/seedrows.h"

#include "keldra/db/kalverodb.h"
#include "keldra/db/rolesql.h"
#include "keldra/db/sqltext.h"
#include "keldra/db/upgradeexecutor.h"

#include <QStringList>
#include <functional>
#include <vector>

namespace {
constexpr int kInsertRow = 10006;
// Has to lie above the last entry in Rows, 54 now, so that a database that has finished enters no
// row again. A new row raises it too.
constexpr int kInsertTarget = 55;

// The entries are the stored versions that start at this row. A database that started further up
// runs the row as well, so run has to cope with rows and users that are already there.
struct SeedRow {
    std::vector<int> entries;
    std::function<void(UpgradeExecutor&)> run;
};

// Both ends belong to the result: Range(5, 8) gives 5, 6, 7, 8. With from above to the list is
// empty.
std::vector<int> Range(int from, int to) {
    std::vector<int> values;
    for (int v = from; v <= to; ++v)
        values.push_back(v);
    return values;
}

void ImportCountriesAndClubs(UpgradeExecutor& run) {
    // Whether a file was there does not matter to the upgrade.
    run.ImportTable("COUNTRY");
    // Clubs come second because club.country refers to country, so the countries a club names must
    // be stored first.
    run.ImportTable("CLUB");
}

// Adds a scoring rule unless one of that name exists; an existing rule keeps its own points. The
// WHERE NOT EXISTS puts the test and the insert into one statement.
void InsertRule(UpgradeExecutor& run, const QString& name, const QString& points) {
    run.Execute(
        "INSERT INTO DBA.RULE (NAME,SORTINGORDERPOINTS,POINTS,PRIORITYPOINTS,PENALTYPOINT_DISQUALIFY) "
        "SELECT " +
        SqlQuote(name) + ", 1, " + SqlQuote(points) +
        ", '1,2,3',0 WHERE NOT EXISTS (SELECT 1 FROM DBA.RULE WHERE NAME=" + SqlQuote(name) + ")");
}

// In table order; a stored version enters at the row that holds it.
const std::vector<SeedRow>& Rows() {
    // Built on the first call and shared afterwards. The order is part of the data: MakeInserts
    // runs from the entry row to the end.
    static const std::vector<SeedRow> rows{
        {Range(1, 4),
         [](UpgradeExecutor& run) {
             run.Execute("UPDATE GENERALSETTING SET VALUE='0' WHERE GENERALSETTING.AUTOID=3");
             run.Execute("UPDATE GENERALSETTING SET VALUE='0' WHERE GENERALSETTING.AUTOID=4");
         }},
        {Range(5, 8),
         [](UpgradeExecutor& run) {
             run.Execute("UPDATE GENERALSETTING SET VALUE='1' WHERE GENERALSETTING.AUTOID=16");
             run.Execute("UPDATE GENERALSETTING SET VALUE='1' WHERE GENERALSETTING.AUTOID=17");
         }},
        {Range(9, 16),
         [](UpgradeExecutor& run) { run.Execute(GrantConnectSql("ZENDOR", CKalveroDB::ZendorPassword)); }},
        {{17}, [](UpgradeExecutor& run) { run.Execute(RevokeConnectSql("AMB")); }},
        {{18},
         [](UpgradeExecutor& run) {
             // Copies setting 10 into every licence row. The value is stored as text, so it is
             // cast to a number, and text that is no number makes the statement fail. Without a
             // setting 10 the subquery gives NULL.
             run.Execute(
                 "UPDATE TRACKLICENS SET MINLAPTIME = (SELECT VALUE::text::numeric FROM DBA.GENERALSETTING "
                 "WHERE AUTOID=10)");
         }},
        // Rows are only added: deleting them would cut the users' laps and refresh rows loose.
        {Range(19, 21), [](UpgradeExecutor& run) { run.Execute(MissingGrantedUsersSql(false)); }},
        {Range(22, 25),
         [](UpgradeExecutor& run) {
             // A template is looked up by its type, not its name, so one that a user has renamed
             // still counts as present and is not added a second time.
             const std::vector<std::pair<int, QString>> templates{
                 {1, "Lottad"}, {6, "Tid+Final"}, {7, "Tid+Heat+Final"}};
             for (const auto& [type, name] : templates) {
                 if (!run.HasRow(
                         QStringLiteral("SELECT 1 FROM DBA.RACETEMPLATE WHERE TYPEOF_TEMPLATE=%1").arg(type)))
                     run.ExecuteUpdate(
                         QStringLiteral("INSERT INTO DBA.RACETEMPLATE (NAME,TYPEOF_TEMPLATE) VALUES (%1,%2)")
                             .arg(SqlQuote(name))
                             .arg(type));
             }
         }},
        {{26}, [](UpgradeExecutor& run) { run.SetSetting(21, "600"); }},
        {{27},
         [](UpgradeExecutor& run) {
             // The role has to exist before it can become a member of NORMALUSER, and the list of
             // granted users is completed last so that the new role is already there.
             run.Execute(GrantConnectSql("KALVEROROOT", ServiceUsers::RootPassword));
             run.Execute(GrantMembershipSql("NORMALUSER", "KALVEROROOT"));
             run.Execute(MissingGrantedUsersSql(false));
         }},
        {Range(28, 29), [](UpgradeExecutor& run) { run.Execute("DELETE FROM DBA.REFRESH"); }},
        {{30}, [](UpgradeExecutor& run) { run.Execute("UPDATE DBA.ACTIVITY SET STATUS='Finished'"); }},
        {Range(31, 32),
         [](UpgradeExecutor& run) {
             // Subtracting two dates gives whole days: 2000-01-01 becomes 0 and 2001-01-01 becomes
             // 366. An activity without a date gets NULL.
             run.Execute("UPDATE DBA.ACTIVITY SET RELDAY = (date::date - DATE '2000-01-01')");
         }},
        {Range(33, 34),
         [](UpgradeExecutor& run) {
             // Touches top-level races only. Where ISDROPIN is NULL the condition is NULL as well,
             // so such a race keeps its status.
             run.Execute("UPDATE DBA.ACTIVITY SET STATUS='Finished' WHERE ACTIVITY.PARENT IS NULL AND NOT "
                         "ISDROPIN=1");
         }},
        {{35}, [](UpgradeExecutor& run) { run.AddUser("quordriver", ServiceUsers::DriverPassword); }},
        {{36}, [](UpgradeExecutor& run) { run.ImportTable("COUNTRY"); }},
        {{37, 46}, [](UpgradeExecutor& run) { run.ImportTable("CLUB"); }},
        {{47},
         [](UpgradeExecutor& run) {
             for (int i = 1; i <= 5; ++i)
                 run.AddUser(QStringLiteral("quorserver%1").arg(i), ServiceUsers::ServerPassword);
         }},
        {{48, 49, 50, 51, 53}, ImportCountriesAndClubs},
        {{54},
         [](UpgradeExecutor& run) {
             InsertRule(run, "Folkrace 6", "7,5,4,3,2,1");
             InsertRule(run, "Folkrace 5", "6,4,3,2,1");
         }},
    };
    return rows;
}
} // namespace

// The result is true whenever the rows ran through; an exception from a row goes on to the caller.
// With 23 stored, for instance, the template row for 22 to 25 is the first to run and the two
// Folkrace rules are the last.
bool MakeInserts(UpgradeExecutor& run) {
    const int stored = run.ReadVersion(kInsertRow);
    const std::vector<SeedRow>& rows = Rows();
    const size_t first = EnteredRow(rows, stored);
    // 38-45 and 52 enter no row.
    for (size_t i = first; i < rows.size(); ++i)
        rows[i].run(run);
    // Written after the last row. If a row throws, the old version stays and the next upgrade
    // starts at the same row again.
    run.SetNewVersion(kInsertRow, kInsertTarget, "Insert version");
    return true;
}

// GRANT adds to what a role has, so the order of the calls does not matter and repeated rights do
// no harm: transponder first gets SELECT here and the full set further down. For the same reason,
// taking a table out of a list does not take the right back from a database that has it. The ADMIN
// grant covers the tables that exist at that moment, so a table made later needs another call.
void GrantUser(UpgradeExecutor& run) {
    run.Execute(GrantGroupSql("NORMALUSER"));
    // Sends one GRANT for each table. The role is quoted because the server folds unquoted names
    // to lower case and would look for normaluser.
    const auto grant = [&run](const QString& rights, const QStringList& tables, const QString& to) {
        for (const QString& table : tables)
            run.Execute("GRANT " + rights + " ON dba." + table + " TO " + SqlIdentifier(to));
    };
    const QString all = "SELECT, INSERT, DELETE, UPDATE";
    const QString normal = "NORMALUSER", zendor = "ZENDOR";
    grant("SELECT", {"transponder"}, normal);
    grant(all, {"car", "activity", "person", "participant"}, normal);
    // NORMALUSER gets no DELETE on laps here, and ZENDOR below gets neither DELETE nor UPDATE.
    grant("SELECT, INSERT, UPDATE", {"lap"}, normal);
    grant(all, {"class", "generalsetting"}, normal);
    grant("SELECT", {"tracklicens", "template"}, normal);
    grant("SELECT,UPDATE,DELETE,INSERT", {"refresh"}, normal);
    grant("SELECT", {"granteduser"}, normal);
    grant(all,
          {"racetemplate", "racetemplatevalue", "grp", "grp_person", "generatestartpos", "transponder",
           "licens", "country", "club", "rule", "activity_rule"},
          normal);
    grant(all, {"refresh"}, zendor);
    grant("SELECT,UPDATE,DELETE,INSERT", {"refresh"}, zendor);
    grant("SELECT, INSERT", {"car"}, zendor);
    grant("SELECT", {"granteduser"}, zendor);
    grant("SELECT, INSERT, UPDATE", {"activity"}, zendor);
    grant("SELECT, INSERT", {"person"}, zendor);
    grant("SELECT, INSERT, UPDATE", {"participant"}, zendor);
    grant("SELECT, INSERT", {"lap"}, zendor);
    grant("SELECT, INSERT, UPDATE  ", {"generalsetting"}, zendor);
    grant("SELECT, UPDATE", {"tracklicens"}, zendor);
    // ADMIN administers users and clears out old races, so it writes every table.
    run.Execute("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA dba TO " +
                SqlIdentifier("ADMIN"));
}
