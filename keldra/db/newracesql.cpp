/*
 * Builds SQL text and runs it on the caller's connection to write activities, seats, start rules
 * and persons, and to keep and read race templates. Numbers enter a statement through Number or
 * IdOrNull, and free texts through SqlQuote or TextOrNull. An activity or person insert returns
 * its new id through ReturnedId and throws when that id is below 1, because the rows that belong
 * to it are written afterwards with that id. Only SaveTemplateValues opens a transaction, so a
 * caller writing a whole tree of rows needs one of its own to keep all or nothing.
 */
#include "keldra/db/newracesql.h"

#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/sqltext.h"
#include "keldra/db/transaction.h"
#include "keldra/util/textexception.h"

namespace NewRaceSql {
namespace {
QString Number(long long value) {
    return QString::number(value);
}
// Ids of 0 and below stand for none: 7 gives 7, while 0 and -3 both give NULL.
QString IdOrNull(long long value) {
    return value > 0 ? Number(value) : QStringLiteral("NULL");
}
// An empty text becomes NULL, so the row no longer tells an empty value from one that was not
// given.
QString TextOrNull(const QString& text) {
    return text.isEmpty() ? QStringLiteral("NULL") : SqlQuote(text);
}

// The new row's id of an INSERT ... RETURNING; 0 when none came back.
int ReturnedId(CKalveroDB* db, const QString& sql) {
    CKalveroRecord rs(db);
    int id = 0;
    // The INSERT is opened as a query because RETURNING makes it yield a result row, whose column
    // 0 is the id.
    if (rs.Open(sql, true) && !rs.IsEOF())
        rs.GetFieldValue(0, id);
    return id;
}

// The order is tied to ReadTemplateRows, which reads by position: 0 to 14 are the numbered
// columns, 15 is HEAT and 16 is DRIVER. The numeric names need their double quotes; a bare 1 would
// select the constant 1.
const char* const kTemplateColumns = "\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\",\"10\",\"11\","
                                     "\"12\",\"13\",\"14\",\"15\",HEAT,DRIVER";

std::vector<TemplateRow> ReadTemplateRows(CKalveroDB* db, const QString& sql) {
    std::vector<TemplateRow> rows;
    CKalveroRecord rs(db);
    // A query that does not open gives the same empty result as one without rows, so callers
    // cannot tell them apart.
    if (!rs.Open(sql, true))
        return rows;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        // A new row on each pass starts from zeros, so nothing carries over from the previous
        // record.
        TemplateRow row;
        for (short i = 0; i < 15; ++i)
            rs.GetFieldValue(i, row.columns[i]);
        rs.GetFieldValue(15, row.heat);
        rs.GetFieldValue(16, row.driver);
        rows.push_back(row);
    }
    return rows;
}

// The text starts with a space and ends inside the WHERE clause, so that it can follow the column
// list and take further AND conditions or an ORDER BY.
QString TemplateWhere(int participants, int cars) {
    return " FROM DBA.TEMPLATE WHERE TEMPLATE=" + Number(participants) + " AND CAR=" + Number(cars) +
           " AND TYPE='GP'";
}
} // namespace

bool CanHoldStages(CKalveroDB* db, int activity) {
    if (!db || activity <= 0)
        return false;
    const QString id = Number(activity);
    CKalveroRecord rs(db);
    // The first CASE branch that matches wins, so the order carries the rule: a child not flagged
    // 32 answers 1 before status or laps are looked at, and a Running activity is refused only
    // without such a child. The finish rule counts by its leading digits: '12 laps' gives 12, and
    // a text without leading digits gives 0. Each coalesce on flags matters, since NULL&32<>32 is
    // NULL and would drop the row.
    if (!rs.Open(
            "SELECT CASE WHEN coalesce(a.isdropin,0)=1 THEN 0 "
            "WHEN EXISTS (SELECT 1 FROM DBA.ACTIVITY c WHERE c.parent=a.autoid AND "
            "coalesce(c.flags,0)&32<>32) THEN 1 "
            "WHEN a.status IN ('Running','Stopped','Red','Yellow') THEN 0 "
            "WHEN EXISTS (SELECT 1 FROM DBA.LAP l JOIN DBA.PARTICIPANT p ON p.autoid=l.participant "
            "WHERE p.activity=a.autoid) THEN 0 "
            "WHEN coalesce(substring(a.when_to_finish::text from '^[[:space:]]*([0-9]+)'),'0')::numeric>0 "
            "AND (a.parent IS NOT NULL OR "
            "EXISTS (SELECT 1 FROM DBA.PARTICIPANT p WHERE p.activity=a.autoid)) THEN 0 "
            "ELSE 1 END FROM DBA.ACTIVITY a WHERE a.autoid=" +
                id + " AND coalesce(a.flags,0)&32<>32",
            true) ||
        rs.IsEOF())
        return false;
    int can = 0;
    rs.GetFieldValue(0, can);
    return can == 1;
}

bool LatestActivityDate(CKalveroDB* db, const MiCDateTime& day, MiCDateTime& latest) {
    CKalveroRecord rs(db);
    // MAX without GROUP BY returns one row even when nothing matches, holding NULL, so the
    // IsFieldNull test is what finds a day without activities. Casting DATE to a date ignores the
    // time of day. On false, latest keeps the caller's value.
    if (!rs.Open("SELECT MAX(DATE) FROM DBA.ACTIVITY WHERE COALESCE(FLAGS,0) & 32 <> 32 AND DATE::date = " +
                 SqlQuote(day.GetAsDateString())) ||
        rs.IsEOF() || rs.IsFieldNull(0))
        return false;
    rs.GetFieldValue(0, latest);
    return true;
}

std::vector<std::pair<int, QString>> TemplateValues(CKalveroDB* db, const QString& templateName) {
    std::vector<std::pair<int, QString>> values;
    CKalveroRecord rs(db);
    // The join goes by template name, so an unknown template and one without values both give an
    // empty list.
    if (!rs.Open("SELECT V.ID,V.VALUE FROM DBA.RACETEMPLATEVALUE V JOIN DBA.RACETEMPLATE T ON "
                 "T.ID=V.RACETEMPLATE WHERE T.NAME=" +
                 SqlQuote(templateName) + " ORDER BY V.ID"))
        return values;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        std::pair<int, QString> value;
        rs.GetFieldValue(0, value.first);
        rs.GetFieldValue(1, value.second);
        values.push_back(value);
    }
    return values;
}

void SaveTemplateValues(CKalveroDB* db, const QString& templateName,
                        const std::vector<std::pair<int, QString>>& values) {
    const QString name = SqlQuote(templateName);
    RunInTransaction(db, [&] {
        // The template row has to exist first: the value inserts select its ID by name, and
        // without it they would select no row and store nothing, with no error. DO NOTHING leaves
        // an existing template as it is.
        db->ExecuteSQL("INSERT INTO DBA.RACETEMPLATE (NAME,TYPEOF_TEMPLATE) VALUES (" + name +
                       ",0) ON CONFLICT (NAME) DO NOTHING");
        // Each value is its own upsert, so of two entries with the same id the later one stays.
        // Stored ids that are not in the list are left alone.
        for (const auto& [id, text] : values)
            db->ExecuteSQL("INSERT INTO DBA.RACETEMPLATEVALUE (RACETEMPLATE,ID,VALUE) SELECT ID," +
                           Number(id) + "," + SqlQuote(text) + " FROM DBA.RACETEMPLATE WHERE NAME=" + name +
                           " ON CONFLICT (RACETEMPLATE,ID) DO UPDATE SET VALUE=EXCLUDED.VALUE");
    });
}

int InsertActivity(CKalveroDB* db, const ActivityRow& row) {
    QString name = row.name;
    name.remove('\t');
    // RELDAY and DATE are both made from this one text, so they cannot disagree. RELDAY is the
    // number of days since 1 January 2000, so 31 January 2000 gives 30 at any hour.
    const QString date = SqlTime(row.date);
    // The user lookup compares without regard to case through citext. Its LIMIT 1 keeps a second
    // match from failing the statement, and no match writes NULL.
    const QString sql =
        "INSERT INTO DBA.ACTIVITY (RELDAY,GRANTEDUSER,NAME,PARENT,DATE,COMPANY,WHEN_TO_FINISH,WHO_TO_FINISH,"
        "MAXPARTICIPANT,WHO_TO_CALCULATE_RESULT,LIMITED_RIGHTS,FLAGS,EDITED,STATICFLAGS,BESTLAP_NRLAP,"
        "ISDROPIN,"
        "GROUPSET,GROUPING) VALUES (" +
        date + "::date - DATE '2000-01-01'," +
        "(SELECT AUTOID FROM DBA.GRANTEDUSER WHERE GRANTEDUSER=CURRENT_USER::citext ORDER BY AUTOID LIMIT "
        "1)," +
        SqlQuote(name) + "," + IdOrNull(row.parent) + "," + date + "," + TextOrNull(row.company) + "," +
        TextOrNull(row.whenToFinish) + "," + TextOrNull(row.whoToFinish) + "," + Number(row.maxParticipant) +
        "," + TextOrNull(row.resultMode) + "," + (row.limitedRights ? "1" : "0") + "," + Number(row.flags) +
        "," + SqlNow + "," + Number(row.staticFlags) + "," + Number(row.bestLapCount) + "," +
        (row.dropIn ? "1" : "0") + "," + Number(row.groupSet) + "," + Number(row.grouping) +
        ") RETURNING AUTOID";
    const int id = ReturnedId(db, sql);
    // Stopping here keeps an id of 0 from being used as a parent, which IdOrNull would turn into
    // NULL, leaving the child at the top of the tree.
    if (id < 1)
        throw TextException(QStringLiteral("Couldn't find Activity"));
    return id;
}

// The number is tested against 0 and the ids against being positive, so a number of -5 is stored
// as -5 while a transponder of -5 becomes NULL. A start position of 0 is stored as 0.
void InsertParticipant(CKalveroDB* db, int activity, int person, int car, int startPos, int number,
                       long long transponder) {
    db->ExecuteSQL(
        "INSERT INTO DBA.PARTICIPANT (ACTIVE,ACTIVITY,PERSON,CAR,STARTPOS,EDITED,NUMBER,TRANSPONDER) "
        "VALUES (1," +
        Number(activity) + "," + IdOrNull(person) + "," + IdOrNull(car) + "," + Number(startPos) + "," +
        SqlNow + "," + (number != 0 ? Number(number) : QStringLiteral("NULL")) + "," + IdOrNull(transponder) +
        ")");
}

// Both activity ids are written as they come, without the NULL that IdOrNull would give for 0, so
// both have to be real ids by the time of the call.
void InsertStartPosRule(CKalveroDB* db, int activity, int source, int startMin, int startMax, int startStep,
                        int resultMin, int resultStep, bool debutantsLast) {
    db->ExecuteSQL("INSERT INTO DBA.GENERATESTARTPOS (ACTIVITY,ACTIVITYSOURCE,STARTPOSMIN,STARTPOSMAX,"
                   "STARTPOSBETWEEN,RESULTMIN,RESULTPOSBETWEEN,DEBUTANTLAST) VALUES (" +
                   Number(activity) + "," + Number(source) + "," + Number(startMin) + "," + Number(startMax) +
                   "," + Number(startStep) + "," + Number(resultMin) + "," + Number(resultStep) + "," +
                   (debutantsLast ? "1" : "0") + ")");
}

// No existing person of the same name is looked up first, so a caller that wants to reuse one has
// to search before calling.
int InsertPerson(CKalveroDB* db, const QString& name, const QString& company) {
    const int id = ReturnedId(db, "INSERT INTO DBA.PERSON (NAME,COMPANY) VALUES (" + SqlQuote(name) + "," +
                                      TextOrNull(company) + ") RETURNING AUTOID");
    if (id < 1)
        throw TextException(QStringLiteral("Couldn't create person"));
    return id;
}

bool TemplateMaxCar(CKalveroDB* db, int participants, int maxCars, int& cars) {
    CKalveroRecord rs(db);
    // With templates for 4, 6 and 8 cars, a maxCars of 7 gives 6. When none is small enough, MAX
    // gives a NULL row, the result is false and cars is left unchanged.
    if (!rs.Open("SELECT MAX(CAR) FROM DBA.TEMPLATE WHERE TEMPLATE=" + Number(participants) +
                 " AND CAR<=" + Number(maxCars) + " AND TYPE='GP'") ||
        rs.IsEOF() || rs.IsFieldNull(0))
        return false;
    rs.GetFieldValue(0, cars);
    return true;
}

// For two heats of two drivers the rows come as heat 2 driver 2, heat 2 driver 1, heat 1 driver 2,
// heat 1 driver 1.
std::vector<TemplateRow> TemplateRows(CKalveroDB* db, int participants, int cars) {
    return ReadTemplateRows(db, QStringLiteral("SELECT ") + kTemplateColumns +
                                    TemplateWhere(participants, cars) + " ORDER BY HEAT DESC,DRIVER DESC");
}

// Heat and driver both narrow the result, so reading a heat with two drivers takes two calls.
std::vector<TemplateRow> TemplateHeatRows(CKalveroDB* db, int participants, int cars, int heat, int driver) {
    return ReadTemplateRows(db, QStringLiteral("SELECT ") + kTemplateColumns +
                                    TemplateWhere(participants, cars) + " AND HEAT=" + Number(heat) +
                                    " AND DRIVER=" + Number(driver) + " ORDER BY HEAT");
}

} // namespace NewRaceSql
