// The writer of the change stamps in DBA.REFRESH.
#include "keldra/db/currentracerecord.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/sqltext.h"

void CKalveroDB::TimeToRefreshItem(const QString& type, const MiCDateTime* time) {
    InsertRefreshItem(type, time);
}

void CKalveroDB::InsertRefreshItem(const QString& type, const MiCDateTime* time) {
    const QString typeLiteral = SqlQuote(type);
    const QString when = time ? SqlTime(*time) : QString(SqlNow);
    const QString stamp =
        "UPDATE DBA.REFRESH SET REFRESHED = " + when + " WHERE NAME ='ROOT' AND TYPE=" + typeLiteral;
    try {
        try {
            // The type's row stamped, or made where it has none yet, in one statement. No row
            // without user KALVEROROOT: nothing is inserted then.
            ExecuteInsertOrRaise(
                "WITH STAMPED AS (" + stamp +
                " RETURNING 1) INSERT INTO DBA.REFRESH (NAME,TYPE,GRANTEDUSER) SELECT 'ROOT'," + typeLiteral +
                ",AUTOID FROM DBA.GRANTEDUSER G WHERE G.GRANTEDUSER='KALVEROROOT' AND NOT "
                "EXISTS (SELECT 1 FROM STAMPED)");
        } catch (const CDBException& e) {
            // Another program made the new type's row first: stamp its row instead.
            if (!e.HasNative("-193"))
                throw;
            ExecuteSQL(stamp);
        }
        CCurrentRaceRecord::DeleteTypeRefresh(type);
    } catch (const CDBException& e) {
        LogException(e, __LINE__);
        throw;
    }
}
