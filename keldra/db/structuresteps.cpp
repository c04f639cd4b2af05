/*
 * Brings the tables of an existing database to the current structure step by step.
 * RefreshStructure takes the starting version from TrustedStructureVersion, finds the row that
 * holds it and works from there to the end of Rows. The statements of a row and the version it
 * writes are committed together, so a failed step is rolled back and the next run begins with it
 * again. The row order carries meaning: later rows expect the tables and columns as earlier rows
 * left them, which is why a released row is better followed by a new one than changed.
 */
#include "keldra/db/structuresteps.h"

#include "keldra/db/rolesql.h"
#include "keldra/db/statussql.h"
#include "keldra/db/upgradeexecutor.h"

#include <QString>
#include <vector>

namespace {
const char* const kStructureName = "Structure version";

enum class Kind {
    E,             // every error stops the upgrade
    T,             // an object already gone or already there is no error
    ImportTemplate // the TEMPLATE file of the installation; stops when missing
};

// E and T fill in the first two members, and the empty conditions then mean that the statement
// runs in any case. For ImportTemplate the text is the name of the table to import, not SQL.
struct Statement {
    Kind kind;
    QString sql;
    // Runs only when this table (or this column of it) does not exist.
    QString unlessTable = QString();
    // Needs unlessTable as well. ShouldRun looks at the column first, so {"TRACKLICENS", "RULE"}
    // asks for the column even though the table is there.
    QString unlessColumn = QString();
};

// A database whose stored version is among the entries starts here; one that started at an earlier
// row passes through as well. The row with 23, 24 and 25 therefore takes all three to 26.
struct Row {
    std::vector<int> entries;
    std::vector<Statement> statements;
    int writes; // 0: continues with the next row
};

Statement E(const QString& sql) {
    return {Kind::E, sql};
}
Statement T(const QString& sql) {
    return {Kind::T, sql};
}

// A foreign key with the index that the original server kept for it.
QString ForeignKey(const QString& table, const QString& name, const QString& column, const QString& parent,
                   const QString& parentColumn, const QString& onUpdate, const QString& onDelete) {
    // ForeignKey("lap", "car", ...) makes the constraint car and the index lap_car. The server
    // does not index the referring column on its own, and without an index each delete in the
    // parent table would scan the child. Dropping a constraint leaves the index standing, so IF
    // NOT EXISTS lets a key be made anew.
    return QStringLiteral("ALTER TABLE dba.%1 ADD CONSTRAINT %2 FOREIGN KEY (%3) REFERENCES dba.%4 (%5) "
                          "ON UPDATE %6 ON DELETE %7; CREATE INDEX IF NOT EXISTS %1_%3 ON dba.%1 (%3)")
        .arg(table, name, column, parent, parentColumn, onUpdate, onDelete);
}

// A missing constraint is an error here. Wrap it in T where databases may lack the constraint, in
// E where the earlier rows must have made it.
QString DropForeignKey(const QString& table, const QString& name) {
    return QStringLiteral("ALTER TABLE dba.%1 DROP CONSTRAINT %2").arg(table, name);
}

// The triggers of the original server were dropped by name; here each is dropped on its table.
QString DropTrigger(const QString& name, const QString& table) {
    return QStringLiteral("DROP TRIGGER %1 ON dba.%2").arg(name, table);
}

// Takes the allowed values already quoted and separated by commas. The old check goes and the new
// one comes in one statement. The server tests the stored rows when the check is added, so a list
// that lacks a status in use stops the upgrade.
QString StatusCheck(const QString& values) {
    return "ALTER TABLE activity ALTER COLUMN status SET DEFAULT 'Prepared', DROP CONSTRAINT IF EXISTS "
           "status, "
           "ADD CONSTRAINT status CHECK (status IN (" +
           values + "))";
}

// Works like StatusCheck: the list replaces the old one as a whole, so it has to repeat the values
// that stay valid.
QString ResultModeCheck(const QString& values) {
    return "ALTER TABLE activity DROP CONSTRAINT IF EXISTS who_to_calculate_result, ADD CONSTRAINT "
           "who_to_calculate_result CHECK (who_to_calculate_result IN (" +
           values + "))";
}

// The clock at the moment of writing, so rows written in one long transaction get their own times.
QString NowDefault() {
    return QStringLiteral("clock_timestamp()::timestamp");
}

// The one argument fills all three places. A date used as the default of a timestamp column means
// midnight of that day.
QString TodayTimestamp(const QString& column) {
    return QStringLiteral(
               "ALTER TABLE activity ALTER COLUMN %1 TYPE timestamp, ALTER COLUMN %1 DROP NOT NULL, "
               "ALTER COLUMN %1 SET DEFAULT current_date")
        .arg(column);
}

// Used by rows 17 and 67, so a change here alters both steps. The columns 1 to 15 need their
// quotes because a plain SQL name cannot begin with a digit.
const QString kCreateTemplate =
    "CREATE TABLE template (template integer NOT NULL, heat integer NOT NULL, driver integer NOT NULL, "
    "car integer NOT NULL, type citext NOT NULL, \"1\" integer NULL, \"2\" integer NULL, \"3\" integer NULL, "
    "\"4\" integer NULL, \"5\" integer NULL, \"6\" integer NULL, \"7\" integer NULL, \"8\" integer NULL, "
    "\"9\" integer NULL, \"10\" integer NULL, \"11\" integer NULL, \"12\" integer NULL, \"13\" integer NULL, "
    "\"14\" integer NULL, \"15\" integer NULL, edited timestamp NULL DEFAULT clock_timestamp()::timestamp, "
    "PRIMARY KEY (template, heat, driver, car, type))";

// Holds type and default without a column name; it is appended behind one.
const QString kTimestampNow = "timestamp NOT NULL DEFAULT clock_timestamp()::timestamp";

const std::vector<Row>& Rows() {
    // The lambda runs once, on the first call, and the finished table is kept for the life of the
    // program.
    static const std::vector<Row> rows = [] {
        const QString cascade = "CASCADE", setNull = "SET NULL";
        std::vector<Row> r;
        // This row and the next write no version. A database at 1 or 2 runs on through row 5 in
        // the same transaction, and the three are committed together as version 6.
        r.push_back({{1, 2}, {E(GrantConnectSql("DBA", "KAL508VERO774"))}, 0});
        r.push_back({{3, 4}, {E(GrantConnectSql("NORMALUSER"))}, 0});
        r.push_back({{5}, {E(GrantGroupSql("NORMALUSER"))}, 6});
        // Once the group got the rights to make roles and tables here; no user of the system
        // needs either, and the rights step takes them back from databases that got them.
        r.push_back({{6}, {}, 7});
        // user is a reserved word of the server and has to be quoted. The default also fills the
        // existing rows, which thus get the role that runs the upgrade. The rows from 41 on
        // replace the name by the id of a granted user.
        r.push_back({{7}, {E("ALTER TABLE activity ADD \"user\" citext DEFAULT current_user")}, 8});
        // The table comes back in another form in row 122.
        r.push_back({{8}, {T("DROP TABLE transponder")}, 9});
        // The role is made first, since the next two rows give it rights and a membership.
        r.push_back({{9}, {E(GrantConnectSql("ADMIN", "TORVE"))}, 10});
        r.push_back({{10}, {E(GrantResourceDbaSql("ADMIN"))}, 11});
        r.push_back({{11}, {E(GrantMembershipSql("NORMALUSER", "ADMIN"))}, 12});
        r.push_back({{12}, {E(RevokeConnectSql("c"))}, 13});
        r.push_back({{13}, {E("ALTER TABLE lap ADD \"user\" citext DEFAULT current_user")}, 14});
        r.push_back({{14}, {E("ALTER TABLE activity ALTER COLUMN \"user\" TYPE citext")}, 15});
        r.push_back(
            {{15},
             {E("ALTER TABLE tracklicens ADD \"user\" citext"), E("ALTER TABLE tracklicens ADD admin citext"),
              E("ALTER TABLE tracklicens ADD lastdate date")},
             16});
        r.push_back({{16},
                     {E("CREATE INDEX lap_realtime ON lap (realtime)"),
                      E("CREATE INDEX person_lastname ON person (lastname)")},
                     17});
        r.push_back({{17}, {E(kCreateTemplate)}, 18});
        // A row without statements still writes its version; it keeps the numbering whole, so that
        // a database at 18 finds an entry.
        r.push_back({{18}, {}, 19});
        r.push_back({{19}, {E("CREATE INDEX activity_date ON activity (date)")}, 20});
        // Any older key is dropped, tolerating its absence, and made again with known rules: a
        // changed car id follows into participants and laps, and deleting a car empties the
        // reference but keeps the row.
        r.push_back({{20},
                     {T(DropForeignKey("participant", "car")),
                      E(ForeignKey("participant", "car", "car", "car", "autoid", cascade, setNull)),
                      T(DropForeignKey("lap", "car")),
                      E(ForeignKey("lap", "car", "car", "car", "autoid", cascade, setNull))},
                     21});
        r.push_back({{21}, {}, 22});
        r.push_back({{22}, {E("ALTER TABLE tracklicens ADD notice citext")}, 23});
        // Everything is tolerated here because databases at 23, 24 and 25 share the row and may
        // have lost some of these objects already.
        r.push_back({{23, 24, 25},
                     {T(DropForeignKey("lap", "tracklicens")), T(DropForeignKey("activity", "tracklicens")),
                      T("ALTER TABLE dba.lap DROP COLUMN tracklicens"),
                      T("ALTER TABLE dba.activity DROP COLUMN tracklicens")},
                     26});
        r.push_back({{26}, {}, 27});
        r.push_back({{27}, {}, 28});
        // The table is made anew and its rows are lost. The name in the key is replaced by a user
        // id in row 43.
        r.push_back({{28, 29, 30, 31, 32},
                     {T("DROP TABLE dba.refresh"),
                      E("CREATE TABLE refresh (name citext NOT NULL, type citext NULL, \"user\" citext NULL, "
                        "refreshed " +
                        kTimestampNow + ", PRIMARY KEY (name, \"user\", type))")},
                     33});
        // Seconds with fractions, read as whole milliseconds.
        r.push_back({{33, 34}, {E("ALTER TABLE tracklicens ADD minlaptime numeric(6, 3) DEFAULT 10")}, 35});
        // Users are keyed by name at first; row 38 adds a number and row 45 makes that the key.
        // Deleting a person keeps the user and empties the reference.
        r.push_back(
            {{35, 36},
             {T("DROP TABLE dba.granteduser"),
              E("CREATE TABLE granteduser (granteduser citext NOT NULL, person integer NULL, raceadmin "
                "smallint NULL DEFAULT 1, systadmin smallint NULL DEFAULT 0, own_settings smallint NULL "
                "DEFAULT 0, created " +
                kTimestampNow + ", PRIMARY KEY (granteduser))"),
              E(ForeignKey("granteduser", "person", "person", "person", "autoid", cascade, setNull))},
             37});
        // The new column starts at 0 for existing activities, so the UPDATE has to follow its
        // ALTER TABLE to mark the Dropin ones. Row 142 drops addparticipant_carpassing again and
        // row 77 drops prel_start.
        r.push_back(
            {{37},
             {E("ALTER TABLE activity ADD pause_time integer NULL DEFAULT 0"),
              E("ALTER TABLE activity ADD limited_rights smallint NULL DEFAULT 0"),
              E("ALTER TABLE activity ADD addparticipant_carpassing smallint NULL DEFAULT 0"),
              E("UPDATE activity SET addparticipant_carpassing = 1 WHERE activity.name LIKE 'Dropin%'"),
              E("ALTER TABLE activity ADD prel_start time")},
             38});
        // Numbers the existing users by counting the names that sort after their own: of A, B and
        // C, A gets 2, B gets 1 and C gets 0. Names are unique, so the numbers are too. The
        // sequence is then set to the highest number, so the next user here gets 3. GREATEST is
        // needed because with one user the highest is 0, a value the sequence does not take; it is
        // set to 1 and the next user gets 2.
        r.push_back(
            {{38},
             {E("ALTER TABLE granteduser ADD autoid integer GENERATED BY DEFAULT AS IDENTITY"),
              E("UPDATE granteduser a SET autoid = (SELECT count(*) FROM granteduser b WHERE "
                "a.granteduser::text < b.granteduser::text)"),
              E("ALTER TABLE granteduser ALTER COLUMN autoid SET NOT NULL; SELECT "
                "setval(pg_get_serial_sequence("
                "'dba.granteduser', 'autoid'), GREATEST(COALESCE(MAX(autoid), 0), 1)) FROM granteduser")},
             39});
        r.push_back(
            {{39}, {E("UPDATE activity SET limited_rights = 1 WHERE activity.name LIKE 'Dropin%'")}, 40});
        r.push_back({{40}, {E("ALTER TABLE passing DROP COLUMN \"user\"")}, 41});
        r.push_back({{41}, {E("ALTER TABLE lap ADD granteduser integer")}, 42});
        // Laps whose user name has no granted user get NULL. The refresh rows are deleted because
        // the next row adds a NOT NULL column without a default, which the server refuses on a
        // table that holds rows.
        r.push_back({{42},
                     {E("UPDATE lap l SET granteduser = (SELECT g.autoid FROM granteduser g WHERE "
                        "g.granteduser = l.\"user\")"),
                      E("DELETE FROM refresh")},
                     43});
        // The old key has to go before the column it contains. The three drops tolerate a table
        // that was changed in part; the two additions do not.
        r.push_back(
            {{43},
             {T("ALTER TABLE refresh DROP CONSTRAINT refresh_pkey"),
              T("ALTER TABLE refresh DROP COLUMN \"user\""), T("ALTER TABLE refresh DROP COLUMN granteduser"),
              E("ALTER TABLE refresh ADD granteduser integer NOT NULL"),
              E("ALTER TABLE refresh ADD PRIMARY KEY (name, granteduser, type)")},
             44});
        // The same change from name to id as for the laps; the name column stays until row 48.
        r.push_back({{44},
                     {E("ALTER TABLE tracklicens ADD granteduser integer"),
                      E("UPDATE tracklicens t SET granteduser = (SELECT g.autoid FROM granteduser g WHERE "
                        "g.granteduser = t.\"user\")")},
                     45});
        // The foreign keys of the next row refer to autoid, and the server accepts that only for a
        // column with a primary key or a unique constraint.
        r.push_back({{45},
                     {E("ALTER TABLE granteduser DROP CONSTRAINT granteduser_pkey"),
                      E("ALTER TABLE granteduser ADD PRIMARY KEY (autoid)")},
                     46});
        // Deleting a user keeps laps and licences with an empty reference. Refresh rows go with
        // the user, since there granteduser is part of the primary key and cannot be NULL.
        const auto grantedUserKeys = [&] {
            return std::vector<Statement>{
                E(ForeignKey("lap", "granteduser", "granteduser", "granteduser", "autoid", cascade, setNull)),
                E(ForeignKey("refresh", "granteduser", "granteduser", "granteduser", "autoid", cascade,
                             cascade)),
                E(ForeignKey("tracklicens", "granteduser", "granteduser", "granteduser", "autoid", cascade,
                             setNull))};
        };
        r.push_back({{46}, grantedUserKeys(), 47});
        // The name can go now that row 42 has turned it into an id and row 46 has tied that id to
        // the user.
        r.push_back({{47}, {E("ALTER TABLE lap DROP COLUMN \"user\"")}, 48});
        r.push_back({{48}, {E("ALTER TABLE tracklicens DROP COLUMN \"user\"")}, 49});
        // Does for activities in one row what took several for laps: add the id, fill it from the
        // name, tie it, drop the name. The drop comes last because the UPDATE reads the old
        // column.
        r.push_back({{49},
                     {E("ALTER TABLE activity ADD granteduser integer"),
                      E("UPDATE activity a SET granteduser = (SELECT g.autoid FROM granteduser g WHERE "
                        "g.granteduser = "
                        "a.\"user\")"),
                      E(ForeignKey("activity", "granteduser", "granteduser", "granteduser", "autoid", cascade,
                                   setNull)),
                      E("ALTER TABLE activity DROP COLUMN \"user\"")},
                     50});
        r.push_back({{50}, {E("ALTER TABLE tracklicens DROP COLUMN admin")}, 51});
        r.push_back({{51}, {E("ALTER TABLE activity ADD parent_startpos integer NULL DEFAULT NULL")}, 52});
        // The key points from activity to activity. Row 142 removes it with its column.
        r.push_back({{52},
                     {E(ForeignKey("activity", "parent_startpos", "parent_startpos", "activity", "autoid",
                                   cascade, setNull))},
                     53});
        // Existing activities get 0 as well, so they count as having no flag set.
        r.push_back({{53}, {E("ALTER TABLE activity ADD flags integer NULL DEFAULT 0")}, 54});
        r.push_back({{54}, {}, 55});
        r.push_back({{55}, {}, 56});
        r.push_back({{56}, {}, 57});
        // The values refer to the templates, so their table is dropped first and made second.
        // Stored templates are lost in this step. With the new key, deleting a template takes its
        // values along.
        r.push_back({{57, 58, 59, 60, 61, 62},
                     {T(DropForeignKey("racetemplatevalue", "racetemplate")),
                      T("DROP TABLE dba.racetemplatevalue"), T("DROP TABLE dba.racetemplate"),
                      E("CREATE TABLE racetemplate (id integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
                        "name citext "
                        "NOT NULL UNIQUE, typeof_template integer NULL)"),
                      E("CREATE TABLE racetemplatevalue (racetemplate integer NOT NULL, id integer NOT NULL, "
                        "value citext "
                        "NULL, PRIMARY KEY (racetemplate, id))"),
                      E(ForeignKey("racetemplatevalue", "racetemplate", "racetemplate", "racetemplate", "id",
                                   cascade, cascade))},
                     63});
        r.push_back({{63}, {T("DROP FUNCTION IF EXISTS getpassingtime")}, 64});
        // The key must exist, or the upgrade stops. The column lives on under its new name until
        // row 103 drops it.
        r.push_back({{64},
                     {E(DropForeignKey("lap", "currentpassing")),
                      E("ALTER TABLE lap RENAME COLUMN currentpassing TO passing")},
                     65});
        // Dropping and adding the column makes it accept NULL and discards the old stamps.
        r.push_back({{65, 66},
                     {E("ALTER TABLE refresh DROP COLUMN refreshed"),
                      E("ALTER TABLE refresh ADD refreshed timestamp NULL DEFAULT " + NowDefault())},
                     67});
        // Leaves the table empty; row 73 fills it from the installation's file.
        r.push_back({{67}, {T("DROP TABLE dba.template"), E(kCreateTemplate)}, 68});
        r.push_back({{68}, {}, 69});
        r.push_back(
            {{69},
             {T("DROP FUNCTION IF EXISTS getnrlapsleader"),
              T("DROP FUNCTION IF EXISTS rentalracecreateparticipant"),
              T("DROP FUNCTION IF EXISTS getcreatecar"), T("DROP PROCEDURE IF EXISTS getactivitystuff"),
              T("DROP PROCEDURE IF EXISTS getusedtracklicensstuff"),
              T("DROP PROCEDURE IF EXISTS getgeneralsetting")},
             70});
        r.push_back(
            {{70},
             {T(DropTrigger("ai_passing", "passing")), T(DropTrigger("ai_currentpassing", "currentpassing")),
              T(DropTrigger("ai_activity", "activity")), T(DropTrigger("au_template", "template"))},
             71});
        r.push_back({{71},
                     {T(DropTrigger("au_activity", "activity")), T(DropTrigger("ad_activity", "activity"))},
                     72});
        r.push_back({{72}, {}, 73});
        // The import commits on its own, so it stands alone in its row. The row before writes a
        // version and thereby closes its transaction, so none is open when the import begins.
        // RefreshStructure looks at the first statement only to recognise it.
        r.push_back({{73}, {{Kind::ImportTemplate, "TEMPLATE"}}, 74});
        // Makes the four keys to granteduser anew, so that databases of differing origin end with
        // the same delete rules. The drops are not tolerant: the constraints from rows 46 and 49
        // must be there.
        std::vector<Statement> rekey;
        for (const auto& [table, onDelete] : std::vector<std::pair<QString, QString>>{
                 {"lap", setNull}, {"refresh", cascade}, {"tracklicens", setNull}, {"activity", setNull}}) {
            rekey.push_back(E(DropForeignKey(table, "granteduser")));
            rekey.push_back(E(
                ForeignKey(table, "granteduser", "granteduser", "granteduser", "autoid", cascade, onDelete)));
        }
        r.push_back({{74}, rekey, 75});
        r.push_back({{75}, {T(DropTrigger("au_participant", "participant"))}, 76});
        r.push_back({{76}, {E(TodayTimestamp("date"))}, 77});
        r.push_back({{77},
                     {E(TodayTimestamp("start")), E(TodayTimestamp("stopp")),
                      E("ALTER TABLE activity DROP COLUMN prel_start")},
                     78});
        r.push_back({{78}, {E("DROP TABLE dba.activity_usedcars")}, 79});
        r.push_back({{79}, {}, 80});
        r.push_back(
            {{80},
             {E("ALTER TABLE tracklicens ADD adress citext"), E("ALTER TABLE tracklicens ADD zipcode citext"),
              E("ALTER TABLE tracklicens ADD city citext"), E("ALTER TABLE tracklicens ADD notice2 citext")},
             81});
        r.push_back({{81},
                     {E("ALTER TABLE tracklicens ADD notice3 citext"),
                      E("ALTER TABLE tracklicens ADD notice4 citext")},
                     82});
        r.push_back({{82}, {E("ALTER TABLE activity ADD edited time")}, 83});
        // The server has no cast from a time to a timestamp, so USING adds the current date: 14:30
        // becomes 14:30 of the day of the upgrade. NULL stays NULL.
        r.push_back(
            {{83},
             {E("ALTER TABLE activity ALTER COLUMN edited TYPE timestamp USING current_date + edited, "
                "ALTER COLUMN edited SET DEFAULT " +
                NowDefault())},
             84});
        // The default reads the clock, so the server fills the existing rows too; they carry the
        // time of the upgrade, not of their last change.
        r.push_back(
            {{84}, {E("ALTER TABLE dba.participant ADD edited timestamp NULL DEFAULT " + NowDefault())}, 85});
        // The column is empty at first. The seed rows for insert versions 31 and 32 fill it with
        // the days since 2000-01-01.
        r.push_back({{85},
                     {E("ALTER TABLE activity ADD relday integer NULL"),
                      E("CREATE INDEX index_relday ON activity (relday)")},
                     86});
        // An index on the same column returns in row 144 under the name lap_realtime_idx.
        r.push_back({{86}, {E("DROP INDEX lap_realtime")}, 87});
        r.push_back(
            {{87},
             {E("ALTER TABLE lap ADD transponder bigint NULL"), E("ALTER TABLE lap ADD hit integer NULL"),
              E("ALTER TABLE lap ADD strength integer NULL")},
             88});
        r.push_back({{88},
                     {E("ALTER TABLE activity ADD staticflags integer NULL"),
                      E("ALTER TABLE activity ADD reversestart_from integer NULL"),
                      E("ALTER TABLE activity ADD bestlap_nrlap integer NULL DEFAULT 1"),
                      E("ALTER TABLE activity ADD isdropin smallint NULL DEFAULT 0")},
                     89});
        r.push_back({{89}, {E("ALTER TABLE car ADD grouping citext NULL")}, 90});
        r.push_back({{90}, {}, 91});
        // Text columns that hold a time stamp.
        const QString textNow = "DEFAULT to_char(clock_timestamp(), 'YYYY-MM-DD HH24:MI:SS.US')";
        r.push_back({{91, 92},
                     {E("ALTER TABLE person ADD email citext NULL"),
                      E("ALTER TABLE person ADD edited citext NULL " + textNow),
                      E("ALTER TABLE person ADD created citext NULL " + textNow),
                      E("ALTER TABLE person ADD sendme_email integer DEFAULT 1")},
                     93});
        // A person can be in several groups but in each one once. Deleting a group or a person
        // removes the links between them, not the other side.
        r.push_back({{93, 94},
                     {E("CREATE TABLE grp (id integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, name "
                        "citext NULL, "
                        "email citext NULL, date date NULL DEFAULT current_date, created " +
                        kTimestampNow + ", edited " + kTimestampNow + ", sendme_email integer DEFAULT 1)"),
                      E("CREATE TABLE grp_person (grp integer NOT NULL, person integer NOT NULL, PRIMARY KEY "
                        "(grp, person))"),
                      E(ForeignKey("grp_person", "grp", "grp", "grp", "id", cascade, cascade)),
                      E(ForeignKey("grp_person", "person", "person", "person", "autoid", cascade, cascade))},
                     95});
        r.push_back({{95}, {}, 96});
        r.push_back({{96}, {E("ALTER TABLE grp ADD person integer NULL")}, 97});
        r.push_back({{97, 98}, {E("ALTER TABLE tracklicens ADD notice5 citext")}, 99});
        r.push_back({{99, 100}, {}, 101});
        r.push_back({{101}, {E("ALTER TABLE participant ADD abandon smallint NULL DEFAULT 0")}, 102});
        // Row 137 widens this list by Red and Yellow.
        r.push_back({{102}, {E(StatusCheck("'Running','Stopped','Finished','Prepared','Locked'"))}, 103});
        // The key from lap to passing goes first, because the server refuses to drop a table that
        // a foreign key still refers to.
        r.push_back({{103},
                     {T(DropForeignKey("lap", "passing")), T("DROP TABLE dba.passing"),
                      T("ALTER TABLE dba.lap DROP COLUMN passing")},
                     104});
        r.push_back(
            {{104}, {T(DropForeignKey("car", "person")), T("ALTER TABLE dba.car DROP COLUMN person")}, 105});
        r.push_back({{105}, {T("ALTER TABLE dba.participant ADD notstarted smallint NULL DEFAULT 0")}, 106});
        r.push_back({{106}, {}, 107});
        r.push_back({{107}, {T("ALTER TABLE dba.participant ADD transponder bigint NULL")}, 108});
        // From here on a lap reaches its activity through its participant; DeleteTemporaryTree
        // counts laps that way.
        r.push_back({{108},
                     {T("ALTER TABLE car DROP COLUMN isracing"), T(DropForeignKey("lap", "activity")),
                      T("ALTER TABLE dba.lap DROP COLUMN activity")},
                     109});
        // The key of three columns lets a heat draw on the same source several times, each with
        // another first place. WriteStartPositions uses these columns to lock one rule. A rule
        // disappears when its heat or its source is deleted.
        r.push_back(
            {{109},
             {T("CREATE TABLE generatestartpos (activity integer NOT NULL, activitysource integer NOT NULL, "
                "startposmin integer NOT NULL DEFAULT 1, startposmax integer NULL DEFAULT 0, resultmin "
                "integer NOT "
                "NULL DEFAULT 1, resultposbetween integer NULL DEFAULT 0, edited " +
                kTimestampNow +
                ", locked integer NOT NULL DEFAULT 0, PRIMARY KEY (activity, activitysource, resultmin))"),
              T(ForeignKey("generatestartpos", "activity", "activity", "activity", "autoid", cascade,
                           cascade)),
              T(ForeignKey("generatestartpos", "activitysource", "activitysource", "activity", "autoid",
                           cascade, cascade))},
             110});
        r.push_back({{110}, {T("ALTER TABLE dba.person ADD transponder bigint NULL")}, 111});
        r.push_back({{111}, {E("ALTER TABLE dba.participant ADD number integer NULL")}, 112});
        r.push_back({{112}, {}, 113});
        r.push_back({{113}, {}, 114});
        // The new column of person is a plain number at first; row 134 ties it to this table.
        r.push_back(
            {{114},
             {E("CREATE TABLE licens (id integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, name citext "
                "NULL UNIQUE, rule integer NOT NULL DEFAULT 0)"),
              E("ALTER TABLE dba.person ADD licens integer NULL")},
             115});
        r.push_back({{115}, {E("ALTER TABLE activity ADD groupset integer NULL")}, 116});
        r.push_back({{116}, {E("ALTER TABLE activity ADD grouping integer NULL")}, 117});
        r.push_back(
            {{117},
             {E("CREATE TABLE country (id citext NOT NULL PRIMARY KEY CHECK (length(id) <= 3), name citext "
                "NOT NULL, alpha3 integer NOT NULL DEFAULT 0, edited " +
                kTimestampNow + ")")},
             118});
        r.push_back(
            {{118},
             {T("ALTER TABLE dba.person DROP COLUMN nationality"),
              T("ALTER TABLE dba.person ADD country citext NULL"),
              T(DropForeignKey("participant", "participant")),
              E(ForeignKey("participant", "participant", "country", "country", "id", cascade, setNull))},
             119});
        // A table made by row 117 has the column already, which is tolerated. For such a table the
        // next row just lifts NOT NULL and sets the default again.
        r.push_back({{119}, {T("ALTER TABLE country ADD edited time")}, 120});
        r.push_back(
            {{120},
             {E("ALTER TABLE country ALTER COLUMN edited TYPE timestamp, ALTER COLUMN edited DROP NOT NULL, "
                "ALTER COLUMN edited SET DEFAULT " +
                NowDefault())},
             121});
        r.push_back({{121},
                     {E("CREATE TABLE club (id integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, country "
                        "citext NULL, "
                        "name citext NULL, notice citext NULL, email citext NULL, adress citext NULL, "
                        "zipcode citext NULL, "
                        "town citext NULL, phone citext NULL, edited " +
                        kTimestampNow + ")"),
                      E(ForeignKey("club", "country", "country", "country", "id", cascade, setNull)),
                      E("ALTER TABLE dba.person ADD club integer NULL"),
                      E(ForeignKey("participant", "club", "club", "club", "id", cascade, setNull))},
                     122});
        // Row 8 may have dropped the table long ago, so its absence is accepted. The number is the
        // key here, while the unique transponder column keeps one code from standing under two
        // numbers; the id merely counts.
        r.push_back(
            {{122},
             {T("DROP TABLE dba.transponder"), E("CREATE TABLE transponder (id integer NOT NULL GENERATED BY "
                                                 "DEFAULT AS IDENTITY, number integer NOT "
                                                 "NULL PRIMARY KEY, transponder bigint NOT NULL UNIQUE, used "
                                                 "smallint NULL DEFAULT 1, grouping citext "
                                                 "NULL, marked smallint NULL DEFAULT 0)")},
             123});
        r.push_back({{123}, {}, 124});
        r.push_back({{124}, {E("ALTER TABLE dba.lap ADD status integer NULL DEFAULT 0")}, 125});
        r.push_back({{125}, {E("ALTER TABLE lap ADD edited timestamp NULL DEFAULT " + NowDefault())}, 126});
        r.push_back(
            {{126}, {T("ALTER TABLE dba.generatestartpos ADD debutantlast integer NULL DEFAULT 0")}, 127});
        r.push_back({{127, 128}, {}, 129});
        r.push_back({{129}, {E("ALTER TABLE dba.participant ADD active smallint NULL DEFAULT 0")}, 130});
        r.push_back(
            {{130}, {E("ALTER TABLE dba.participant ADD penaltypassingtime integer NULL DEFAULT 0")}, 131});
        r.push_back({{131},
                     {E("ALTER TABLE dba.person ADD latestclass citext NULL"),
                      E("ALTER TABLE dba.person ADD latestnumber integer NULL DEFAULT 0")},
                     132});
        r.push_back({{132}, {}, 133});
        r.push_back({{133}, {}, 134});
        r.push_back(
            {{134}, {E(ForeignKey("person", "licens", "licens", "licens", "id", cascade, setNull))}, 135});
        // Kept in a variable because row 143 needs the same list with one mode added.
        const QString modes = "'BestLap','BestLapHerring','NumberOfLaps','Point','Position','DiffTime',"
                              "'PointBestTime','PointRandom','PointStartPos'";
        r.push_back({{135}, {E(ResultModeCheck(modes))}, 136});
        r.push_back(
            {{136}, {E("ALTER TABLE dba.generatestartpos ADD startposbetween integer NULL DEFAULT 0")}, 137});
        r.push_back({{137, 138},
                     {E(StatusCheck("'Running','Stopped','Finished','Prepared','Locked','Red','Yellow'"))},
                     139});
        r.push_back({{139}, {E("ALTER TABLE dba.lap ADD sequence bigint NULL DEFAULT NULL")}, 140});
        r.push_back({{140}, {E("ALTER TABLE dba.lap ADD flag integer NULL DEFAULT NULL")}, 141});
        // TrustedStructureVersion recognises a database past this point by the traces of rows 140
        // and 141 in LAP. Nothing after them may bring the column person back or drop flag, or
        // that test would fail.
        r.push_back(
            {{141}, {T(DropForeignKey("lap", "person")), E("ALTER TABLE dba.lap DROP COLUMN person")}, 142});
        // Tolerant throughout, because a database lifted to 142 may have run this row before.
        r.push_back({{142},
                     {T("ALTER TABLE dba.activity DROP COLUMN frompos"),
                      T("ALTER TABLE dba.activity DROP COLUMN frombefore"),
                      T("ALTER TABLE dba.activity DROP COLUMN addparticipant_carpassing"),
                      T(DropForeignKey("activity", "parent_startpos")),
                      T("ALTER TABLE dba.activity DROP COLUMN parent_startpos"),
                      T("ALTER TABLE dba.activity DROP COLUMN reversestart_from")},
                     143});
        // Can run again on a finished database. Each key is dropped, tolerating its absence,
        // before it is added, the two tables are created when missing, and the licence column is
        // added when missing. The order matters as well: rule has to exist before the licences can
        // refer to it. The last statement repeats the full list of modes and adds PointPriority.
        r.push_back(
            {{143},
             {T(DropForeignKey("person", "person")),
              T(DropForeignKey("person", "licens")),
              E(ForeignKey("person", "licens", "licens", "licens", "id", cascade, setNull)),
              {Kind::E,
               "CREATE TABLE rule (id integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, name citext NULL "
               "UNIQUE, "
               "sortingorderpoints integer NOT NULL DEFAULT 0, points citext NULL, prioritypoints citext "
               "NULL, "
               "penaltypoint_disqualify integer NOT NULL DEFAULT 0, edited timestamp NULL DEFAULT " +
                   NowDefault() + ")",
               "RULE"},
              {Kind::E,
               "CREATE TABLE activity_rule (activity integer NOT NULL PRIMARY KEY, randomresult integer NOT "
               "NULL "
               "DEFAULT 0, randomstartpos integer NOT NULL DEFAULT 0, sortingorderpoints integer NOT NULL "
               "DEFAULT 0, "
               "points citext NULL, prioritypoints citext NULL, penaltypoint_disqualify integer NOT NULL "
               "DEFAULT 0, "
               "edited timestamp NULL DEFAULT " +
                   NowDefault() + ")",
               "ACTIVITY_RULE"},
              {Kind::T, "ALTER TABLE dba.tracklicens ADD rule integer NULL DEFAULT NULL", "TRACKLICENS",
               "RULE"},
              T(DropForeignKey("tracklicens", "rule")),
              E(ForeignKey("tracklicens", "rule", "rule", "rule", "id", cascade, setNull)),
              T(DropForeignKey("activity_rule", "activity")),
              E(ForeignKey("activity_rule", "activity", "activity", "activity", "autoid", cascade, cascade)),
              E(ResultModeCheck(modes + ",'PointPriority'"))},
             144});
        // A season of races: what is read for every passing and every race change is found
        // through an index, among the open activities or the shown days, not in the history.
        // Databases whose tables came from the steps above lack the delivered indexes too.
        std::vector<Statement> season;
        // The columns go into one pair of brackets, and the server wants a second pair around an
        // expression, so "(date::date)" is passed with its own. With a condition the index covers
        // just the matching rows. IF NOT EXISTS compares names, not definitions: an index of the
        // same name is kept even if its columns or condition differ.
        const auto index = [&](const QString& name, const QString& table, const QString& columns,
                               const QString& where = QString()) {
            season.push_back(
                E(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON dba.%2 (%3)").arg(name, table, columns) +
                  (where.isEmpty() ? QString() : " WHERE " + where)));
        };
        // The condition comes from the function that the queries use, so the planner can match the
        // two. If the status list changes, databases past this row keep the old condition, so such
        // a change needs a further step that makes the index anew.
        index("activity_open_heat", "activity", "start", SqlStatusIn("status", kOpenHeatStatuses));
        index("activity_unfinished", "activity", "parent", SqlStatusIn("status", kUnfinishedStatuses));
        // The column is a timestamp since row 76, so the day has to be indexed as an expression;
        // queries must write date::date to use it.
        index("activity_day", "activity", "(date::date)");
        index("activity_parent", "activity", "parent");
        // Rows 19 and 85 made this index and index_relday; for databases that ran them these two
        // statements do nothing.
        index("activity_date", "activity", "date");
        index("index_relday", "activity", "relday");
        index("activity_edited", "activity", "edited");
        index("participant_activity", "participant", "activity");
        index("participant_edited", "participant", "edited");
        index("lap_participant", "lap", "participant");
        // Sorted by transponder first, so it also serves a search for a transponder alone.
        index("lap_transponder_time", "lap", "transponder, passingtime");
        index("lap_realtime_idx", "lap", "realtime");
        index("lap_edited", "lap", "edited");
        // Served by the one above.
        season.push_back(E("DROP INDEX IF EXISTS dba.lap_transponder"));
        // How many activities are open, so that the planner does not take the partial indexes
        // for large and join the history to them.
        season.push_back(E("CREATE STATISTICS IF NOT EXISTS dba.activity_status_lower ON (" +
                           SqlStatusKey("status") + ") FROM dba.activity"));
        // How few participants are disqualified, so that the fastest laps of a period start
        // from its laps, not from every participant.
        season.push_back(E("CREATE STATISTICS IF NOT EXISTS dba.participant_disq ON (COALESCE(disq, 0)) FROM "
                           "dba.participant"));
        // Creating statistics only defines them; ANALYZE collects the figures, and it may run
        // inside a transaction. Without it the planner would go on estimating without them until
        // the table is next analysed.
        season.push_back(E("ANALYZE dba.activity"));
        season.push_back(E("ANALYZE dba.participant"));
        r.push_back({{144}, season, 145});
        // The month's fastest laps are read from the fastest of the month only, not from all of them.
        r.push_back({{145},
                     {E("CREATE INDEX IF NOT EXISTS lap_month_fastest ON dba.lap (date_trunc('month', realtime), "
                        "laptime, autoid) WHERE laptime > 0 AND (status = 0 OR status = 5)"),
                      E("CREATE INDEX IF NOT EXISTS participant_bonus ON dba.participant (penaltytime) WHERE "
                        "penaltytime < 0")},
                     146});
        // A further step goes in as a row whose entry is the version that the last one writes, 146
        // now. kCurrentStructureVersion has to lie above that entry, or RefreshStructure returns
        // before it reaches the row.
        return r;
    }();
    return rows;
}

// Answers for the state at this moment, so an object made by an earlier statement of the same row
// already counts.
bool ShouldRun(UpgradeExecutor& run, const Statement& s) {
    if (!s.unlessColumn.isEmpty())
        return !run.ColumnExists(s.unlessTable, s.unlessColumn);
    if (!s.unlessTable.isEmpty())
        return !run.TableExists(s.unlessTable);
    return true;
}
// Below 142 the row is not taken on its word: before the version rows were guarded any user
// could lower it, and the older rows drop tables and hand out rights as the owner. Row 140
// adds LAP.FLAG and row 141 drops LAP.PERSON, neither of them tolerating the other state,
// so tables that show both are past 141 whatever the row says; 142 and 143 may run again.
int TrustedStructureVersion(UpgradeExecutor& run) {
    constexpr int kPast141 = 142;
    const int stored = run.ReadVersion(kStructureRow);
    // All of these have to hold. A stored 20 with FLAG present and PERSON gone becomes 142, while
    // a stored 141 with PERSON still there stays 141, and row 141 then drops the column. Zero, a
    // negative value and anything from 142 on pass through unchanged.
    if (stored > 0 && stored < kPast141 && run.ColumnExists("LAP", "FLAG") &&
        !run.ColumnExists("LAP", "PERSON"))
        return kPast141;
    return stored;
}
} // namespace

// False means that the template import failed; a failing statement reaches the caller as an
// exception instead. Steps committed before either of them stay, so the next call picks up where
// this one stopped.
bool RefreshStructure(UpgradeExecutor& run) {
    const int stored = TrustedStructureVersion(run);
    // A current database is left without a transaction or any statement from the table.
    if (stored >= kCurrentStructureVersion)
        return true;
    const std::vector<Row>& rows = Rows();
    const size_t first = EnteredRow(rows, stored);
    // True from BEGIN until the COMMIT has gone through, so the handler below knows whether there
    // is anything to roll back.
    bool open = false;
    try {
        for (size_t i = first; i < rows.size(); ++i) {
            const Row& row = rows[i];
            const bool import =
                !row.statements.empty() && row.statements.front().kind == Kind::ImportTemplate;
            // Leaves with the version unchanged, so the next run tries the import again. The
            // previous row has committed, so no transaction is left open by this return.
            if (import) {
                // The import commits on its own.
                if (!run.ImportTable(row.statements.front().sql))
                    return false;
            } else if (!open) {
                // Opened by the first row after a commit. Rows that write no version leave it open
                // for their successors.
                run.Execute("BEGIN TRANSACTION");
                open = true;
            }
            for (const Statement& s : row.statements) {
                // The import has already run above. A statement whose table or column is there is
                // passed over, which is what lets a row run twice.
                if (s.kind == Kind::ImportTemplate || !ShouldRun(run, s))
                    continue;
                if (s.kind == Kind::E)
                    run.Execute(s.sql);
                else
                    run.ExecuteUpdate(s.sql);
            }
            // Skips the version and the commit, so an error in a following row undoes this one
            // too.
            if (row.writes == 0)
                continue;
            // Stands before the COMMIT, so changes and version become valid together. Were it
            // written afterwards, a break in between would leave changed tables with the old
            // number, and statements that tolerate nothing would fail on the next run. After an
            // import no transaction is open and the version is written on its own.
            run.SetNewVersion(kStructureRow, row.writes, kStructureName);
            if (open) {
                run.Execute("COMMIT TRANSACTION");
                open = false;
            }
        }
    } catch (...) {
        if (open) {
            try {
                // A rollback can fail as well, for instance on a lost connection. That second
                // error is swallowed, so that the caller gets the one that stopped the upgrade.
                run.Execute("ROLLBACK TRANSACTION");
            } catch (...) {
            }
        }
        throw;
    }
    return true;
}
