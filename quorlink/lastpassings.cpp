/*
 * Keeps last passing times in a map keyed by heat and transponder, and fills gaps from the stored
 * laps.
 */
#include "quorlink/lastpassings.h"

#include "keldra/db/kalverorecord.h"

bool LastPassingTable::Find(CKalveroDB& db, int heat, uint32_t transponder, int64_t& passingTime) {
    const auto it = m_Table.find({heat, transponder});
    if (it != m_Table.end()) {
        passingTime = it->second;
        return true;
    }
    CKalveroRecord rs(&db);
    // A failed query and an empty result both give false, and neither is remembered, so the next
    // call asks the database again.
    if (!rs.Open(StoredQuery(heat, transponder), true) || rs.IsEOF())
        return false;
    long long time = 0;
    rs.GetFieldValue(0, time);
    Set(heat, transponder, time);
    passingTime = time;
    return true;
}

QString LastPassingTable::StoredQuery(int heat, uint32_t transponder) {
    return "SELECT LAP.PASSINGTIME FROM DBA.PARTICIPANT JOIN DBA.LAP ON LAP.PARTICIPANT=PARTICIPANT.AUTOID "
           "WHERE PARTICIPANT.ACTIVITY=" +
           QString::number(heat) + " AND LAP.TRANSPONDER=" + QString::number(transponder) +
           " AND LAP.STATUS<>3 ORDER BY LAP.AUTOID DESC LIMIT 1";
}

void LastPassingTable::Set(int heat, uint32_t transponder, int64_t passingTime) {
    const auto [it, added] = m_Table.insert_or_assign({heat, transponder}, passingTime);
    // An existing key means the transponder has not changed heat, so there is no old entry to look
    // for.
    if (!added)
        return;
    for (auto other = m_Table.begin(); other != m_Table.end(); ++other)
        if (other != it && other->first.second == transponder) {
            // One erase is enough, as each insertion removes the previous heat's entry: with (5,
            // 77) stored, setting (6, 77) leaves only (6, 77).
            m_Table.erase(other);
            break;
        }
}
