/*
 * Reads the rows behind the list views: the track length, a day's race formats and lists of heat
 * ids. The heat queries share one condition that keeps activities without children, and the id
 * lists go through one common reader. The track length is kept in the connection's memo, so later
 * calls need no query while it is held there.
 */
#include "keldra/db/viewqueries.h"

#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"

#include <QStringList>

namespace {
// The place takes the alias of the outer activity, which must not be "c", since the inner table
// would hide it.
const char* const kLeaf = "NOT EXISTS (SELECT 1 FROM dba.activity c WHERE c.parent = %1.autoid)";

QString Leaf(const QString& alias) {
    return QString::fromLatin1(kLeaf).arg(alias);
}

} // namespace

std::vector<int> ReadIds(CKalveroDB* db, const QString& sql) {
    std::vector<int> ids;
    CKalveroRecord record(db);
    if (!record.Open(sql, true))
        return ids;
    for (; !record.IsEOF(); record.MoveNext()) {
        int id = 0;
        record.GetFieldValue(0, id);
        ids.push_back(id);
    }
    return ids;
}

int ReadTrackLength(CKalveroDB* db) {
    const QString key = QStringLiteral("track length");
    // A null pointer means that nothing is kept yet. A kept entry without a value, or with text
    // that is no number, gives 0.
    if (const auto* kept = db->Memo().Find(key))
        return kept->value_or(QString()).toInt();
    CKalveroRecord record(db);
    // A query that does not open returns 0 without keeping it, so the next call asks again; a
    // missing track is kept as 0.
    if (!record.Open(
            QStringLiteral("SELECT length FROM dba.tracklicens WHERE used = 1 ORDER BY tracklicens LIMIT 1"),
            true))
        return 0;
    int length = 0;
    if (!record.IsEOF())
        record.GetFieldValue(0, length);
    db->Memo().Keep(key, QString::number(length));
    return length;
}

QString DayFormatsSql(const QString& day) {
    // A heat counts on its day; participants and finishers of the same format come from
    // heats without children only, as the heats themselves. Each heat counts its own active
    // drivers once: a count per format would read the day's heats again for every format.
    const QString onDay = QStringLiteral("%1.date >= (%2) AND %1.date < (%2) + 1");
    // The lateral subselect gives one row per heat, so two heats with 8 and 10 active drivers
    // count as 2 heats and 18 participants. The casts are needed because PostgreSQL sums bigint
    // counts to numeric. ORDER BY names columns by position, 8 being the drop-in flag, and
    // ReadDayFormats reads by position too, so a change to the select list must be followed in
    // both.
    const QString sql =
        "SELECT count(*), a.when_to_finish, a.who_to_finish, a.who_to_calculate_result, "
        "sum(p.seated)::bigint, sum(p.finishers)::bigint, string_agg(a.name::text, ',' ORDER BY a.autoid), "
        "coalesce(a.isdropin, 0) FROM dba.activity a CROSS JOIN LATERAL (SELECT count(*) seated, count(*) "
        "FILTER (WHERE p1.finished = 1) finishers FROM dba.participant p1 WHERE p1.activity = a.autoid AND "
        "p1.active = 1) p WHERE a.status = 'Finished' AND " +
        onDay.arg("a", day) + " AND " + Leaf("a") +
        " GROUP BY a.when_to_finish, a.who_to_finish, a.who_to_calculate_result, a.isdropin"
        " ORDER BY 8 DESC, 3, 2, 4";
    return sql;
}

std::vector<DayFormatRow> ReadDayFormats(CKalveroDB* db, const QString& day) {
    std::vector<DayFormatRow> rows;
    CKalveroRecord record(db);
    if (!record.Open(DayFormatsSql(day), true))
        return rows;
    for (; !record.IsEOF(); record.MoveNext()) {
        DayFormatRow row;
        record.GetFieldValue(0, row.heats);
        record.GetFieldValue(1, row.whenToFinish);
        record.GetFieldValue(2, row.whoToFinish);
        record.GetFieldValue(3, row.whoToCalculateResult);
        record.GetFieldValue(4, row.participants);
        record.GetFieldValue(5, row.finishers);
        record.GetFieldValue(6, row.heatNames);
        record.GetFieldValue(7, row.dropIn);
        rows.push_back(row);
    }
    return rows;
}

std::vector<int> ReadComingHeatIds(CKalveroDB* db) {
    // current_date stands for midnight, so a heat still prepared whose time today has passed is
    // included.
    return ReadIds(
        db, "SELECT a.autoid FROM dba.activity a WHERE a.status = 'Prepared' AND a.date >= current_date "
            "AND " +
                Leaf("a") + " ORDER BY a.autoid");
}

std::vector<int> ReadLeafHeatsByDate(CKalveroDB* db, const std::vector<int>& ids) {
    // An empty list would produce "IN ()", which PostgreSQL rejects as a syntax error.
    if (ids.empty())
        return {};
    QStringList list;
    for (int id : ids)
        list << QString::number(id);
    // The result follows the dates and not the order of ids: undated heats come first, and an id
    // given twice comes back once.
    return ReadIds(db, "SELECT a.autoid FROM dba.activity a WHERE a.autoid IN (" + list.join(',') + ") AND " +
                           Leaf("a") + " ORDER BY a.date NULLS FIRST, a.autoid");
}
