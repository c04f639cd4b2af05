// The SELECT texts that load activities, participants, laps and cars.
#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/raceday.h"
#include "keldra/db/sqltext.h"
#include "keldra/model/activity.h"
#include "keldra/model/car.h"

#include <QRegularExpression>
#include <algorithm>
#include <tuple>

namespace {
// A LIKE pattern that matches text literally (backslash is the server's escape).
QString LikeLiteral(QString text) {
    // The backslash must be doubled first. Done last, it would also double the ones added before %
    // and _, and these would be wildcards again. The text 50%_a becomes 50\%\_a.
    text.replace('\\', "\\\\");
    text.replace('%', "\\%");
    text.replace('_', "\\_");
    return text;
}
} // namespace

// The columns are read by position, so the order is a contract with ReadActivityColumns. The empty
// literals at 14, 15, 21 and 26 to 28 hold the places where GetActivityManagerFromPart has
// ACTIVITY_RULE columns, which keeps the shared ACTIVITY columns at the same index in both lists.
QString CKalveroRecord::GetActivityFromPart() {
    // A running heat is measured up to now and an ended one up to STOPP, both less PAUSE_TIME;
    // other statuses give 0. A heat started at 10:00:00 and stopped at 10:12:30 lasted 750
    // seconds, so a PAUSE_TIME of 30 leaves 720.
    const QString raceTime =
        "CASE WHEN ACTIVITY.STATUS IN('Running','Yellow') THEN " + SqlSeconds("ACTIVITY.START", SqlNow) +
        "-ACTIVITY.PAUSE_TIME WHEN ACTIVITY.STATUS IN('Finished','Stopped','Red') THEN " +
        SqlSeconds("ACTIVITY.START", "ACTIVITY.STOPP") + "-ACTIVITY.PAUSE_TIME ELSE 0 END RACETIME";
    return "ACTIVITY.AUTOID," + raceTime +
           ",ACTIVITY.NAME,ACTIVITY.DATE,ACTIVITY.START,ACTIVITY.STOPP,ACTIVITY.PARENT,ACTIVITY.WHEN_TO_"
           "FINISH,"
           "ACTIVITY.WHO_TO_FINISH,ACTIVITY.MAXPARTICIPANT,ACTIVITY.STATUS,ACTIVITY.WHO_TO_CALCULATE_RESULT,"
           "ACTIVITY.LIMITED_RIGHTS,ACTIVITY.COMPANY,'','',ACTIVITY.PAUSE_TIME,ACTIVITY.EDITED," +
           QString(SqlNow) +
           ",ACTIVITY.FLAGS,ACTIVITY.STATICFLAGS,'',ACTIVITY.BESTLAP_NRLAP,ACTIVITY.ISDROPIN,ACTIVITY."
           "GROUPSET,"
           "ACTIVITY.GROUPING,'','',''";
}

QString CKalveroRecord::GetActivityManagerFromPart() {
    return QStringLiteral(
        "ACTIVITY.AUTOID,0,ACTIVITY.NAME,ACTIVITY.DATE,ACTIVITY.START,ACTIVITY.STOPP,ACTIVITY.PARENT,"
        "ACTIVITY.WHEN_TO_FINISH,ACTIVITY.WHO_TO_FINISH,ACTIVITY.MAXPARTICIPANT,ACTIVITY.STATUS,"
        "ACTIVITY.WHO_TO_CALCULATE_RESULT,ACTIVITY.LIMITED_RIGHTS,ACTIVITY.COMPANY,ACTIVITY_RULE.EDITED,"
        "ACTIVITY_RULE.RANDOMSTARTPOS,ACTIVITY.PAUSE_TIME,ACTIVITY.EDITED,ACTIVITY_RULE.RANDOMRESULT,"
        "ACTIVITY.FLAGS,ACTIVITY.STATICFLAGS,ACTIVITY_RULE.ACTIVITY,ACTIVITY.BESTLAP_NRLAP,ACTIVITY.ISDROPIN,"
        "ACTIVITY.GROUPSET,ACTIVITY.GROUPING,ACTIVITY_RULE.SORTINGORDERPOINTS,ACTIVITY_RULE.POINTS,"
        "ACTIVITY_RULE.PRIORITYPOINTS");
}

// AUTOID occurs three times, for the participant at 1, the person at 16 and the car at 20, so only
// the position tells them apart. New columns before the end would shift the ones after them.
QString CKalveroRecord::GetOtherFromPart() {
    // The driver's racing-licence class and club at 24 and 25: the debutant rules and
    // the published data read them there.
    return QStringLiteral(
        "PARTICIPANT.PENALTYPASSINGTIME,PARTICIPANT.AUTOID,PARTICIPANT.STARTPOS,PARTICIPANT.RESULTPOS,"
        "PARTICIPANT.VARNING,PARTICIPANT.DISQ,PARTICIPANT.PENALTYPOINT,PARTICIPANT.PENALTYTIME,"
        "PARTICIPANT.POINT,PARTICIPANT.PENALTYLAP,PARTICIPANT.ABANDON,PARTICIPANT.FINISHED,PARTICIPANT."
        "EDITED,"
        "PARTICIPANT.NOTSTARTED,PARTICIPANT.ACTIVE,PERSON.COUNTRY,PERSON.AUTOID,PERSON.NAME,PERSON.LASTNAME,"
        "PERSON.TEAM,CAR.AUTOID,CAR.NUMBER,CAR.NAME,CAR.TRANSPONDER,PERSON.LICENS,PERSON.CLUB,0,0");
}

// LAPTIME stands at both 2 and 6. Dropping the second would move TRANSPONDER, HIT and STRENGTH
// from 7, 8 and 9.
QString CKalveroRecord::GetLapFromPart() {
    return QStringLiteral(
        "LAP.AUTOID,LAP.PASSINGTIME,LAP.LAPTIME,LAP.REALTIME,LAP.STATUS,LAP.EDITED,LAP.LAPTIME,"
        "LAP.TRANSPONDER,LAP.HIT,LAP.STRENGTH");
}

QString CKalveroRecord::sEditedAfter(const QString& column, const MiCDateTime& newestHeld) {
    // The limit is moved back by LateCommitSeconds, because a row stamped earlier may be committed
    // after newer ones were read. With a margin of 5, a newest stamp of 12:00:10 asks for rows
    // after 12:00:05. Rows already held can therefore come again, and the caller must accept them.
    const MiCDateTime from(newestHeld.GetSeconds() - LateCommitSeconds, newestHeld.GetMillionOfSeconds());
    return " AND " + column + " >" + SqlTime(from);
}

// Both texts go in unchanged: where must not be empty, and order needs its own leading space
// because it follows the condition directly.
QString CKalveroRecord::ActivityQuery(const QString& where, const QString& order) {
    return "SELECT " + GetActivityFromPart() + " FROM DBA.ACTIVITY WHERE " + where + order;
}

bool CKalveroRecord::OpenActivity(const QString& where, const QString& order) {
    return Open(ActivityQuery(where, order), true);
}

// Reads the current row by the positions of GetActivityFromPart. Places 12, 14 to 18, 21 and 24
// onwards are not read here.
void CKalveroRecord::ReadActivityColumns(Activity& activity) const {
    QString text;
    GetFieldValue(0, activity.AutoId);
    GetFieldValue(1, text);
    activity.SetRaceTime(text);
    GetFieldValue(2, activity.name);
    MiCDateTime time{0};
    GetFieldValue(3, time);
    activity.SetDateValue(time);
    // Set back to 0 before the next date is read, so that an earlier column's date cannot stay in
    // it.
    time = MiCDateTime(0);
    GetFieldValue(4, time);
    activity.SetStart(time);
    time = MiCDateTime(0);
    GetFieldValue(5, time);
    activity.SetStop(time);
    int number = 0;
    GetFieldValue(6, number);
    activity.SetParentId(number);
    GetFieldValue(7, text);
    activity.SetWhenToFinish(text);
    GetFieldValue(8, text);
    activity.SetWhoToFinish(text);
    GetFieldValue(9, number);
    activity.SetMaxParticipant(number);
    GetFieldValue(10, text);
    activity.SetStatus(text);
    GetFieldValue(11, text);
    activity.SetWhoToCalculateResult(text);
    GetFieldValue(13, text);
    activity.SetCompany(text);
    GetFieldValue(19, number);
    activity.SetFlags(number);
    GetFieldValue(20, number);
    activity.SetStaticFlags(number);
    GetFieldValue(22, number);
    activity.SetBestLapNrLap(number);
    bool dropIn = false;
    GetFieldValue(23, dropIn);
    activity.SetIsDropin(dropIn);
}

bool CKalveroRecord::OpenActivity(Activity* activity, const QString& where) {
    if (!activity)
        return false;
    QString condition = where;
    // Without a condition the activity is reloaded by its own id, which must then be valid. When
    // several rows match a given condition, the one with the earliest date, then the lowest id, is
    // used.
    if (condition.isEmpty()) {
        if (!activity->IsValid())
            return false;
        condition = " ACTIVITY.AUTOID=" + QString::number(activity->AutoId);
    }
    const bool found = OpenActivity(condition, " ORDER BY ACTIVITY.DATE,ACTIVITY.AUTOID") && !IsEOF();
    // The columns are read before Close, while the row is still open. When nothing is found the
    // activity keeps its former values.
    if (found)
        ReadActivityColumns(*activity);
    Close();
    return found;
}

bool CKalveroRecord::OpenActivity(std::vector<Activity>* activities, const QString& where,
                                  const QString& order) {
    // An empty condition would leave WHERE with nothing after it, which is not valid SQL.
    if (where.isEmpty())
        return false;
    return OpenActivities(activities, ActivityQuery(where, order));
}

bool CKalveroRecord::OpenActivities(std::vector<Activity>* activities, const QString& sql) {
    // The list must come in empty: rows are appended, and a filled list is refused and left as it
    // is.
    if (!activities || !activities->empty())
        return false;
    // No rows counts as false as well, so false does not tell a failed query from an empty result.
    if (!Open(sql, true) || IsEOF()) {
        Close();
        return false;
    }
    for (; !IsEOF(); MoveNext()) {
        // A new object for each row, so that no value of the row before is carried over.
        Activity activity(0, QString());
        ReadActivityColumns(activity);
        activities->push_back(activity);
    }
    Close();
    return true;
}

// Climbs the PARENT links one query at a time. With 30 under 20 under 10, starting at 30 gives 20,
// or 10 with toTop. An activity without a parent returns its own id, as does a query that fails at
// that step. The climb ends only at a row without a parent, so the links must not form a circle.
int CKalveroRecord::sParentAutoId(int autoId, bool toTop) {
    for (;;) {
        if (!Open("SELECT PARENT FROM DBA.ACTIVITY WHERE PARENT IS NOT NULL AND AUTOID=" +
                      QString::number(autoId),
                  true) ||
            IsEOF()) {
            Close();
            return autoId;
        }
        GetFieldValue(0, autoId);
        Close();
        if (!toTop)
            return autoId;
    }
}

// The condition stands between USED=1 and ORDER BY: it must be empty or begin with AND and end
// with a space.
bool CKalveroRecord::OpenCar(const QString& condition) {
    return Open("SELECT AUTOID,NAME,NUMBER,TRANSPONDER,GROUPING FROM DBA.CAR WHERE USED=1 " + condition +
                "ORDER BY NUMBER");
}

bool CKalveroRecord::CarBefore(const Car& a, const Car& b, const QString& preferredGrouping) {
    const bool preferred = !preferredGrouping.isEmpty();
    // False sorts before true, so cars of the preferred grouping come first, then number decides,
    // then AutoId for equal numbers. With B preferred, car 7 of B comes before car 3 of A; without
    // a preference car 3 comes first.
    const auto key = [&](const Car& car) {
        return std::make_tuple(preferred && car.grouping != preferredGrouping, car.number, car.AutoId);
    };
    return key(a) < key(b);
}

int CKalveroRecord::GetAvailableCarArray(std::vector<Car>* cars, const QString& condition,
                                         const QString& preferredGrouping) {
    if (!cars)
        return 0;
    if (!OpenCar(condition)) {
        Close();
        return 0;
    }
    // Emptied only after the query has opened, so on failure the caller's old list stays although
    // 0 is returned.
    cars->clear();
    for (; !IsEOF(); MoveNext()) {
        Car car;
        GetFieldValue(0, car.AutoId);
        GetFieldValue(1, car.name);
        GetFieldValue(2, car.number);
        GetFieldValue(3, car.transponder);
        GetFieldValue(4, car.grouping);
        cars->push_back(car);
    }
    Close();
    std::sort(cars->begin(), cars->end(),
              [&](const Car& a, const Car& b) { return CarBefore(a, b, preferredGrouping); });
    return static_cast<int>(cars->size());
}

QString CKalveroRecord::GetCarAutoId(long long transponder) {
    // The result is text for use within a SQL statement: the lowest id of the cars in use with
    // this transponder, or the word NULL when there is none.
    QString id = QStringLiteral("NULL");
    if (Open("SELECT AUTOID FROM DBA.CAR WHERE USED = 1 AND CAR.TRANSPONDER=" + QString::number(transponder) +
                 " ORDER BY AUTOID",
             true) &&
        !IsEOF())
        GetFieldValue(0, id);
    Close();
    return id;
}

bool CKalveroRecord::bPossiblyToEditCars() {
    // Deleted activities and locked ones (locked comes only after finished) block nothing.
    int unfinished = -1;
    if (Open("SELECT COUNT(*) FROM DBA.ACTIVITY WHERE ACTIVITY.DATE::date = CURRENT_DATE AND "
             "COALESCE(ACTIVITY.FLAGS,0) & 32 <> 32 AND ACTIVITY.STATUS NOT IN ('Finished','Locked')") &&
        !IsEOF())
        GetFieldValue(0, unfinished);
    Close();
    return unfinished == 0;
}

// Counts the day's names that begin with this one and adds 1: with "Heat 1" and "Heat 2" present,
// "Heat" gives 3. With leaf only activities without children count, otherwise only those without a
// parent. If the query fails the answer is 1.
QString CKalveroRecord::sGetNumberForThisType(const QString& name, const MiCDateTime& day, bool leaf) {
    QString sql =
        "SELECT COUNT(*)+1 FROM DBA.ACTIVITY A WHERE A.NAME LIKE " + SqlQuote(LikeLiteral(name) + "%") +
        " AND A.DATE::date = " + SqlQuote(day.GetAsDateString()) + " AND COALESCE(A.FLAGS,0) & 32 <> 32";
    sql += leaf ? " AND NOT EXISTS(SELECT 1 FROM DBA.ACTIVITY ACT WHERE ACT.PARENT=A.AUTOID)"
                : " AND A.PARENT IS NULL";
    QString number = QStringLiteral("1");
    if (Open(sql) && !IsEOF())
        GetFieldValue(0, number);
    Close();
    return number;
}

QString CKalveroRecord::sDropInNamesSql(const QString& name, const QString& raceDay) {
    // The race day's heats are worked out once: where the planner expects few names, as on a new
    // track's small table, it would work them out again for every name.
    return "WITH DAY_HEATS AS MATERIALIZED (" + RaceDayHeatsSql(raceDay) +
           ") SELECT A.NAME FROM DBA.ACTIVITY A WHERE A.NAME LIKE " + SqlQuote(LikeLiteral(name) + "%") +
           " AND A.AUTOID IN (SELECT AUTOID FROM DAY_HEATS)";
}

QString CKalveroRecord::sGetNextDropInNumber(const QString& name, const MiCDateTime& now) {
    const QString sql = sDropInNamesSql(name, RaceDayAt(m_pDatabase, now));
    // Counted and numbered both: a session deleted or renamed leaves no number twice.
    const QRegularExpression numbered("^" + QRegularExpression::escape(name) + " ([0-9]{1,9})(\\D|$)");
    int count = 0;
    int highest = 0;
    if (Open(sql))
        for (; !IsEOF(); MoveNext()) {
            QString text;
            GetFieldValue(0, text);
            ++count;
            // At most nine digits are taken so that the number fits an int. A longer run of digits
            // does not match at all, since a non-digit or the end must follow, but the name is
            // still counted.
            if (const auto m = numbered.match(text); m.hasMatch())
                highest = std::max(highest, m.captured(1).toInt());
        }
    Close();
    // Names numbered 1 and 4 give count 2 and highest 4, so the next is 5. Three names of which
    // only one has a number, 1, give 4.
    return QString::number(std::max(count, highest) + 1);
}
