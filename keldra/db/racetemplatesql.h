#pragma once

#include <QString>

class CKalveroDB;

// The rows of DBA.RACETEMPLATE that the template window writes.
namespace RaceTemplateSql {
// A template of that name (compared without regard to case) exists.
bool Exists(CKalveroDB* db, const QString& name);
// A template without values of the kind (TYPEOF_TEMPLATE).
void Insert(CKalveroDB* db, const QString& name, int kind);
} // namespace RaceTemplateSql
