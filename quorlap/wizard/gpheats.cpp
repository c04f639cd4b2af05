/*
 * Builds the heats from templates stored in the database. CollectTemplateHeats gathers the heats
 * of the matching template and of the templates it is composed of, sorts them by round, then loads
 * and checks their seats. CreateHeat turns that list into sessions and seats, and collects it
 * first only if m_TemplateHeats is still empty. Collecting only reads, so a template error found
 * there is thrown before CreateHeat writes a row.
 */
#include "keldra/db/newracesql.h"
#include "keldra/model/participant.h"
#include "keldra/util/textexception.h"
#include "quorlap/service/itemlist.h"
#include "quorlap/wizard/newracedata.h"
#include "quorlap/wizard/raceformats.h"

#include <array>
#include <set>

namespace {
// A heat of a template in a round's list: the first and last rounds put the biggest
// heats first, the middle round the smallest.
class HeatEntry : public ListItem {
public:
    explicit HeatEntry(const TemplateHeat& heat) : value(heat) {}
    // Rounds count from 0 here, so 1 is the middle one. Heats of equal size are ordered by offset
    // and then by heat number, which keeps the order fixed. The casts rely on the lists holding
    // nothing but HeatEntry objects.
    bool Before(const ListItem& other) const override {
        const TemplateHeat& o = static_cast<const HeatEntry&>(other).value;
        if (value.driver != o.driver)
            return value.round == 1 ? value.driver < o.driver : value.driver > o.driver;
        if (value.offset != o.offset)
            return value.offset < o.offset;
        return value.heat < o.heat;
    }
    // The round is left out because it follows from the heat number and the template, which cars
    // and participants identify.
    bool SameIdentity(const ListItem& other) const override {
        const TemplateHeat& o = static_cast<const HeatEntry&>(other).value;
        return value.cars == o.cars && value.participants == o.participants && value.heat == o.heat &&
               value.driver == o.driver && value.offset == o.offset;
    }
    TemplateHeat value;
};

[[noreturn]] void TemplateError() {
    throw TextException(QStringLiteral("Error in template"));
}

class TemplateCollector {
public:
    explicit TemplateCollector(CKalveroDB* db) : m_pDB(db) {}

    // The heats of template (cars, participants) with its drivers numbered from offset.
    void Add(int cars, int participants, int offset) {
        const std::vector<NewRaceSql::TemplateRow> rows = NewRaceSql::TemplateRows(m_pDB, participants, cars);
        if (rows.empty())
            TemplateError();
        // A template's heats are numbered through its three rounds. With 9 rows, perRound is 3,
        // and heats 1 to 3 fall in round 0, 4 to 6 in round 1 and 7 to 9 in round 2.
        const int perRound = static_cast<int>(rows.size()) / 3;
        // Holds the templates on the current path of nested calls. The participant count is enough
        // as a key because cars stays the same throughout. It is erased at the end, so the same
        // part may be used twice side by side.
        m_Open.insert(participants);
        for (const NewRaceSql::TemplateRow& row : rows) {
            // Heat 0 does not describe a heat but lists the participant counts of the parts, ended
            // by a 0. Columns 6, 6, 0 at offset 0 add the template for 6 twice, with offsets 0 and
            // 6, so the second part covers drivers 7 to 12.
            if (row.heat == 0) {
                int partOffset = offset;
                for (int v : row.columns) {
                    if (v == 0)
                        break;
                    // A part that leads back to a template being composed would never end.
                    if (v < 0 || m_Open.count(v))
                        TemplateError();
                    Add(cars, v, partOffset);
                    partOffset += v;
                }
                continue;
            }
            // A template with fewer than three rows has perRound 0. That is fine for a composing
            // row, which never gets here, but would divide by zero for a real heat.
            if (perRound == 0 || row.heat < 0)
                TemplateError();
            TemplateHeat heat;
            heat.cars = cars;
            heat.participants = participants;
            heat.heat = row.heat;
            heat.driver = row.driver;
            heat.round = (row.heat - 1) / perRound;
            heat.offset = offset;
            // Keeps the index within the three lists: with 10 rows perRound is 3, and heat 10
            // would land in round 3.
            if (heat.round > 2)
                TemplateError();
            m_Rounds[static_cast<size_t>(heat.round)].InsertSorted(std::make_unique<HeatEntry>(heat));
        }
        m_Open.erase(participants);
    }

    std::vector<TemplateHeat> Heats() const {
        std::vector<TemplateHeat> heats;
        for (const ItemList& round : m_Rounds)
            for (ItemList::Node* node = round.GetHead(); node; node = node->next)
                heats.push_back(static_cast<const HeatEntry&>(*node->value).value);
        return heats;
    }

private:
    CKalveroDB* m_pDB;
    std::array<ItemList, 3> m_Rounds{ItemList(true), ItemList(true), ItemList(true)};
    std::set<int> m_Open;
};
} // namespace

std::vector<TemplateHeat> RentalRace::CollectTemplateHeats() {
    const NewRaceData& d = *m_pData;
    const int n = d.RentalCount();
    int cars = 0;
    if (!NewRaceSql::TemplateMaxCar(m_pDB, n, d.participantsPerHeat, cars))
        throw TextException(QStringLiteral("Could not find template for%1 cars and %2 participant")
                                .arg(d.participantsPerHeat)
                                .arg(n));
    if (cars == 0)
        throw TextException(QStringLiteral("Could not get numberof cars for template"));
    TemplateCollector collector(m_pDB);
    collector.Add(cars, n, 0);
    std::vector<TemplateHeat> heats = collector.Heats();
    for (TemplateHeat& heat : heats) {
        const auto rows =
            NewRaceSql::TemplateHeatRows(m_pDB, heat.participants, heat.cars, heat.heat, heat.driver);
        // Exactly one row must match, since the seats are taken from the first.
        if (rows.empty())
            throw TextException(QStringLiteral("Could find this template"));
        if (rows.size() > 1)
            throw TextException(QStringLiteral("To many heat in selection"));
        heat.columns = rows.front().columns;
        // A column holds a driver number counted from 1 within its part, or 0 for an empty seat.
        // With 12 drivers and offset 6, a 7 would mean driver 13 and is refused. This check keeps
        // the driver index in CreateHeat within the list.
        for (int u = 0; u < 15 && u < heat.driver; ++u) {
            const int v = heat.columns[static_cast<size_t>(u)];
            if (v < 0 || (v > 0 && v + heat.offset > n))
                TemplateError();
        }
    }
    return heats;
}

int RentalRace::CreateHeat(int /*source*/) {
    NewRaceData& d = *m_pData;
    // The seats were checked against the driver count at collection time, so the rental list must
    // not shrink between collecting and seating.
    if (m_TemplateHeats.empty())
        m_TemplateHeats = CollectTemplateHeats();
    const std::vector<ParticiPant>& drivers = d.Rental();
    const QString groupName = d.raceName + " " + NewRaceText(147);
    const int group = CreateActivity(groupName, m_RaceId, d.participantsPerHeat, QString(), QString(),
                                     QStringLiteral("Point"), false, 0, 0, 1, false, 3, 1);
    SeatAll(group, drivers);
    int counter = 0;
    for (const TemplateHeat& heat : m_TemplateHeats) {
        ++counter;
        // The number in the name runs on over all rounds; heat.round counts from 0 and is stored
        // from 1.
        const int id = CreateActivity(groupName + " " + QString::number(counter), group, heat.driver,
                                      QString::number(d.heatLength), d.heatUnit, d.heatResultMode, false, 0,
                                      0, d.heatBestLapCount, true, heat.round + 1, counter);
        // An empty column keeps its start position free instead of closing the gap: columns 3, 0,
        // 5 fill positions 1 and 3. With offset 6, column value 3 is drivers[8], the ninth driver.
        for (int u = 1; u <= 15 && u <= heat.driver; ++u) {
            const int v = heat.columns[static_cast<size_t>(u - 1)];
            if (v == 0)
                continue;
            CreatePP(id, &drivers[static_cast<size_t>(v + heat.offset - 1)],
                     SelectedCar(static_cast<size_t>(u - 1), d.finalsStartOrder), u);
        }
    }
    return group;
}
