#pragma once

#include <QString>
#include <vector>

class CKalveroDB;

// Queries of the timing program's list views. Database errors reach the caller as
// CDBException.

// The length in metres of the track in use (TRACKLICENS with USED = 1); 0 when none.
int ReadTrackLength(CKalveroDB* db);

// One race format of a day's finished heats: heats without children of the same length,
// finish rule, result rule and drop-in flag.
struct DayFormatRow {
    int heats = 0;
    QString whenToFinish;
    QString whoToFinish;
    QString whoToCalculateResult;
    int participants = 0; // in race
    int finishers = 0;
    QString heatNames; // joined with "," in id order
    bool dropIn = false;
};

// The formats of the day's finished heats, drop-in formats first, and the query that reads
// them. day is an SQL date expression (a quoted date literal or current_date).
QString DayFormatsSql(const QString& day);
std::vector<DayFormatRow> ReadDayFormats(CKalveroDB* db, const QString& day);

// Ids of the prepared heats without children dated today or later, in id order.
std::vector<int> ReadComingHeatIds(CKalveroDB* db);
// The first column of every row of the query, as ids; none when it cannot be read.
std::vector<int> ReadIds(CKalveroDB* db, const QString& sql);

// Of the given ids, those of activities without children, by date (ties by id).
std::vector<int> ReadLeafHeatsByDate(CKalveroDB* db, const std::vector<int>& ids);
