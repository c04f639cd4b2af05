/*
 * Looks up and adds race templates by name, with the name quoted by SqlQuote in both statements.
 * Insert does not check for an existing name itself.
 */
#include "keldra/db/racetemplatesql.h"

#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/sqltext.h"

namespace RaceTemplateSql {

bool Exists(CKalveroDB* db, const QString& name) {
    CKalveroRecord rs(db);
    // False also when the query does not open.
    return rs.Open("SELECT NAME FROM DBA.RACETEMPLATE WHERE NAME=" + SqlQuote(name)) && !rs.IsEOF();
}

void Insert(CKalveroDB* db, const QString& name, int kind) {
    db->ExecuteSQL("INSERT INTO DBA.RACETEMPLATE(NAME,TYPEOF_TEMPLATE) VALUES(" + SqlQuote(name) + "," +
                   QString::number(kind) + ")");
}

} // namespace RaceTemplateSql
