#include "quorlap/wizard/raceformats.h"
#include "tests/quorlap/formats_harness.h"

#include <map>
#include <set>

namespace {
// A seat of a stored heat: the driver's number (from "D<n>"), start position and car number.
struct Seat {
    int driver = 0;
    int position = 0;
    int car = 0;
};

struct StoredHeat {
    int round = 0;
    int maximum = 0;
    std::vector<Seat> seats;
};

struct RotationCase {
    int drivers;
    int cars;
};

class RotationTest : public FormatsTest {
protected:
    // A heat race of three heat rounds from the delivered templates, one car per seat.
    QString BuildRace(int drivers, int cars) {
        auto data = Data(drivers, cars);
        data->trainingRounds = 0;
        data->participantsPerHeat = cars;
        data->heatRounds = 3;
        data->participantsPerFinal = 20;
        NewGPRace format(&conn, data.get());
        return Build(format);
    }
    // The heats of the race's heat group in creation order.
    std::vector<StoredHeat> StoredHeats() const {
        std::map<int, StoredHeat> byId;
        for (const QString& row : m_Db.Column(
                 "SELECT concat_ws(' ',h.autoid,h.groupset,h.maxparticipant,substr(pe.name,2),pa.startpos,"
                 "coalesce(c.number,0)) FROM activity h JOIN participant pa ON pa.activity=h.autoid "
                 "JOIN person pe ON pe.autoid=pa.person LEFT JOIN car c ON c.autoid=pa.car "
                 "WHERE h.parent=(SELECT autoid FROM activity WHERE name=" +
                 Quote("R " + T(147)) + ") ORDER BY h.autoid,pa.startpos")) {
            const QStringList f = row.split(' ');
            StoredHeat& heat = byId[f[0].toInt()];
            heat.round = f[1].toInt();
            heat.maximum = f[2].toInt();
            heat.seats.push_back({f[3].toInt(), f[4].toInt(), f[5].toInt()});
        }
        std::vector<StoredHeat> heats;
        for (auto& [id, heat] : byId)
            heats.push_back(heat);
        return heats;
    }
};

int CeilDivide(int a, int b) {
    return (a + b - 1) / b;
}
} // namespace

// Every delivered template must give a rental heat race: three rounds of ceil(drivers / cars)
// heats, every driver once a round in heats one driver apart at most, no car twice in a heat,
// another car each round from three cars on, and heats mixed between the rounds.
TEST_F(RotationTest, DeliveredTemplatesGiveThreeRoundsWhereEveryDriverDrivesOnceARound) {
    AddCars(15);
    const RotationCase cases[] = {
        {2, 2},  {3, 2},   {4, 2},  {4, 3},  {5, 4},  {7, 5},   {9, 4},   {12, 6},
        {13, 4}, {15, 15}, {16, 8}, {23, 7}, {60, 2}, {60, 15}, {61, 15}, {113, 13},
    };
    for (const RotationCase& c : cases) {
        const std::string name = std::to_string(c.drivers) + " drivers, " + std::to_string(c.cars) + " cars";
        SCOPED_TRACE(name);
        Clear();
        ASSERT_EQ(BuildRace(c.drivers, c.cars), "");
        const std::vector<StoredHeat> heats = StoredHeats();
        const int perRound = CeilDivide(c.drivers, c.cars);
        ASSERT_EQ(static_cast<int>(heats.size()), 3 * perRound);

        std::map<int, std::map<int, int>> carOf;             // driver: round: car
        std::map<int, std::set<std::set<int>>> partition;    // round: the heats' drivers
        std::map<int, std::map<int, std::set<int>>> matesOf; // driver: round: the heat's drivers
        for (size_t i = 0; i < heats.size(); ++i) {
            const StoredHeat& heat = heats[i];
            const std::string where = "heat " + std::to_string(i + 1);
            EXPECT_EQ(heat.round, static_cast<int>(i) / perRound + 1)
                << where << ": rounds one after another";
            const int size = static_cast<int>(heat.seats.size());
            EXPECT_LE(heat.maximum, c.cars) << where;
            std::set<int> drivers;
            std::set<int> cars;
            for (const Seat& seat : heat.seats) {
                EXPECT_TRUE(drivers.insert(seat.driver).second)
                    << where << ": driver " << seat.driver << " twice";
                EXPECT_TRUE(cars.insert(seat.car).second) << where << ": car " << seat.car << " twice";
                EXPECT_GE(seat.position, 1) << where;
                EXPECT_LE(seat.position, heat.maximum) << where;
                EXPECT_EQ(seat.car, seat.position) << where << ": the seat's own car";
                EXPECT_TRUE(carOf[seat.driver].emplace(heat.round, seat.car).second)
                    << where << ": driver " << seat.driver << " twice in round " << heat.round;
            }
            // An empty seat only where the heat has fewer drivers than cars.
            if (heat.seats.back().position > size) {
                EXPECT_LT(size, c.cars) << where << ": a full heat with an empty seat";
            }
            partition[heat.round].insert(drivers);
            for (int driver : drivers)
                matesOf[driver][heat.round] = drivers;
        }
        ASSERT_EQ(static_cast<int>(carOf.size()), c.drivers);
        for (const auto& [driver, byRound] : carOf) {
            ASSERT_EQ(byRound.size(), 3u) << "driver " << driver << " drives once each round";
            if (c.cars >= 3) {
                const std::set<int> different{byRound.at(1), byRound.at(2), byRound.at(3)};
                EXPECT_EQ(different.size(), 3u) << "driver " << driver << " gets another car each round";
            }
        }
        for (int round = 1; round <= 3; ++round) {
            size_t smallest = c.drivers;
            size_t largest = 0;
            for (const std::set<int>& heat : partition[round]) {
                smallest = std::min(smallest, heat.size());
                largest = std::max(largest, heat.size());
            }
            EXPECT_LE(largest - smallest, 1u) << "round " << round;
        }
        if (perRound > 1) {
            EXPECT_NE(partition[1], partition[2]) << "heats are mixed between rounds";
            EXPECT_NE(partition[1], partition[3]);
            EXPECT_NE(partition[2], partition[3]);
            for (const auto& [driver, mates] : matesOf) {
                EXPECT_FALSE(mates.at(1) == mates.at(2) && mates.at(2) == mates.at(3))
                    << "driver " << driver << " always meets the same drivers";
            }
        }
    }
}

// A field past the largest delivered template keeps the dead end: nothing is written.
TEST_F(RotationTest, AFieldWithoutTemplateBuildsNothing) {
    AddCars(15);
    const int inserts = conn.Count("INSERT");
    EXPECT_EQ(BuildRace(121, 8), "Could not find template for8 cars and 121 participant");
    EXPECT_EQ(conn.Count("INSERT"), inserts);
}
