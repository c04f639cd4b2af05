#pragma once

#include "keldra/util/micdatetime.h"

#include <QString>
#include <functional>
#include <vector>

class CKalveroDB;

// The date whose races the timing program shows (one per program), with the cached list of
// relative days that the activity loader reads and the extra activity ids it must load
// whatever their day.
class DateToShow {
public:
    using ServerClock = std::function<MiCDateTime()>;

    static DateToShow& Instance();

    MiCDateTime GetDate() const { return m_Date; }
    // Forgets the cached days when the date changes; true when it is the server's day.
    bool SetDate(const MiCDateTime& date);
    bool IsToday() const { return m_Today; }
    // Comma-separated relative days; follows the server past midnight while showing today.
    QString GetRelDay(CKalveroDB* db);
    // Log-off: the cached days and the extra ids go.
    void Clear();
    // The cached days alone go: the next GetRelDay reads them again.
    void ForgetDays() { m_RelDays.clear(); }

    std::vector<int>& ExtraIds() { return m_ExtraIds; }

    // The server's clock (the change-stamp poll's) unless a test moves it.
    void SetServerClock(ServerClock clock);
    MiCDateTime ServerTime() const;

private:
    DateToShow();

    MiCDateTime m_Date;
    bool m_Today = true;
    QString m_RelDays;
    std::vector<int> m_ExtraIds;
    ServerClock m_ServerClock;
};
