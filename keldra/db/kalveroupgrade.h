#pragma once

#include "keldra/db/schemaupgrade.h"

class UpgradeExecutor;

// The schema upgrade of this release: version rows 10000-10006 of GENERALSETTING, the
// structure rows, the seed rows and the rights. The programs install it at start.
class KalveroUpgrade : public SchemaUpgrade {
public:
    static constexpr int TotalRow = 10000;

    bool NeedToUpdate(CKalveroDB& db) override;
    bool Upgrade(CKalveroDB& db) override;
    void RefreshStuff(CKalveroDB& db) override;

    // The whole chain on an executor; false when a step stopped it.
    static bool RunChain(UpgradeExecutor& run);
    static bool RefreshFunctions(UpgradeExecutor& run);
    static bool RefreshProcedure(UpgradeExecutor& run);
    static bool RefreshTrigger(UpgradeExecutor& run);
    static bool RefreshView(UpgradeExecutor& run);
    // The trigger that keeps the version rows to the owner of the database.
    static void InstallVersionGuard(UpgradeExecutor& run);
};
