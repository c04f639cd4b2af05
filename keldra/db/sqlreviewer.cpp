/*
 * Holds the one installed statement reviewer; the mutex guards replacing and fetching it, and
 * callers share its ownership.
 */
#include "keldra/db/sqlreviewer.h"

#include <mutex>

namespace {
std::mutex g_Mutex;
std::shared_ptr<SqlReviewer> g_Reviewer;
} // namespace

void InstallSqlReviewer(std::shared_ptr<SqlReviewer> reviewer) {
    std::lock_guard lock(g_Mutex);
    g_Reviewer = std::move(reviewer);
}

std::shared_ptr<SqlReviewer> CurrentSqlReviewer() {
    std::lock_guard lock(g_Mutex);
    return g_Reviewer;
}
