/*
 * Answers whether a reader has already seen the latest change of a type, from a cache shared by
 * the whole process. A poll copies the stamps of the ROOT rows into the cache and sets the clock
 * offset to the server. A reader's question first brings the type's ROOT entry up to date and then
 * compares it with the stamp kept under the reader's own name. Deleting entries makes readers
 * count as new again.
 */
#include "keldra/db/currentracerecord.h"

#include "keldra/db/kalverodb.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/raceclock.h"

#include <utility>
#include <vector>

namespace {
const QString kSource = QStringLiteral("./CCurrentRaceRecord");
const QString kRoot = QStringLiteral("ROOT");

void Trace(int line, const QString& text) {
    if (DebugLog::GetDebugLevel() & DebugLevel::Entry)
        OutPutToDebugFile(kSource, line, text, DebugLevel::Entry, 0);
}

// Local time in whole seconds, from the clock the race times use (tests replace it).
MiCDateTime LocalNow() {
    return MiCDateTime(RaceClock::LocalSeconds());
}
} // namespace

CCurrentRaceRecord::RefreshItems CCurrentRaceRecord::refreshItems;
MiCDateTime CCurrentRaceRecord::m_ServerTime{0};

CCurrentRaceRecord::CCurrentRaceRecord(CKalveroDB* db) : CKalveroRecord(db) {}

CCurrentRaceRecord::~CCurrentRaceRecord() = default;

int64_t CCurrentRaceRecord::GetTimeSpanToServer() {
    return RaceClock::ServerOffset();
}

void CCurrentRaceRecord::Poll(const MiCDateTime& now) {
    if (!Open("SELECT clock_timestamp()::timestamp,REFRESHED,TYPE FROM DBA.REFRESH WHERE REFRESHED IS NOT "
              "NULL AND NAME='ROOT'",
              true)) {
        Close();
        return;
    }
    if (!IsEOF()) {
        GetFieldValue(0, m_ServerTime);
        // Server minus local: a server at 10:00:05 against a local 10:00:00 gives 5.
        RaceClock::SetServerOffset(m_ServerTime.GetSeconds() - RaceClock::LocalSeconds());
    }
    for (; !IsEOF(); MoveNext()) {
        QString type;
        MiCDateTime refreshed{0};
        GetFieldValue(2, type);
        GetFieldValue(1, refreshed);
        auto [it, added] = refreshItems.try_emplace({kRoot, type}, RefreshItem{now, refreshed});
        if (added)
            continue;
        // One poll marks every type it returns as read, so questions about other types in the same
        // second are answered from the cache.
        it->second.lastRead = now;
        // A writer whose clock went back must not move a stamp backward.
        if (it->second.refreshed < refreshed)
            it->second.refreshed = refreshed;
    }
    Close();
}

MiCDateTime CCurrentRaceRecord::GetRefreshTimeRootTypeSelectAll(const QString& type) {
    const MiCDateTime now = LocalNow();
    const RefreshItemKEY key{kRoot, type};
    auto found = refreshItems.find(key);
    // Compared in whole seconds: an entry read in second 100 is served from the cache during 100
    // and polled again from 101.
    if (found != refreshItems.end() && now.GetSeconds() <= found->second.lastRead.GetSeconds())
        return found->second.refreshed;
    Poll(now);
    found = refreshItems.find(key);
    if (found != refreshItems.end())
        return found->second.refreshed;
    m_pDatabase->TimeToRefreshItem(type, nullptr);
    // Keep the stamp the server wrote, not the local time: when the two clocks differ, a local
    // time ahead would hide every later stamp of the type, and one behind would look like a
    // change at the next poll.
    Poll(now);
    found = refreshItems.find(key);
    if (found != refreshItems.end())
        return found->second.refreshed;
    // Reached only when the second poll brought no row for the type either; the local time then
    // stands in, so that the caller still gets a stamp.
    refreshItems[key] = RefreshItem{now, now};
    return now;
}

// Asking is also acknowledging. If the reader holds 12:00:00 and the type is at 12:00:05, the
// first call stores 12:00:05 and returns false, and the next returns true until a newer stamp
// arrives.
bool CCurrentRaceRecord::RefreshItemExist(const QString& name, const QString& type) {
    const MiCDateTime stamp = GetRefreshTimeRootTypeSelectAll(type);
    if (m_pDatabase->GetGrantedUserId().isEmpty())
        return false;
    const RefreshItemKEY key{name, type};
    auto found = refreshItems.find(key);
    if (found != refreshItems.end()) {
        if (!(found->second.refreshed < stamp))
            return true;
        found->second.refreshed = stamp;
        found->second.lastRead = LocalNow();
        return false;
    }
    refreshItems[key] = RefreshItem{LocalNow(), stamp};
    Trace(__LINE__, "CCurrentRaceRecord::RefreshItemExist insert Type=" + type + "Name=" + name);
    return false;
}

bool CCurrentRaceRecord::SetRefreshItem(const QString& type, const MiCDateTime& time) {
    const RefreshItemKEY key{kRoot, type};
    // Loads the type first so that its entry has a real read time. A later poll only raises the
    // stamp: a time set below the table's is lifted again, one above it stays.
    if (!refreshItems.count(key))
        GetRefreshTimeRootTypeSelectAll(type);
    refreshItems[key].refreshed = time;
    return true;
}

void CCurrentRaceRecord::SwapCache(RefreshItems& items, MiCDateTime& serverTime) {
    refreshItems.swap(items);
    std::swap(m_ServerTime, serverTime);
}

// Drops the ROOT stamps along with the readers' entries, so the next question polls the table and
// each reader is told false once.
void CCurrentRaceRecord::DeleteUserRefresh() {
    Trace(__LINE__, QStringLiteral("CCurrentRaceRecord::DeleteUserRefresh"));
    refreshItems.clear();
}

void CCurrentRaceRecord::DeleteNameTypeRefresh(const QString& name, const QString& type) {
    Trace(__LINE__, "CCurrentRaceRecord::DeleteNameTypeRefresh Type=" + type + " Name=" + name);
    refreshItems.erase({name, type});
}

void CCurrentRaceRecord::DeleteTypeRefresh(const QString& type) {
    Trace(__LINE__, "CCurrentRaceRecord::DeleteTypeRefresh Type=" + type);
    // Keys are gathered first because erasing the current element would invalidate the iterator of
    // the running loop.
    std::vector<RefreshItemKEY> keys;
    for (const auto& [key, item] : refreshItems)
        if (key.type == type)
            keys.push_back(key);
    for (const RefreshItemKEY& key : keys)
        refreshItems.erase(key);
}
