/*
 * Keeps the shown date together with the day list and extra ids that belong to it. SetDate drops
 * both when the date changes, and GetRelDay fills the day list again on demand.
 */
#include "quorlap/service/datetoshow.h"

#include "keldra/db/currentracerecord.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/shownactivities.h"
#include "keldra/util/debuglog.h"

DateToShow::DateToShow() {
    SetDate(ServerTime());
}

DateToShow& DateToShow::Instance() {
    static DateToShow instance;
    return instance;
}

void DateToShow::SetServerClock(ServerClock clock) {
    m_ServerClock = std::move(clock);
}

MiCDateTime DateToShow::ServerTime() const {
    // A clock that was set takes precedence. The constructor runs before one can be set, so the
    // first date comes from the polled time.
    if (m_ServerClock)
        return m_ServerClock();
    const MiCDateTime server = CCurrentRaceRecord::GetServerTime();
    // Before the first poll of the change stamps the server's clock is unknown: ours stands in.
    return server.GetSeconds() > 0 ? server : MiCDateTime();
}

bool DateToShow::SetDate(const MiCDateTime& date) {
    if (date != m_Date) {
        m_RelDays.clear();
        m_ExtraIds.clear();
    }
    m_Date = date;
    m_Today = date.IsOtherDateEqual(ServerTime());
    return m_Today;
}

QString DateToShow::GetRelDay(CKalveroDB* db) {
    if (!db || !db->IsOpen())
        return QString();
    // If the server passes from 31 May to 1 June while today is shown, SetDate empties the cache
    // and the read below fetches the new days. A date other than today stays put.
    if (m_Today) {
        const MiCDateTime server = ServerTime();
        if (m_Date.GetAsDateString() != server.GetAsDateString()) {
            KELDRA_TRACE(QStringLiteral("DateToShow::GetRelDay changed from %1 to %2")
                             .arg(m_Date.GetAsDateString(), server.GetAsDateString()));
            SetDate(server);
        }
    }
    // Empty also means not yet read, so an empty answer is queried again on the next call.
    if (m_RelDays.isEmpty()) {
        m_RelDays = ReadShownRelDays(db, m_Today, m_Date, ServerTime());
        KELDRA_TRACE(QStringLiteral("DateToShow::GetRelDay %1").arg(m_RelDays));
    }
    return m_RelDays;
}

void DateToShow::Clear() {
    m_RelDays.clear();
    m_ExtraIds.clear();
}
