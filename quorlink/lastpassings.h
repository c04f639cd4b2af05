#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

class CKalveroDB;

// The last accepted passing time of each transponder in a heat, so that repeats and
// lap times need no query. One entry per transponder: a transponder that moves to
// another heat loses its entry of the old one.
class LastPassingTable {
public:
    // From the table, or else from the transponder's last stored lap in the heat
    // (laps of status 3 do not count), which is then kept. False when there is none.
    bool Find(CKalveroDB& db, int heat, uint32_t transponder, int64_t& passingTime);
    // The query of Find's stored lap.
    static QString StoredQuery(int heat, uint32_t transponder);
    // Sets the entry of (heat, transponder).
    void Set(int heat, uint32_t transponder, int64_t passingTime);
    // A timing program restarted or ended a heat: its passings start afresh.
    void Clear() { m_Table.clear(); }
    size_t Size() const { return m_Table.size(); }

private:
    std::map<std::pair<int, uint32_t>, int64_t> m_Table;
};
