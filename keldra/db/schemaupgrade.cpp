/*
 * Holds the one installed schema upgrade; the mutex lets threads replace and fetch it, and each
 * caller shares ownership.
 */
#include "keldra/db/schemaupgrade.h"

#include <mutex>

namespace {
std::mutex g_Mutex;
std::shared_ptr<SchemaUpgrade> g_Upgrade;
} // namespace

void InstallSchemaUpgrade(std::shared_ptr<SchemaUpgrade> upgrade) {
    std::lock_guard lock(g_Mutex);
    g_Upgrade = std::move(upgrade);
}

std::shared_ptr<SchemaUpgrade> CurrentSchemaUpgrade() {
    std::lock_guard lock(g_Mutex);
    return g_Upgrade;
}
