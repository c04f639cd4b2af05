#pragma once

#include "keldra/db/pgsession.h"
#include "keldra/util/micdatetime.h"

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

class Activity;
class Car;
class CKalveroDB;

// A forward-only query on a connection. Columns are read by index, as text first (a
// NULL column reads as the empty text) and then converted; timestamps read with six
// fraction digits. A lost connection is reopened and the query run again, unless a
// transaction was open.
class CKalveroRecord {
public:
    enum OpenType : unsigned int { dynaset = 0, snapshot = 1, forwardOnly = 2, dynamic = 3 };

    explicit CKalveroRecord(CKalveroDB* db);
    virtual ~CKalveroRecord();
    CKalveroRecord(const CKalveroRecord&) = delete;
    CKalveroRecord& operator=(const CKalveroRecord&) = delete;

    // True when the result set is open (it may be empty: test IsEOF). quiet skips the
    // review of the statement at debug level bit 4. Raises CDBException on errors.
    virtual bool Open(const QString& sql, bool quiet = false);
    virtual bool Open(unsigned int openType, const QString& sql, unsigned long options, bool quiet);
    void Close();
    bool IsOpen() const { return bool(m_Result); }
    bool IsEOF() const;
    void MoveNext();
    long GetRowCount() const; // rows of the whole result

    short GetODBCFieldCount() const;
    QString GetFieldName(short index) const;
    bool IsFieldNull(short index) const;

    void GetFieldValue(short index, QString& value) const;
    void GetFieldValue(short index, std::string& value) const;
    void GetFieldValue(short index, int& value) const;           // atoi
    void GetFieldValue(short index, unsigned int& value) const;  // unsigned 32-bit, never wrapped
    void GetFieldValue(short index, long& value) const;          // atol
    void GetFieldValue(short index, unsigned long& value) const; // base 0: 0x1F hex, 010 octal
    void GetFieldValue(short index, long long& value) const;     // 64-bit, base 0
    void GetFieldValue(short index, unsigned long long& value) const;
    void GetFieldValue(short index, bool& value) const; // atoi != 0
    void GetFieldValue(short index, double& value) const;
    void GetFieldValue(short index, MiCDateTime& value) const;

    // Catalogue probes of the schema upgrade: tables and columns owned by "DBA" in
    // schema dba, names compared without regard to case. A failed query counts as absent.
    bool TableExists(const std::string& table);
    bool ColumnExists(const std::string& table, const std::string& column);

    // ---- Race loading queries. Where, order and condition texts are SQL written by
    // the program; text from users must reach them as SqlQuote literals.

    // Column lists without "SELECT": activity (29 columns, the race time computed by the
    // server at index 1), activity with its points rule (29), participant with person
    // and car (28) and lap (10).
    static QString GetActivityFromPart();
    static QString GetActivityManagerFromPart();
    static QString GetOtherFromPart();
    static QString GetLapFromPart();
    // A reload's condition on an EDITED column: " AND column >'time'", reaching back
    // LateCommitSeconds before the newest EDITED held, so that a row stamped before it
    // but committed after the last load is read too (rows already held merge by id).
    static QString sEditedAfter(const QString& column, const MiCDateTime& newestHeld);
    static constexpr int LateCommitSeconds = 10;
    // The query of OpenActivity below.
    static QString ActivityQuery(const QString& where, const QString& order);
    // Leaves open the activities of the where text; order starts with a blank.
    bool OpenActivity(const QString& where, const QString& order);
    // The first activity of where (empty: this activity's own row) into activity.
    bool OpenActivity(Activity* activity, const QString& where);
    // Appends an activity per row; only into an empty vector and with a where text.
    bool OpenActivity(std::vector<Activity>* activities, const QString& where, const QString& order);
    // The same for a text that answers with the columns of ActivityQuery (the EXECUTE of it
    // prepared); false when there is no row.
    bool OpenActivities(std::vector<Activity>* activities, const QString& sql);
    // The parent's AutoId, or with toTop the top-most ancestor's; its own at the top.
    int sParentAutoId(int autoId, bool toTop);
    // Leaves open the cars in use; a condition starts with "AND" and ends with a blank.
    bool OpenCar(const QString& condition);
    // The cars in use, those of the preferred grouping first, then by number and id.
    // Returns the number of cars; a failed query leaves the vector as it was.
    int GetAvailableCarArray(std::vector<Car>* cars, const QString& condition,
                             const QString& preferredGrouping);
    // Order of GetAvailableCarArray (a strict weak ordering).
    static bool CarBefore(const Car& a, const Car& b, const QString& preferredGrouping);
    // The AutoId of the car in use with that transponder, as text, or "NULL".
    QString GetCarAutoId(long long transponder);
    // True when no activity dated today is still to be finished: cars may be edited.
    bool bPossiblyToEditCars();
    // The next running number of name (the name and the names that begin with it) on
    // day, among leaves or among top-level activities.
    QString sGetNumberForThisType(const QString& name, const MiCDateTime& day, bool leaf);
    // The number of the next drop-in session named name and a number, made at now (the server's
    // time): one past the highest number and past the count of such sessions of the race day at
    // now (RaceDayAt), which runs past midnight with its evening.
    QString sGetNextDropInNumber(const QString& name, const MiCDateTime& now);
    // The SELECT of the names of the sessions of raceDay ("YYYY-MM-DD") that begin with name.
    static QString sDropInNamesSql(const QString& name, const QString& raceDay);

    // ---- Lap statistics and table columns. The where text is a condition on DBA.LAP.
    // Each statistics method returns the number of distinct periods of the selection.

    // Leaves open one row per month ("YYYY-MM", laps), oldest first.
    int iOpenStatisticGetMonth(const QString& where);
    // Leaves open one row per day (date, laps). hours must divide 24 (else a
    // TextException, before any query).
    int iOpenStatisticGetDate(int hours, const QString& where);
    // Fills laps per hour of the day into hours[24]; closes.
    int iOpenStatisticData(int hours[24], const QString& where);
    // Leaves open per day: the date and the laps of each of numberOfHours bands of
    // 24 / numberOfHours hours.
    int iOpenStatisticData(int numberOfHours, const QString& where);
    // Leaves open the columns of the table of schema dba ("DBA.CAR" or "CAR") in
    // definition order: name and "Y" or "N" for a primary-key column.
    bool OpenTable(const QString& table);
    // The number of columns of the table named exactly so, or -1.
    int iGetColumnInTable(const QString& table);

protected:
    CKalveroDB* m_pDatabase;

private:
    void ReadActivityColumns(Activity& activity) const;
    // The first column of a one-row query as a number; fallback when there is no row.
    int CountOf(const QString& sql, int fallback);
    bool Probe(const QString& sql);
    void Check(short index) const;
    // The column's bytes when they read as a number unchanged (not a time); else null.
    const char* NumberText(short index) const;
    void TraceRows(qint64 elapsedMs) const;
    PgResult m_Result;
    int m_Row = 0;
    int m_Rows = 0;
};

// A timestamp or time as the program reads it: exactly six fraction digits, no zone.
QString NormalizeTimeText(const QString& text, unsigned int typeOid);
