/*
 * Answers the car and participant look-ups from two maps for as long as change notices vouch for
 * them. Each look-up polls the notices before it searches its map, and polls again after a query,
 * storing the answer only if the second poll reports no change to that table.
 */
#include "quorlink/lookupcache.h"

#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"

namespace {
const QString kCar = QStringLiteral("car");
const QString kParticipant = QStringLiteral("participant");
// A day has a few thousand look-ups at most; past this the memory is not worth it.
constexpr size_t kMaxEntries = 20000;
} // namespace

ParticipantRows ReadParticipantRows(CKalveroDB& db, int heat, const QString& car) {
    ParticipantRows rows;
    CKalveroRecord rs(&db);
    // The car is put in as SQL text, so "NULL" works too: CAR=NULL is never true, and only the
    // participants without a car come back. The 9999999 in the sort key places those after the
    // ones with the car.
    rs.Open("SELECT PARTICIPANT.AUTOID,PARTICIPANT.CAR,MAX(PARTICIPANT.FINISHED),MAX(PARTICIPANT.DISQ),"
            "MAX(PARTICIPANT.ABANDON),MAX(ACTIVE) FROM DBA.PARTICIPANT WHERE PARTICIPANT.ACTIVITY=" +
                QString::number(heat) + " AND (PARTICIPANT.CAR=" + car +
                " OR PARTICIPANT.CAR IS NULL) GROUP BY PARTICIPANT.AUTOID,STARTPOS,CAR "
                "ORDER BY (CASE WHEN CAR IS NULL THEN 9999999 ELSE CAR END),STARTPOS NULLS FIRST,"
                "PARTICIPANT.AUTOID",
            true);
    // A query that did not open skips the loop and gives an empty list.
    for (; rs.IsOpen() && !rs.IsEOF(); rs.MoveNext()) {
        ParticipantRow row;
        rs.GetFieldValue(0, row.id);
        rs.GetFieldValue(1, row.car);
        rs.GetFieldValue(2, row.finished);
        rs.GetFieldValue(3, row.disq);
        rs.GetFieldValue(4, row.abandon);
        rs.GetFieldValue(5, row.active);
        rows.push_back(std::move(row));
    }
    return rows;
}

LookupCache::LookupCache(CKalveroDB& db) : m_Db(db), m_Notices(db, {kCar, kParticipant}) {}

bool LookupCache::Fresh(const QString& table) {
    QSet<QString> changed;
    // One poll covers both tables, so both maps are brought up to date whichever table was asked
    // for. Without usable notices nothing can be vouched for: both maps are emptied and no answer
    // is kept.
    const bool usable = m_Notices.Poll(changed);
    if (!usable || changed.contains(kCar) || m_Cars.size() > kMaxEntries)
        m_Cars.clear();
    if (!usable || changed.contains(kParticipant) || m_Participants.size() > kMaxEntries)
        m_Participants.clear();
    return usable && !changed.contains(table);
}

QString LookupCache::CarAutoId(uint32_t transponder) {
    Fresh(kCar);
    const auto it = m_Cars.find(transponder);
    if (it != m_Cars.end())
        return it->second;
    const QString id = CKalveroRecord(&m_Db).GetCarAutoId(transponder);
    // A notice that came with the answer may be of a commit the answer missed.
    if (Fresh(kCar))
        m_Cars.emplace(transponder, id);
    return id;
}

const ParticipantRows& LookupCache::Participants(int heat, const QString& car) {
    Fresh(kParticipant);
    const auto key = std::make_pair(heat, car);
    const auto it = m_Participants.find(key);
    if (it != m_Participants.end())
        return it->second;
    // Held in a member so that a reference can be returned even when the answer is not kept; the
    // next uncached read overwrites it.
    m_Read = ReadParticipantRows(m_Db, heat, car);
    if (!Fresh(kParticipant))
        return m_Read;
    // The key is still absent here, since Fresh only removes entries, so the emplace does insert.
    return m_Participants.emplace(key, m_Read).first->second;
}

void LookupCache::Forget() {
    // This also ends the life of a reference that Participants returned from the map.
    m_Cars.clear();
    m_Participants.clear();
}
