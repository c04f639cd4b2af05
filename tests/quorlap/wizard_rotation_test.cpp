#include "tests/support/dbfixture.h"

#include <map>
#include <set>
#include <vector>

namespace {
// A heat of a delivered car-rotation template: DRIVER and the columns "1" to "15" (-1 for NULL).
struct Heat {
    int driver = 0;
    std::vector<int> seats;
};

// The templates by drivers and cars: their heats by number.
std::map<std::pair<int, int>, std::map<int, Heat>> DeliveredTemplates(const TestDatabase& db) {
    std::map<std::pair<int, int>, std::map<int, Heat>> templates;
    for (const QString& row : db.Column(
             "SELECT concat_ws(' ',template,car,heat,driver,coalesce(\"1\",-1),coalesce(\"2\",-1),"
             "coalesce(\"3\",-1),coalesce(\"4\",-1),coalesce(\"5\",-1),coalesce(\"6\",-1),coalesce(\"7\",-1),"
             "coalesce(\"8\",-1),coalesce(\"9\",-1),coalesce(\"10\",-1),coalesce(\"11\",-1),coalesce(\"12\",-"
             "1),"
             "coalesce(\"13\",-1),coalesce(\"14\",-1),coalesce(\"15\",-1)) FROM template WHERE type='GP'")) {
        const QStringList f = row.split(' ');
        Heat heat;
        heat.driver = f[3].toInt();
        for (int u = 4; u < f.size(); ++u)
            heat.seats.push_back(f[u].toInt());
        templates[{f[0].toInt(), f[1].toInt()}][f[2].toInt()] = heat;
    }
    return templates;
}
} // namespace

TEST(RotationTemplates, EveryDeliveredTemplateRotatesEveryDriverThroughEveryCarInWholeHeats) {
    const TestDatabase db;
    const auto templates = DeliveredTemplates(db);
    std::set<std::pair<int, int>> expected;
    for (int drivers = 2; drivers <= 15; ++drivers)
        for (int cars = 2; cars <= drivers; ++cars)
            expected.insert({drivers, cars});
    std::set<std::pair<int, int>> delivered;
    for (const auto& [key, heats] : templates)
        delivered.insert(key);
    ASSERT_EQ(delivered, expected);

    for (const auto& [key, heats] : templates) {
        const auto [drivers, cars] = key;
        const std::string name = std::to_string(drivers) + " drivers, " + std::to_string(cars) + " cars";
        // Three rounds of as many heats each, numbered from 1 without a gap.
        const int count = static_cast<int>(heats.size());
        EXPECT_EQ(count % 3, 0) << name;
        EXPECT_EQ(heats.rbegin()->first, count) << name;
        EXPECT_EQ(heats.begin()->first, 1) << name;
        std::map<int, std::map<int, int>> drives; // driver: car: heats
        for (const auto& [number, heat] : heats) {
            const std::string where = name + ", heat " + std::to_string(number);
            EXPECT_EQ(heat.driver, cars) << where << ": a seat for each car";
            std::set<int> seated;
            for (int car = 1; car <= 15; ++car) {
                const int driver = heat.seats[static_cast<size_t>(car - 1)];
                if (car > cars) {
                    EXPECT_EQ(driver, -1) << where << ": no seat past the cars";
                    continue;
                }
                ASSERT_GE(driver, 0) << where;
                ASSERT_LE(driver, drivers) << where;
                if (driver == 0)
                    continue;
                EXPECT_TRUE(seated.insert(driver).second) << where << ": driver " << driver << " in two cars";
                ++drives[driver][car];
            }
            EXPECT_FALSE(seated.empty()) << where;
            if (drivers % 3 == 0)
                EXPECT_EQ(static_cast<int>(seated.size()), cars) << where << ": every car seated";
        }
        ASSERT_EQ(static_cast<int>(drives.size()), drivers) << name;
        for (const auto& [driver, byCar] : drives) {
            EXPECT_EQ(static_cast<int>(byCar.size()), cars) << name << ", driver " << driver;
            for (const auto& [car, times] : byCar)
                EXPECT_EQ(times, 1) << name << ", driver " << driver << ", car " << car;
        }
    }
}
