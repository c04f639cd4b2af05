#pragma once

class UpgradeExecutor;

// Rows, users and groups the programs expect, from the stored insert version (row 10006)
// on; writes version 55 and answers true. Every row may run again after a failure part
// of the way: roles are created or altered, rows are added only when missing.
bool MakeInserts(UpgradeExecutor& run);

// The table rights of NORMALUSER and ZENDOR.
void GrantUser(UpgradeExecutor& run);

// Passwords the upgrade gives the service users.
namespace ServiceUsers {
inline constexpr const char* DriverPassword = "quordrive7";
inline constexpr const char* ServerPassword = "vroom";
inline constexpr const char* RootPassword = "LPOOPDB64146";
} // namespace ServiceUsers
