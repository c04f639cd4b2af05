#pragma once

#include <memory>

class CKalveroDB;

// The schema upgrade that the log-on runs. Until one is installed, every database
// counts as current and the log-on runs no upgrade.
class SchemaUpgrade {
public:
    virtual ~SchemaUpgrade() = default;
    virtual bool NeedToUpdate(CKalveroDB& db) = 0;
    // Runs the chain on the open "DBA" connection (the log-on has shown the progress
    // window): the refresh steps and the seed rows and, only when all answered true, the
    // rights, the total version and COMMIT. False when a step stopped the chain.
    virtual bool Upgrade(CKalveroDB& db) = 0;
    // Functions, procedures, triggers, views and rights, ignoring their results.
    virtual void RefreshStuff(CKalveroDB& db) = 0;
};

void InstallSchemaUpgrade(std::shared_ptr<SchemaUpgrade> upgrade);
std::shared_ptr<SchemaUpgrade> CurrentSchemaUpgrade();
