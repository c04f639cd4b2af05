/*
 * Runs the SQL for loading open heats, finding and creating cars, and changing a heat's status,
 * with two helpers for reading one row and for rolling back. The functions work on the connection
 * they are given and keep no state between calls. No function here begins a transaction, so the
 * caller decides what belongs together.
 */
#include "quorlink/racestore.h"

#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/model/activity.h"

// Stand-ins until the library's race queries and status writes are in place.
namespace racestore {

bool OpenHeats(CKalveroDB& db, std::vector<Activity>& heats, const QString& where, const QString& order) {
    CKalveroRecord rs(&db);
    // Race time is the span from START less the pauses: 600 s after the start with a PAUSE_TIME of
    // 120 it is 480. For a heat that is not running the span ends at STOPP. Columns are read by
    // position below, and order is appended directly, so it must bring its own leading space.
    const QString sql =
        "SELECT AUTOID,CASE WHEN STATUS IN ('Running','Yellow') THEN "
        "floor(extract(epoch FROM clock_timestamp()::timestamp-START))::bigint-COALESCE(PAUSE_TIME,0) "
        "WHEN STATUS IN ('Finished','Stopped','Red') THEN "
        "floor(extract(epoch FROM STOPP-START))::bigint-COALESCE(PAUSE_TIME,0) ELSE 0 END,"
        "STATUS,WHEN_TO_FINISH,WHO_TO_FINISH,WHO_TO_CALCULATE_RESULT,ISDROPIN,START,FLAGS "
        "FROM DBA.ACTIVITY WHERE " +
        where + order;
    if (!rs.Open(sql, true) || rs.IsEOF())
        return false;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        int id = 0;
        QString text;
        rs.GetFieldValue(0, id);
        Activity a(id, QString());
        rs.GetFieldValue(1, text);
        a.SetRaceTime(text);
        rs.GetFieldValue(2, text);
        a.SetStatus(text);
        rs.GetFieldValue(3, text);
        a.SetWhenToFinish(text);
        rs.GetFieldValue(4, text);
        a.SetWhoToFinish(text);
        rs.GetFieldValue(5, text);
        a.SetWhoToCalculateResult(text);
        bool dropIn = false;
        rs.GetFieldValue(6, dropIn);
        a.SetIsDropin(dropIn);
        MiCDateTime start(0, 0);
        rs.GetFieldValue(7, start);
        a.SetStart(start);
        int flags = 0;
        rs.GetFieldValue(8, flags);
        a.SetFlags(flags);
        heats.push_back(a);
    }
    return true;
}

QString GetCarAutoId(CKalveroDB& db, uint32_t transponder) {
    CKalveroRecord rs(&db);
    if (rs.Open("SELECT AUTOID FROM DBA.CAR WHERE USED = 1 AND CAR.TRANSPONDER=" +
                    QString::number(transponder),
                true) &&
        !rs.IsEOF()) {
        QString id;
        rs.GetFieldValue(0, id);
        return id;
    }
    return QStringLiteral("NULL");
}

void CreateCar(CKalveroDB& db, uint32_t transponder) {
    const QString t = QString::number(transponder);
    db.ExecuteSQL("INSERT INTO DBA.CAR (TRANSPONDER,USED,NAME,NUMBER) VALUES(" + t + ",1," + t + "," + t +
                  ")");
}

// Changes the row but not the heat object, whose status the caller must set. Other changes of
// status return false and write nothing.
bool UpdateActivityStatus(CKalveroDB& db, Activity& heat, const QString& status, bool) {
    const QString id = QString::number(heat.AutoId);
    if (status == "Finished") {
        // Skips a heat that is already finished, so its first STOPP time is kept.
        db.ExecuteSQL("UPDATE DBA.ACTIVITY SET EDITED=clock_timestamp()::timestamp,STATUS='Finished',"
                      "STOPP=clock_timestamp()::timestamp WHERE NOT STATUS='Finished' AND ACTIVITY.AUTOID=" +
                      id);
        return true;
    }
    if (status == "Running" && heat.GetStatus() == "Stopped") {
        // The time spent stopped is added to the pauses: 30 s so far and a stop of 90 s make 120,
        // which keeps the stop out of the race time.
        db.ExecuteSQL("UPDATE DBA.ACTIVITY SET EDITED=clock_timestamp()::timestamp,STATUS='Running',"
                      "PAUSE_TIME=PAUSE_TIME+floor(extract(epoch FROM clock_timestamp()::timestamp-STOPP)),"
                      "STOPP=NULL WHERE ACTIVITY.AUTOID=" +
                      id + " AND STATUS='Stopped'");
        return true;
    }
    return false;
}

bool FirstRow(CKalveroDB& db, const QString& sql, std::vector<QString>& columns) {
    columns.clear();
    CKalveroRecord rs(&db);
    if (!rs.Open(sql, true) || rs.IsEOF())
        return false;
    for (short i = 0; i < rs.GetODBCFieldCount(); ++i) {
        QString value;
        rs.GetFieldValue(i, value);
        columns.push_back(value);
    }
    return true;
}

// Swallows exceptions, so an error already being handled is not replaced by one from the ROLLBACK.
void RollbackQuietly(CKalveroDB& db) {
    try {
        if (db.IsOpen())
            db.ExecuteSQL("ROLLBACK TRANSACTION");
    } catch (...) {
    }
}

} // namespace racestore
