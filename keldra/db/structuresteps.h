#pragma once

class UpgradeExecutor;

inline constexpr int kStructureRow = 10001;
inline constexpr int kCurrentStructureVersion = 146;

// Brings the tables from the stored structure version (row 10001) to the current one, one numbered
// row at a time. Each row runs in a transaction of its own together with the version it
// writes, so a failing statement leaves that row undone and the version where it was;
// the error is raised. False only when the TEMPLATE file for version 73 is missing.
bool RefreshStructure(UpgradeExecutor& run);
