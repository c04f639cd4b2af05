// Lap statistics per month, day and hour, and the columns of a table.
#include "keldra/db/kalverorecord.h"
#include "keldra/db/sqltext.h"
#include "keldra/util/textexception.h"

#include <cstdlib>

namespace {
const QString kLapDate = QStringLiteral("CAST(LAP.REALTIME AS date)");
const QString kLapHour = QStringLiteral("EXTRACT(HOUR FROM LAP.REALTIME)::integer");

// The width of one band of hours; the hours of a day must split into whole bands.
int BandWidth(int numberOfHours) {
    // Zero has to be ruled out before the remainder is taken. 6 bands give a width of 4 hours; 5
    // throws.
    if (numberOfHours <= 0 || 24 % numberOfHours != 0)
        throw TextException(QStringLiteral("Not possibbly to divivide 24 with iNumberOfHours"));
    return 24 / numberOfHours;
}
} // namespace

// The fallback comes back when the query cannot be opened or has no row. The record is closed
// again, so that the caller can open its real query on the same object.
int CKalveroRecord::CountOf(const QString& sql, int fallback) {
    int count = fallback;
    if (Open(sql) && !IsEOF()) {
        QString text;
        GetFieldValue(0, text);
        count = std::atoi(text.toUtf8().constData());
    }
    Close();
    return count;
}

// The months are counted first because one record holds one query at a time; it is left open on
// the rows, one per month, for the caller to read. The condition is put behind WHERE as it is, so
// it must not be empty.
int CKalveroRecord::iOpenStatisticGetMonth(const QString& where) {
    const int months =
        CountOf("SELECT COUNT(DISTINCT(TO_CHAR(REALTIME,'YYYY-MM'))) FROM DBA.LAP WHERE " + where, 0);
    Open("SELECT TO_CHAR(REALTIME,'YYYY-MM') AS MONTH,COUNT(*) FROM DBA.LAP WHERE " + where +
         " GROUP BY MONTH ORDER BY MONTH");
    return months;
}

int CKalveroRecord::iOpenStatisticGetDate(int hours, const QString& where) {
    // Called for its check alone: an hour count that does not divide 24 throws before a query
    // runs.
    BandWidth(hours);
    const int days = CountOf("SELECT COUNT(DISTINCT " + kLapDate + ") FROM DBA.LAP WHERE " + where, 0);
    Open("SELECT " + kLapDate + " LAPDATE,COUNT(*) FROM DBA.LAP WHERE " + where +
         " GROUP BY LAPDATE ORDER BY LAPDATE");
    return days;
}

// Adds up the laps per hour of the day over all selected days and returns the number of days.
// Unlike the other statistics it reads the rows itself and leaves the record closed.
int CKalveroRecord::iOpenStatisticData(int hours[24], const QString& where) {
    for (int i = 0; i < 24; ++i)
        hours[i] = 0;
    const int days = CountOf("SELECT COUNT(DISTINCT " + kLapDate + ") FROM DBA.LAP WHERE " + where, 0);
    if (Open("SELECT " + kLapHour + " LAPDATE FROM DBA.LAP WHERE " + where)) {
        for (; !IsEOF(); MoveNext()) {
            // Starts outside the range, so a row that fills in no hour is not counted.
            int hour = -1;
            GetFieldValue(0, hour);
            if (hour >= 0 && hour < 24)
                ++hours[hour];
        }
    }
    Close();
    return days;
}

// Leaves one row per day open: the date, then one count per band. With 6 bands the columns cover
// the hours 0-3, 4-7 and so on to 20-23. The upper bound is exclusive, so a lap at 04:10 falls
// into the second band only.
int CKalveroRecord::iOpenStatisticData(int numberOfHours, const QString& where) {
    const int width = BandWidth(numberOfHours);
    const int days = CountOf("SELECT COUNT(DISTINCT " + kLapDate + ") FROM DBA.LAP WHERE " + where, 0);
    QString sql = "SELECT " + kLapDate + " LAPDATE";
    // Each band counts the laps of the selection, so the bands of a day add up to its total.
    for (int first = 0; first < 24; first += width)
        sql += QStringLiteral(",COUNT(*) FILTER (WHERE %1>=%2 AND %1<%3)")
                   .arg(kLapHour)
                   .arg(first)
                   .arg(first + width);
    Open(sql + " FROM DBA.LAP WHERE " + where + " GROUP BY LAPDATE ORDER BY LAPDATE");
    return days;
}

// Lists the columns of a table in their stored order, with Y for those in the primary key. A
// schema in front of the dot is cut off, since the search is fixed to dba. The catalog keeps
// dropped columns and system columns, which the conditions leave out; the citext comparison makes
// the case of the name irrelevant.
bool CKalveroRecord::OpenTable(const QString& table) {
    const int dot = table.indexOf('.');
    const QString name = dot < 0 ? table : table.mid(dot + 1);
    return Open("SELECT UPPER(A.ATTNAME) COLUMN_NAME,CASE WHEN EXISTS (SELECT 1 FROM PG_INDEX I WHERE "
                "I.INDRELID=C.OID AND I.INDISPRIMARY AND A.ATTNUM=ANY(I.INDKEY)) THEN 'Y' ELSE 'N' END PKEY "
                "FROM PG_ATTRIBUTE A JOIN PG_CLASS C ON C.OID=A.ATTRELID JOIN PG_NAMESPACE N ON "
                "N.OID=C.RELNAMESPACE WHERE N.NSPNAME='dba' AND C.RELKIND='r' AND A.ATTNUM>0 AND NOT "
                "A.ATTISDROPPED AND C.RELNAME::citext=" +
                SqlQuote(name) + " ORDER BY A.ATTNUM");
}

// A table that does not exist gives 0, a query that fails gives -1. The name is taken without a
// schema.
int CKalveroRecord::iGetColumnInTable(const QString& table) {
    Close();
    return CountOf(
        "SELECT COUNT(*) FROM PG_ATTRIBUTE A JOIN PG_CLASS C ON C.OID=A.ATTRELID JOIN PG_NAMESPACE N "
        "ON N.OID=C.RELNAMESPACE WHERE N.NSPNAME='dba' AND C.RELKIND='r' AND A.ATTNUM>0 AND NOT "
        "A.ATTISDROPPED AND C.RELNAME::citext=" +
            SqlQuote(table),
        -1);
}
