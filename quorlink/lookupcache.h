#pragma once

#include "keldra/db/changenotices.h"

#include <QString>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

class CKalveroDB;

// A row of the participant look-up: a participant of the heat with the car or without one.
struct ParticipantRow {
    QString id;
    int car = 0; // 0: none
    bool finished = false;
    bool disq = false;
    bool abandon = false;
    bool active = false;
};
using ParticipantRows = std::vector<ParticipantRow>;

// The look-ups of passing insertion (car of a transponder, participants of a heat for a
// car), answered from memory while the notices of CAR and PARTICIPANT say nothing
// changed, and from the database otherwise. Every answer is what the query gives.
class LookupCache {
public:
    explicit LookupCache(CKalveroDB& db);

    CKalveroDB& Db() { return m_Db; }
    // AUTOID of the car in use with the transponder, lowest first; "NULL" when none.
    QString CarAutoId(uint32_t transponder);
    // The heat's participants with the car, then those without car, each by start
    // position. The reference is good until the next call.
    const ParticipantRows& Participants(int heat, const QString& car);
    // This program changed the rows: read them again.
    void Forget();

private:
    // Drops what changed; true when an answer read now may be kept for the table.
    bool Fresh(const QString& table);

    CKalveroDB& m_Db;
    ChangeNotices m_Notices;
    std::unordered_map<uint32_t, QString> m_Cars;
    std::map<std::pair<int, QString>, ParticipantRows> m_Participants;
    ParticipantRows m_Read; // an answer that was not kept
};

// The participant rows as the database has them now.
ParticipantRows ReadParticipantRows(CKalveroDB& db, int heat, const QString& car);
