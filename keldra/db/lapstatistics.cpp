#include "keldra/db/lapstatistics.h"

#include "keldra/db/kalverorecord.h"
#include "keldra/db/sqltext.h"

#include <QStringList>

namespace {
// Half-open range on the lap time, so the index on it serves.
QString Period(const QDate& from, const QDate& to) {
    return "L.REALTIME >= " + SqlQuote(from.toString(Qt::ISODate)) + "::timestamp AND L.REALTIME < " +
           SqlQuote(to.addDays(1).toString(Qt::ISODate)) + "::timestamp";
}
} // namespace

QString UserStatisticDay::UsersText() const {
    QStringList parts;
    for (size_t i = 0; i < users.size(); ++i)
        parts << users[i] + "(" + QString::number(userLaps[i]) + ")";
    return parts.join(',');
}

std::vector<UserStatisticDay> ReadUserStatistics(CKalveroDB* db, const QDate& from, const QDate& to) {
    std::vector<UserStatisticDay> days;
    if (!from.isValid() || !to.isValid())
        return days;
    CKalveroRecord record(db);
    record.Open("SELECT to_char(L.REALTIME, 'YYYY-MM-DD'), G.GRANTEDUSER, "
                "CAST(EXTRACT(HOUR FROM L.REALTIME) AS integer), COUNT(*) "
                "FROM DBA.LAP L LEFT OUTER JOIN DBA.GRANTEDUSER G ON G.AUTOID = L.GRANTEDUSER WHERE " +
                    Period(from, to) + " GROUP BY 1, 2, 3 ORDER BY 1, 2 NULLS LAST, 3",
                true);
    for (; !record.IsEOF(); record.MoveNext()) {
        QString day, user;
        int hour = 0, laps = 0;
        record.GetFieldValue(0, day);
        const bool loggedOff = record.IsFieldNull(1);
        record.GetFieldValue(1, user);
        record.GetFieldValue(2, hour);
        record.GetFieldValue(3, laps);
        if (loggedOff)
            user = QString::fromLatin1(kLoggedOffName);
        if (days.empty() || days.back().day != day) {
            days.emplace_back();
            days.back().day = day;
        }
        UserStatisticDay& row = days.back();
        if (row.users.empty() || row.users.back() != user) {
            row.users.push_back(user);
            row.userLaps.push_back(0);
        }
        row.userLaps.back() += laps;
        row.total += laps;
        if (hour >= 0 && hour < 24)
            row.hours[size_t(hour)] += laps;
    }
    return days;
}

std::vector<CarStatisticMonth> ReadCarStatistics(CKalveroDB* db, const QDate& from, const QDate& to) {
    std::vector<CarStatisticMonth> months;
    if (!from.isValid() || !to.isValid())
        return months;
    CKalveroRecord record(db);
    record.Open("SELECT to_char(L.REALTIME, 'YYYY-MM'), L.CAR, COUNT(*) FROM DBA.LAP L WHERE " +
                    Period(from, to) + " GROUP BY 1, 2 ORDER BY 1",
                true);
    for (; !record.IsEOF(); record.MoveNext()) {
        QString month;
        int car = 0, laps = 0;
        record.GetFieldValue(0, month);
        const bool noCar = record.IsFieldNull(1);
        record.GetFieldValue(1, car);
        record.GetFieldValue(2, laps);
        if (months.empty() || months.back().month != month) {
            months.emplace_back();
            months.back().month = month;
        }
        months.back().total += laps;
        if (!noCar)
            months.back().carLaps[car] += laps;
    }
    return months;
}
