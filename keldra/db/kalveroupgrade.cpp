#include "keldra/db/kalveroupgrade.h"

#include "keldra/db/kalverodb.h"
#include "keldra/db/rolesql.h"
#include "keldra/db/seedrows.h"
#include "keldra/db/structuresteps.h"
#include "keldra/db/upgradeexecutor.h"
#include "keldra/util/generalsettings.h"

namespace {
// What the owner alone can change, read from the catalogue: the guard of the version rows is
// in place and the group of ordinary users holds no right to make roles or tables. A version
// row cannot tell, since before the guard any user could write it.
const char* const kOwnersRightsHold =
    "SELECT 1 WHERE EXISTS (SELECT 1 FROM pg_trigger WHERE tgrelid = to_regclass('dba.generalsetting') "
    "AND tgname = 'keldra_version_guard' AND tgenabled IN ('O', 'A')) "
    "AND NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'NORMALUSER' AND rolcreaterole) "
    "AND NOT EXISTS (SELECT 1 FROM pg_namespace n, aclexplode(n.nspacl) a WHERE n.nspname = 'dba' "
    "AND a.privilege_type = 'CREATE' AND a.grantee = (SELECT oid FROM pg_roles WHERE rolname = "
    "'NORMALUSER'))";

// The table rights, and none to make roles or tables for the group of ordinary users: an
// earlier upgrade gave it both, with which any user could make himself the owner.
void GrantRights(UpgradeExecutor& run) {
    GrantUser(run);
    run.Execute(RevokeResourceDbaSql("NORMALUSER"));
}
} // namespace

bool KalveroUpgrade::NeedToUpdate(CKalveroDB& db) {
    if (GetIntValueFromGeneralSettings(TotalRow, &db) < CKalveroDB::CurrentTotalVersion)
        return true;
    // Structure rows added since the total was last raised: the chain runs them and finds
    // everything else current.
    if (GetIntValueFromGeneralSettings(kStructureRow, &db) < kCurrentStructureVersion)
        return true;
    // A database made before the guard, whatever account logs on first: the chain, run by the
    // owner, finds its versions current and only mends these.
    DbUpgradeExecutor run(db);
    return !run.HasRow(kOwnersRightsHold);
}

bool KalveroUpgrade::Upgrade(CKalveroDB& db) {
    DbUpgradeExecutor run(db);
    return RunChain(run);
}

void KalveroUpgrade::RefreshStuff(CKalveroDB& db) {
    DbUpgradeExecutor run(db);
    RefreshFunctions(run);
    RefreshProcedure(run);
    RefreshTrigger(run);
    RefreshView(run);
    GrantRights(run);
}

bool KalveroUpgrade::RunChain(UpgradeExecutor& run) {
    // Before any step reads a version row, so that none of them is written by another
    // account from here on.
    InstallVersionGuard(run);
    const bool done = RefreshStructure(run) && RefreshFunctions(run) && RefreshProcedure(run) &&
                      RefreshTrigger(run) && RefreshView(run) && MakeInserts(run);
    if (!done)
        return false;
    GrantRights(run);
    run.SetNewVersion(TotalRow, CKalveroDB::CurrentTotalVersion, "Total version");
    run.Execute("COMMIT");
    return true;
}

bool KalveroUpgrade::RefreshFunctions(UpgradeExecutor& run) {
    // Functions of older releases; the system keeps no logic in the database.
    for (const char* name : {"GetChildAutoId", "GetMaxPassingTimeRunningAct",
                             "GetNextMaxPassingTimeRunningAct", "GetMinDiffTime", "GetMinDiffTimeFinished"})
        run.ExecuteUpdate(QStringLiteral("DROP FUNCTION IF EXISTS %1").arg(name));
    run.SetNewVersion(10003, 30, "Function version");
    return true;
}

bool KalveroUpgrade::RefreshProcedure(UpgradeExecutor& run) {
    run.SetNewVersion(10002, 9, "Procedure version");
    return true;
}

bool KalveroUpgrade::RefreshTrigger(UpgradeExecutor& run) {
    // The notices that keep the communication program's look-ups fresh; the same text
    // as in the delivered database.
    run.ExecuteUpdate(
        "CREATE OR REPLACE FUNCTION dba.keldra_changed() RETURNS trigger LANGUAGE plpgsql AS "
        "$$ BEGIN PERFORM pg_notify('keldra_' || lower(TG_TABLE_NAME), ''); RETURN NULL; END $$");
    for (const char* table : {"car", "participant"})
        run.ExecuteUpdate(QStringLiteral("CREATE OR REPLACE TRIGGER keldra_changed AFTER INSERT OR UPDATE OR "
                                         "DELETE OR TRUNCATE ON dba.%1 FOR EACH STATEMENT EXECUTE FUNCTION "
                                         "dba.keldra_changed()")
                              .arg(table));
    InstallVersionGuard(run);
    run.SetNewVersion(10004, 61, "Trigger version");
    return true;
}

void KalveroUpgrade::InstallVersionGuard(UpgradeExecutor& run) {
    // The version rows steer this upgrade, which runs as the owner: a user who could lower
    // them would have the owner re-run old steps. Same text as in the delivered database.
    run.Execute(
        "CREATE OR REPLACE FUNCTION dba.keldra_version_guard() RETURNS trigger LANGUAGE plpgsql "
        "SET search_path = pg_catalog AS "
        "$$ BEGIN IF ((TG_OP <> 'INSERT' AND OLD.autoid >= 10000) OR (TG_OP <> 'DELETE' AND NEW.autoid >= "
        "10000)) AND NOT pg_has_role(current_user, (SELECT relowner FROM pg_class WHERE oid = TG_RELID), "
        "'USAGE') THEN RAISE EXCEPTION 'Only the owner of the database changes its version rows' USING "
        "ERRCODE = 'insufficient_privilege'; END IF; IF TG_OP = 'DELETE' THEN RETURN OLD; END IF; RETURN "
        "NEW; END $$");
    run.Execute("CREATE OR REPLACE TRIGGER keldra_version_guard BEFORE INSERT OR UPDATE OR DELETE ON "
                "dba.generalsetting FOR EACH ROW EXECUTE FUNCTION dba.keldra_version_guard()");
}

bool KalveroUpgrade::RefreshView(UpgradeExecutor& run) {
    if (run.ReadVersion(10005) <= 0)
        run.SetNewVersion(10005, 1, "Views version");
    return true;
}
