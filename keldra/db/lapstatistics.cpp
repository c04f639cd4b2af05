/*
 * Counts laps per day and user, and per month and car, for the statistics. The server groups the
 * laps in one query, and the loops here fold the sorted rows into one entry per day or month. A
 * new entry begins when the day or month text changes, so both loops depend on the ORDER BY of
 * their query. An invalid date gives an empty answer without a query.
 */
#include "keldra/db/lapstatistics.h"

#include "keldra/db/kalverorecord.h"
#include "keldra/db/sqltext.h"

#include <QStringList>
#include <algorithm>
#include <numeric>

namespace {
// Half-open range on the lap time, so the index on it serves.
QString Period(const QDate& from, const QDate& to) {
    // The end is the day after the last one, excluded: from and to both 2024-03-05 cover that day
    // from midnight up to, but not including, midnight of 2024-03-06.
    return "L.REALTIME >= " + SqlQuote(from.toString(Qt::ISODate)) + "::timestamp AND L.REALTIME < " +
           SqlQuote(to.addDays(1).toString(Qt::ISODate)) + "::timestamp";
}

// Names in order, whatever their case; the laps of nobody logged on last.
void SortUsers(UserStatisticDay& day, const std::vector<bool>& loggedOff) {
    // Positions are sorted instead of names, because users, userLaps and loggedOff run in parallel
    // and must be rearranged alike. Users bo, nobody, ANNA come out as ANNA, bo, nobody.
    std::vector<size_t> order(day.users.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        // Decided by the flag and not by the name, so an account that happens to bear the
        // logged-off name is still sorted among the others.
        if (loggedOff[a] != loggedOff[b])
            return bool(loggedOff[b]);
        return day.users[a].compare(day.users[b], Qt::CaseInsensitive) < 0;
    });
    std::vector<QString> users;
    std::vector<int> laps;
    for (const size_t i : order) {
        users.push_back(day.users[i]);
        laps.push_back(day.userLaps[i]);
    }
    day.users = std::move(users);
    day.userLaps = std::move(laps);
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
    // Counted by account id; the names join the few counted rows afterwards.
    CKalveroRecord record(db);
    // The outer join keeps laps without an account and laps whose account has no GRANTEDUSER row;
    // the latter show an empty name. Within a day the rows come in no set order.
    record.Open(
        "SELECT to_char(S.DAY, 'YYYY-MM-DD'), S.ACCOUNT, G.GRANTEDUSER, S.HOUR, S.LAPS FROM (SELECT "
        "L.REALTIME::date AS DAY, L.GRANTEDUSER AS ACCOUNT, CAST(EXTRACT(HOUR FROM L.REALTIME) AS "
        "integer) AS HOUR, COUNT(*) AS LAPS FROM DBA.LAP L WHERE " +
            Period(from, to) +
            " GROUP BY 1, 2, 3) S LEFT OUTER JOIN DBA.GRANTEDUSER G ON G.AUTOID = S.ACCOUNT ORDER BY S.DAY",
        true);
    std::vector<int> accounts; // of the day being read, in the order of its users
    std::vector<bool> loggedOff;
    // Sorts the day just completed. It must run before a new day is added and once after the last
    // row; before the first day there is nothing to sort.
    const auto finishDay = [&] {
        if (!days.empty())
            SortUsers(days.back(), loggedOff);
    };
    for (; !record.IsEOF(); record.MoveNext()) {
        QString day, user;
        int account = 0, hour = 0, laps = 0;
        record.GetFieldValue(0, day);
        // Asked separately because a NULL account reads as 0; the mark -1 then keeps these laps
        // apart from an account numbered 0.
        const bool nobody = record.IsFieldNull(1);
        record.GetFieldValue(1, account);
        record.GetFieldValue(2, user);
        record.GetFieldValue(3, hour);
        record.GetFieldValue(4, laps);
        if (nobody)
            account = -1;
        if (days.empty() || days.back().day != day) {
            finishDay();
            days.emplace_back();
            days.back().day = day;
            accounts.clear();
            loggedOff.clear();
        }
        UserStatisticDay& row = days.back();
        // An account has one row per hour, so its later rows add to the first: 3 laps at 18 and 2
        // at 19 give one user with 5. Matching by id keeps two accounts of the same name apart.
        const auto known = std::find(accounts.begin(), accounts.end(), account);
        if (known == accounts.end()) {
            accounts.push_back(account);
            loggedOff.push_back(nobody);
            row.users.push_back(nobody ? QString::fromLatin1(kLoggedOffName) : user);
            row.userLaps.push_back(laps);
        } else {
            row.userLaps[size_t(known - accounts.begin())] += laps;
        }
        row.total += laps;
        // The test keeps the index inside the 24 hours; the total above counts the laps in either
        // case.
        if (hour >= 0 && hour < 24)
            row.hours[size_t(hour)] += laps;
    }
    finishDay();
    return days;
}

std::vector<CarStatisticMonth> ReadCarStatistics(CKalveroDB* db, const QDate& from, const QDate& to) {
    std::vector<CarStatisticMonth> months;
    if (!from.isValid() || !to.isValid())
        return months;
    CKalveroRecord record(db);
    record.Open(
        "SELECT to_char(S.MONTH, 'YYYY-MM'), S.CAR, S.LAPS FROM (SELECT date_trunc('month', L.REALTIME) AS "
        "MONTH, L.CAR AS CAR, COUNT(*) AS LAPS FROM DBA.LAP L WHERE " +
            Period(from, to) + " GROUP BY 1, 2) S ORDER BY S.MONTH",
        true);
    for (; !record.IsEOF(); record.MoveNext()) {
        QString month;
        int car = 0, laps = 0;
        record.GetFieldValue(0, month);
        // A NULL car would read as 0 and be booked on a car with that id.
        const bool noCar = record.IsFieldNull(1);
        record.GetFieldValue(1, car);
        record.GetFieldValue(2, laps);
        if (months.empty() || months.back().month != month) {
            months.emplace_back();
            months.back().month = month;
        }
        months.back().total += laps;
        // Laps without a car count in the total alone, so the total can exceed the sum of carLaps.
        if (!noCar)
            months.back().carLaps[car] += laps;
    }
    return months;
}
