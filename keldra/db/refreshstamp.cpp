// The writer of the change stamps in DBA.REFRESH.
#include "keldra/db/currentracerecord.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/sqltext.h"

void CKalveroDB::TimeToRefreshItem(const QString& type, const MiCDateTime* time) {
    InsertRefreshItem(type, time);
}

// Looks for the type's ROOT row, inserts it when absent and otherwise updates REFRESHED. If the
// lookup does not open, nothing is stamped.
void CKalveroDB::InsertRefreshItem(const QString& type, const MiCDateTime* time) {
    const QString typeLiteral = SqlQuote(type);
    try {
        bool exists = false;
        {
            // The inner block ends the record's life before any write is made on the same
            // connection.
            CKalveroRecord rs(this);
            if (!rs.Open("SELECT 1 FROM DBA.REFRESH WHERE NAME='ROOT' AND TYPE =" + typeLiteral, true))
                return;
            exists = !rs.IsEOF();
        }
        if (!exists) {
            try {
                // No row without user KALVEROROOT: nothing is inserted then.
                ExecuteSQL("INSERT INTO DBA.REFRESH (NAME,TYPE,GRANTEDUSER) SELECT  'ROOT'," + typeLiteral +
                           ",AUTOID FROM DBA.GRANTEDUSER G WHERE G.GRANTEDUSER='KALVEROROOT'");
                // Called after the insert as well as after the update, so both ways of stamping
                // end with it.
                CCurrentRaceRecord::DeleteTypeRefresh(type);
                return;
            } catch (const CDBException& e) {
                // Another program stamped the new type first: stamp its row instead.
                if (!e.HasNative("-193"))
                    throw;
            }
        }
        const QString when = time ? SqlTime(*time) : QString(SqlNow);
        ExecuteSQL("UPDATE DBA.REFRESH SET REFRESHED = " + when +
                   " WHERE NAME ='ROOT' AND TYPE=" + typeLiteral);
        CCurrentRaceRecord::DeleteTypeRefresh(type);
    } catch (const CDBException& e) {
        LogException(e, __LINE__);
        throw;
    }
}
