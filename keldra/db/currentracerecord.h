#pragma once

#include "keldra/db/kalverorecord.h"
#include "keldra/util/micdatetime.h"

#include <QString>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// The reader side of the change stamps in DBA.REFRESH. Every process keeps one cache of
// the newest stamp of each change type (entries named "ROOT") and of the stamp each
// reader (a view, the tree, a dialog) last acted on. The table is polled at most once a
// second of the local clock; the poll also gives the server's clock.
class CCurrentRaceRecord : public CKalveroRecord {
public:
    // Ordered by TYPE, then NAME; both compared case-sensitively.
    struct RefreshItemKEY {
        QString name;
        QString type;
        bool operator<(const RefreshItemKEY& o) const {
            const int byType = QString::compare(type, o.type, Qt::CaseSensitive);
            return byType != 0 ? byType < 0 : QString::compare(name, o.name, Qt::CaseSensitive) < 0;
        }
    };
    struct RefreshItem {
        MiCDateTime lastRead{0};
        MiCDateTime refreshed{0};
    };
    using RefreshItems = std::map<RefreshItemKEY, RefreshItem>;

    explicit CCurrentRaceRecord(CKalveroDB* db);
    ~CCurrentRaceRecord() override;

    // The newest stamp of type, polling the table when this second has not polled yet.
    // A type without a row gets one, and the answer is then the local time of the call.
    MiCDateTime GetRefreshTimeRootTypeSelectAll(const QString& type);
    // True when reader name has acted on the newest stamp of type already; false on a
    // newer stamp (the reader then counts as having seen it), on the reader's first
    // question, and always for a connection without a granted-user id.
    bool RefreshItemExist(const QString& name, const QString& type);
    // Sets the cached newest stamp of type without touching the table; always true.
    bool SetRefreshItem(const QString& type, const MiCDateTime& time);

    static void DeleteUserRefresh();
    static void DeleteNameTypeRefresh(const QString& name, const QString& type);
    // Every entry of type: its newest stamp and all its readers.
    static void DeleteTypeRefresh(const QString& type);

    // The server's clock at the last poll, and server minus local time in whole seconds
    // (the race clock keeps the offset; local time plus it is server time).
    static MiCDateTime GetServerTime() { return m_ServerTime; }
    static int64_t GetTimeSpanToServer();
    static const RefreshItems& GetRefreshItems() { return refreshItems; }
    // Trades the process's cache, with the server clock read into it, for another: a test that
    // runs two programs in one process gives each its own.
    static void SwapCache(RefreshItems& items, MiCDateTime& serverTime);

    // ---- Fastest laps of a period, one per driver, best first.
    // A fixed underlying type: callers may pass any number, and unknown ones are valid values.
    enum Period : int { ThisHour = 0, Today = 1, ThisWeek = 2, ThisMonth = 3, ThisYear = 4, Between = 5 };
    static constexpr size_t kMaxFastestLaps = 30;

    struct FastestLap {
        MiCDateTime realTime{0};
        int32_t personId = 0;
        std::string personName;
        std::string personLastName; // not read by GetFastestTime
        std::string activityName;
        int32_t activityId = 0;
        int32_t lapTime = 0; // lap time plus the participant's penalty time, ms
        // {"lap": {...}} with the row numbered pos; nothing when stream is null.
        void GetJSON(std::stringstream* stream, int pos) const;
    };

    // Appends to out, up to 30 rows in all. Period Between needs all four times: the
    // dates of fromDate and toDate with the times of day of fromTime and toTime; without
    // them it finds nothing. Any other unknown period does not restrict by time.
    void GetFastestTime(Period period, std::vector<FastestLap>& out, const MiCDateTime* fromDate,
                        const MiCDateTime* toDate, const MiCDateTime* fromTime, const MiCDateTime* toTime);
    // The query of GetFastestTime, with the settings it reads. With walkedLaps, the month's or the
    // year's list from its fastest walkedLaps counted laps only (for a year, taken from each
    // month's fastest walkedLaps), each row with how many were read (column 6), the slowest of
    // them (7), the largest bonus of any seat (8, a negative penalty time or 0), the last lap read
    // (9) and the row's lap (10); one row of only those when the list is empty.
    QString FastestTimeQuery(Period period, const MiCDateTime* fromDate, const MiCDateTime* toDate,
                             const MiCDateTime* fromTime, const MiCDateTime* toTime, int walkedLaps = 0);

private:
    // The settings the list depends on: drop-ins only, names from "A", one lap per name, and the
    // licence's minimum lap time (ms).
    struct FastestLapSettings {
        bool dropInOnly = false;
        bool nameFilter = false;
        bool onePerName = false;
        int minLapTime = 0;
    };
    FastestLapSettings ReadFastestLapSettings();
    static QString FastestTimeQuery(const FastestLapSettings& settings, Period period,
                                    const MiCDateTime* fromDate, const MiCDateTime* toDate,
                                    const MiCDateTime* fromTime, const MiCDateTime* toTime, int walkedLaps);
    enum class Walked { Listed, TooFar, Failed };
    // The month's or the year's list read from its fastest laps, more each time until no lap left
    // can change it.
    Walked WalkFastest(const FastestLapSettings& settings, Period period, std::vector<FastestLap>& list);

    static RefreshItems refreshItems;
    static MiCDateTime m_ServerTime;

    void Poll(const MiCDateTime& now);
};
