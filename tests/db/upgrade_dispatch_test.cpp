/*
 * Checks which upgrade steps run for a stored version, without a database. RecordingExecutor
 * answers the steps' questions from its own fields and notes, in order, what they ask to have
 * done. A test stores a starting version, runs RefreshStructure, MakeInserts, RefreshView or the
 * whole RunChain, and compares the calls and the versions written. Version 10001 belongs to the
 * structure, 10006 to the inserts and 10005 to the views. The structure ends at 146 and the
 * inserts at 55.
 */
#include "keldra/db/kalveroupgrade.h"
#include "keldra/db/seedrows.h"
#include "keldra/db/structuresteps.h"
#include "keldra/db/upgradeexecutor.h"
#include "tests/support/dbfixture.h"

#include <QMap>
#include <QStringList>
#include <gtest/gtest.h>

namespace {
// Records what the steps ask for, in order; runs nothing.
class RecordingExecutor : public UpgradeExecutor {
public:
    // An id that is not in the map reads as 0.
    QMap<int, int> versions; // what ReadVersion answers
    bool importSucceeds = true;
    QStringList rowsPresent; // HasRow queries that find a row
    QStringList calls;

    // The prefix keeps the two ways of running a statement apart in the list: "E " for Execute and
    // "T " for ExecuteUpdate.
    void Execute(const QString& sql) override { calls << "E " + sql; }
    void ExecuteUpdate(const QString& sql) override { calls << "T " + sql; }
    // The query is compared as text, so an entry in rowsPresent must match the step's SQL letter
    // for letter.
    bool HasRow(const QString& sql) override { return rowsPresent.contains(sql); }
    // The answers are fixed: each table exists and no column does, so a step that asks about a
    // column is told that it is missing.
    bool TableExists(const QString&) override { return true; }
    bool ColumnExists(const QString&, const QString&) override { return false; }
    bool ImportTable(const QString& table) override {
        calls << "import " + table;
        return importSucceeds;
    }
    bool AddUser(const QString& user, const QString&) override {
        calls << "user " + user;
        return true;
    }
    void SetSetting(int id, const QString& value) override {
        calls << QString("setting %1=%2").arg(id).arg(value);
    }
    int ReadVersion(int id) override { return versions.value(id, 0); }
    void SetNewVersion(int id, int version, const QString& name) override {
        calls << QString("version %1=%2 %3").arg(id).arg(version).arg(name);
        // Stored as well as noted, so that a later ReadVersion sees the new version, and a second
        // run on the same executor goes on from there.
        versions[id] = version;
    }

    QStringList Versions(int id) const { return calls.filter(QString("version %1=").arg(id)); }
    // The statements run before the first version written.
    QStringList FirstRow() const {
        QStringList row;
        for (const QString& c : calls) {
            if (c.startsWith("version"))
                break;
            row << c;
        }
        return row;
    }
};

// The run must report success whatever the version, also when there is nothing to do.
RecordingExecutor StructureFrom(int version) {
    RecordingExecutor run;
    run.versions[10001] = version;
    EXPECT_TRUE(RefreshStructure(run));
    return run;
}
} // namespace

TEST(StructureDispatch, SharedEntriesRunOneRowAndWriteItsVersion) {
    struct Case {
        std::vector<int> entries;
        int writes;
        const char* statement; // a statement of the row
    };
    for (const Case& c :
         {Case{{23, 24, 25}, 26, "DROP COLUMN tracklicens"},
          Case{{57, 58, 59, 60, 61, 62}, 63, "CREATE TABLE racetemplatevalue"},
          Case{{91, 92}, 93, "person ADD email"}, Case{{28, 32}, 33, "CREATE TABLE refresh"}}) {
        // The row run from the first entry is the pattern; the other entries that share it must
        // give the very same calls before their first version.
        const QStringList first = StructureFrom(c.entries.front()).FirstRow();
        EXPECT_FALSE(first.filter(c.statement).isEmpty()) << c.writes;
        for (int entry : c.entries) {
            RecordingExecutor run = StructureFrom(entry);
            EXPECT_EQ(run.FirstRow(), first) << entry;
            ASSERT_FALSE(run.Versions(10001).isEmpty());
            EXPECT_EQ(run.Versions(10001).front(),
                      QString("version 10001=%1 Structure version").arg(c.writes))
                << entry;
            // The shared row is only the start: the run goes on through the later rows to the end.
            EXPECT_EQ(run.Versions(10001).back(), "version 10001=146 Structure version") << entry;
        }
    }
}

TEST(StructureDispatch, RowsThatContinueWriteOnlyAtTheEndOfTheChain) {
    RecordingExecutor run = StructureFrom(1);
    // Starting at 1, nothing is written before 6, so FirstRow holds the statements of all the rows
    // passed on the way.
    EXPECT_EQ(run.Versions(10001).front(), "version 10001=6 Structure version");
    const QStringList first = run.FirstRow();
    EXPECT_FALSE(first.filter("\"DBA\" LOGIN PASSWORD").isEmpty());
    EXPECT_FALSE(first.filter("CREATE ROLE \"NORMALUSER\"").isEmpty());
    // Every later row writes a higher version, ending at 146.
    int last = 0;
    for (const QString& written : run.Versions(10001)) {
        // Takes the number out of the noted text: "version 10001=6 Structure version" gives "6
        // Structure version" after the equals sign, and then 6.
        const int value = written.section('=', 1).section(' ', 0, 0).toInt();
        // Strictly greater, so writing the same version twice fails too.
        EXPECT_GT(value, last) << written.toStdString();
        last = value;
    }
    EXPECT_EQ(last, 146);
}

TEST(StructureDispatch, NoRowLetsTheUsersGroupMakeRolesOrTables) {
    const QStringList group = StructureFrom(1).calls.filter("\"NORMALUSER\"");
    ASSERT_FALSE(group.isEmpty());
    for (const QString& call : group)
        EXPECT_FALSE(call.contains("CREATEROLE") || call.contains("CREATE ON SCHEMA")) << call.toStdString();
}

TEST(StructureDispatch, NothingRunsAtZeroOrAtTheTarget) {
    // 0 means that no version is stored, 146 is the target, and 200 and -1 lie outside the range.
    // None of them may start a step or write a version.
    for (int version : {0, 146, 200, -1}) {
        RecordingExecutor run = StructureFrom(version);
        EXPECT_TRUE(run.calls.isEmpty()) << version << run.calls.join("\n").toStdString();
    }
}

TEST(StructureDispatch, EachRowCommitsWithItsVersion) {
    RecordingExecutor run = StructureFrom(140);
    // The version is written between BEGIN and COMMIT, so a row's change and its version are
    // stored together or not at all.
    EXPECT_EQ(run.calls.mid(0, 2), QStringList({"E BEGIN TRANSACTION",
                                                "E ALTER TABLE dba.lap ADD flag integer NULL DEFAULT NULL"}));
    EXPECT_EQ(run.calls.mid(2, 2),
              QStringList({"version 10001=141 Structure version", "E COMMIT TRANSACTION"}));
    EXPECT_EQ(run.calls.last(), "E COMMIT TRANSACTION");
}

TEST(StructureDispatch, MissingTemplateFileStopsAt73AndTheChainWithIt) {
    RecordingExecutor run;
    run.versions[10001] = 73;
    // The inserts are behind as well, at 19, so they would have work to do if the chain went on
    // after the failure.
    run.versions[10006] = 19;
    run.importSucceeds = false;
    EXPECT_FALSE(KalveroUpgrade::RunChain(run));
    // The guard of the version rows goes on before any step reads them.
    ASSERT_EQ(run.calls.size(), 3);
    EXPECT_EQ(run.calls.mid(0, 2).filter("keldra_version_guard").size(), 2);
    EXPECT_EQ(run.calls.mid(2), QStringList{"import TEMPLATE"});
    EXPECT_EQ(run.versions.value(10001), 73);

    run.calls.clear();
    run.importSucceeds = true;
    EXPECT_TRUE(KalveroUpgrade::RunChain(run));
    // Index 2, because the two guard statements come first in this run too. The import that failed
    // is the first step repeated.
    EXPECT_EQ(run.calls.value(2), "import TEMPLATE");
    EXPECT_EQ(run.Versions(10001).front(), "version 10001=74 Structure version");
    EXPECT_EQ(run.versions.value(10001), 146);
    EXPECT_EQ(run.versions.value(10000), 335);
    EXPECT_EQ(run.calls.last(), "E COMMIT");
}

TEST(SeedDispatch, EnteredAt33RunsTheTailInTableOrder) {
    RecordingExecutor run;
    run.versions[10006] = 33;
    EXPECT_TRUE(MakeInserts(run));
    // COUNTRY and CLUB are imported twice, before and after the five users, because the steps on
    // the way each ask for their own import.
    QStringList expected{
        "E UPDATE DBA.ACTIVITY SET STATUS='Finished' WHERE ACTIVITY.PARENT IS NULL AND NOT ISDROPIN=1",
        "user quordriver", "import COUNTRY", "import CLUB"};
    for (int i = 1; i <= 5; ++i)
        expected << QString("user quorserver%1").arg(i);
    expected << "import COUNTRY"
             << "import CLUB";
    ASSERT_EQ(run.calls.mid(0, expected.size()), expected);
    const QStringList rest = run.calls.mid(expected.size());
    // Asserted before the entries are used, since reading past the end of the list is not allowed.
    ASSERT_EQ(rest.size(), 3);
    EXPECT_TRUE(rest[0].contains("'Folkrace 6', 1, '7,5,4,3,2,1', '1,2,3',0"));
    EXPECT_TRUE(rest[1].contains("'Folkrace 5', 1, '6,4,3,2,1', '1,2,3',0"));
    EXPECT_EQ(rest[2], "version 10006=55 Insert version");
}

TEST(SeedDispatch, EntryPointsTable) {
    struct Case {
        int stored;
        QStringList firstCalls;
        int callCount; // including the version
    };
    const QString version = "version 10006=55 Insert version";
    // 0, 40, 52, 55 and 60 start no step and only write the version, even 60, which lies above it.
    // From 46 there are 11 calls: one import, five users, two imports, two inserts and the
    // version. From 53 there are 5. A count of -1 leaves the number unchecked.
    for (const Case& c :
         {Case{0, {version}, 1}, Case{55, {version}, 1}, Case{60, {version}, 1}, Case{40, {version}, 1},
          Case{52, {version}, 1}, Case{46, {"import CLUB", "user quorserver1"}, 1 + 5 + 2 + 2 + 1},
          Case{53, {"import COUNTRY", "import CLUB"}, 2 + 2 + 1}, Case{26, {"setting 21=600"}, -1}}) {
        RecordingExecutor run;
        run.versions[10006] = c.stored;
        EXPECT_TRUE(MakeInserts(run));
        EXPECT_EQ(run.calls.mid(0, c.firstCalls.size()), c.firstCalls) << c.stored;
        if (c.callCount >= 0) {
            EXPECT_EQ(run.calls.size(), c.callCount) << c.stored;
        }
        EXPECT_EQ(run.calls.last(), version) << c.stored;
    }
}

TEST(SeedDispatch, TemplatesAreInsertedOnlyForMissingTypes) {
    RecordingExecutor run;
    run.versions[10006] = 22;
    // The template of type 6 is reported as present, so only types 1 and 7 are inserted.
    run.rowsPresent << "SELECT 1 FROM DBA.RACETEMPLATE WHERE TYPEOF_TEMPLATE=6";
    MakeInserts(run);
    const QStringList inserts = run.calls.filter("INSERT INTO DBA.RACETEMPLATE");
    EXPECT_EQ(inserts,
              QStringList({"T INSERT INTO DBA.RACETEMPLATE (NAME,TYPEOF_TEMPLATE) VALUES ('Lottad',1)",
                           "T INSERT INTO DBA.RACETEMPLATE (NAME,TYPEOF_TEMPLATE) VALUES "
                           "('Tid+Heat+Final',7)"}));
}

TEST(SeedDispatch, RefreshViewWritesOnlyWhenBelowOne) {
    RecordingExecutor run;
    run.versions[10005] = 1;
    EXPECT_TRUE(KalveroUpgrade::RefreshView(run));
    EXPECT_TRUE(run.calls.isEmpty());
    run.versions[10005] = 0;
    EXPECT_TRUE(KalveroUpgrade::RefreshView(run));
    // The version is the only call: the views step runs no statement through the executor.
    EXPECT_EQ(run.calls, QStringList{"version 10005=1 Views version"});
}
