/*
 * Decides which day a race belongs to when its heats run past midnight, almost wholly inside
 * nested SQL text. EveningHeatsSql is the base: EveningGoesOnSql asks whether one of its heats is
 * still open, RaceDayAtSql turns that answer into a date, and RaceDayAt runs the query.
 * RaceDayHeatsSql subtracts one evening from the next. The evening methods take a SQL date
 * expression, while RaceDayHeatsSql takes plain text and makes the DATE literal itself.
 */
#include "keldra/db/raceday.h"

#include "keldra/db/kalverorecord.h"
#include "keldra/db/sqltext.h"
#include "keldra/db/statussql.h"
#include "keldra/util/micdatetime.h"

namespace {
QString Running() {
    return SqlStatusIn("A.STATUS", kOpenHeatStatuses);
}
QString StillOpen() {
    return SqlStatusIn("A.STATUS", kUnfinishedStatuses);
}

QString DateLiteral(const QString& day) {
    return "DATE " + SqlQuote(day);
}

// The morning after day: no evening reaches it.
QString Morning(const QString& d) {
    // The whole day is added before the interval: a date plus 1 is still a date, but after the
    // interval it is a timestamp, to which PostgreSQL cannot add an integer.
    return "(" + d + " + 1 + interval '6 hours')";
}
} // namespace

QString EveningHeatsSql(const QString& day) {
    const QString d = "(" + day + ")";
    // How far a heat reaches: a running one has no end, one still to run its own date.
    const QString heats =
        "SELECT A.AUTOID, A.DATE AS HEAT_DATE, A.DATE < " + d + " + 1 AS OWN_DAY, " + StillOpen() +
        " AS STILL_OPEN, CASE WHEN " + Running() + " THEN 'infinity'::timestamp WHEN " + StillOpen() +
        " THEN A.DATE ELSE COALESCE(A.STOPP, A.DATE) END AS REACH FROM DBA.ACTIVITY A WHERE "
        "A.DATE >= " +
        d + " AND A.DATE < " + Morning(d) +
        " AND COALESCE(A.FLAGS,0) & 32 <> 32 AND NOT EXISTS(SELECT 1 FROM DBA.ACTIVITY C "
        "WHERE C.PARENT=A.AUTOID)";
    // The day's own heats first; the first heat of the night beyond what came before ends it.
    const QString order = "ORDER BY H.OWN_DAY DESC, H.HEAT_DATE, H.AUTOID";
    // The frame ends one row before the current heat, so a heat cannot extend its own limit. For
    // the first row MAX is null, which GREATEST ignores, leaving midnight. If the day's heats
    // reached 00:40, a heat dated 00:30 belongs and one dated 02:00 does not.
    const QString reached = "SELECT H.*, GREATEST((" + d + " + 1)::timestamp, MAX(H.REACH) OVER (" + order +
                            " ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING)) AS REACHED FROM (" + heats +
                            ") H";
    // BOOL_OR runs along the same order, so after the first heat beyond reach every later one is
    // out too, even if that heat's own end would have reached it.
    const QString beyond = "SELECT H.*, BOOL_OR(NOT H.OWN_DAY AND H.HEAT_DATE > H.REACHED) OVER (" + order +
                           ") AS BEYOND_REACH FROM (" + reached + ") H";
    return "SELECT E.AUTOID, E.STILL_OPEN FROM (" + beyond + ") E WHERE NOT E.BEYOND_REACH";
}

QString EveningGoesOnSql(const QString& day, const MiCDateTime& now) {
    return "(" + SqlTime(now) + "::timestamp < " + Morning("(" + day + ")") + " AND EXISTS(SELECT 1 FROM (" +
           EveningHeatsSql(day) + ") G WHERE G.STILL_OPEN))";
}

QString RaceDayAtSql(const MiCDateTime& now) {
    const QString today = now.GetAsDateString();
    // At 01:15 on the 10th, with a heat of the 9th still open, the query gives the 9th; from 06:00
    // it gives the 10th.
    const QString before = DateLiteral(today) + " - 1";
    return "SELECT CASE WHEN " + EveningGoesOnSql(before, now) + " THEN to_char(" + before +
           ", 'YYYY-MM-DD') ELSE " + SqlQuote(today) + " END";
}

QString RaceDayAt(CKalveroDB* db, const MiCDateTime& now) {
    // Now's own date is the answer when the query does not open or returns no row.
    QString day = now.GetAsDateString();
    CKalveroRecord rs(db);
    if (rs.Open(RaceDayAtSql(now)) && !rs.IsEOF())
        rs.GetFieldValue(0, day);
    rs.Close();
    return day;
}

QString RaceDayHeatsSql(const QString& day) {
    // A heat dated 00:30 on the 10th can belong to the evening of the 9th and also counts as the
    // 10th's own by its date. The NOT IN leaves it with the 9th only.
    return "SELECT D.AUTOID FROM (" + EveningHeatsSql(DateLiteral(day)) +
           ") D WHERE D.AUTOID NOT IN (SELECT P.AUTOID FROM (" + EveningHeatsSql(DateLiteral(day) + " - 1") +
           ") P)";
}
