#pragma once

#include <QDate>
#include <QString>
#include <array>
#include <map>
#include <vector>

class CKalveroDB;

// Laps counted over a period of whole days (from and to included), each read with one
// grouped query on the lap time.

// The name of laps taken while nobody was logged on.
inline constexpr const char* kLoggedOffName = "Urloggad";

struct UserStatisticDay {
    QString day;                // "YYYY-MM-DD"
    std::vector<QString> users; // in name order, the logged-off laps last
    std::vector<int> userLaps;  // laps of each of users
    int total = 0;
    std::array<int, 24> hours{}; // laps of 00:00-00:59 ... 23:00-23:59
    // "ANNA(3),BO(2),Urloggad(1)"
    QString UsersText() const;
};
// Days with laps, oldest first.
std::vector<UserStatisticDay> ReadUserStatistics(CKalveroDB* db, const QDate& from, const QDate& to);

struct CarStatisticMonth {
    QString month;              // "YYYY-MM"
    int total = 0;              // every lap of the month
    std::map<int, int> carLaps; // car id -> laps
};
// Months with laps, oldest first.
std::vector<CarStatisticMonth> ReadCarStatistics(CKalveroDB* db, const QDate& from, const QDate& to);
