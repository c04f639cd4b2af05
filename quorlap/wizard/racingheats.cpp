/*
 * Creates heats in which a driver keeps the same opponents in every round while the start order
 * changes. Drivers are split into regulars and debutants, and each list is spread over the heats
 * once. Rounds then run in cycles of three: the first shuffles the lists within each heat, and
 * StartOrderRow reorders them for the other two. Debutants are ordered among themselves and
 * appended behind the regulars.
 */
#include "keldra/model/participant.h"
#include "keldra/util/textexception.h"
#include "quorlap/wizard/newracedata.h"
#include "quorlap/wizard/raceformats.h"

#include <algorithm>

// Entry p is the start number of the driver at position p. For 5 drivers kind 0 gives 1 2 3 4 5,
// kind 1 gives 4 2 5 3 1 and kind 2 gives 4 5 1 2 3, so each driver's three numbers add up to 9.
std::vector<int> NewRacingHeatRace::StartOrderRow(int n, int k) {
    if (n < 1 || n > 30)
        throw TextException(QStringLiteral("invalid GetParticiPantIt"));
    std::vector<int> row;
    if (k == 1) {
        for (int v = n - n % 2; v >= 2; v -= 2)
            row.push_back(v);
        for (int v = n - (n + 1) % 2; v >= 1; v -= 2)
            row.push_back(v);
    } else if (k == 2 && n != 2) {
        const int half = CeilDiv(n, 2);
        for (int v = half + 1; v <= n; ++v)
            row.push_back(v);
        for (int v = 1; v <= half; ++v)
            row.push_back(v);
    } else {
        for (int v = 1; v <= n; ++v)
            row.push_back(v);
    }
    return row;
}

namespace {
// The list's drivers in ascending start-order number of its row.
std::vector<int> InStartOrder(const std::vector<int>& list, int k) {
    // StartOrderRow throws for a length of 0, and a heat without debutants is normal.
    if (list.empty())
        return {};
    const std::vector<int> row = NewRacingHeatRace::StartOrderRow(static_cast<int>(list.size()), k);
    std::vector<int> ordered(list.size());
    // The row is applied in reverse, from driver to place: a b c d e with 4 2 5 3 1 becomes e b d
    // a c.
    for (size_t p = 0; p < list.size(); ++p)
        ordered[static_cast<size_t>(row[p] - 1)] = list[p];
    return ordered;
}

// Spreads the list over the heats, the first ones taking one more when it does not divide.
void Spread(const std::vector<int>& list, std::vector<std::vector<int>>& heats) {
    const std::vector<int> sizes =
        SessionSizes(static_cast<int>(list.size()), static_cast<int>(heats.size()));
    size_t next = 0;
    for (size_t j = 0; j < heats.size(); ++j)
        for (int u = 0; u < sizes[j]; ++u)
            heats[j].push_back(list[next++]);
}
} // namespace

int NewRacingHeatRace::CreateGeneralHeatRace(const QString& name) {
    NewRaceData& d = *m_pData;
    if (!HeatsRun())
        return 0;
    d.SeedFromClock();
    const std::vector<ParticiPant>& drivers = d.Rental();
    const int n = static_cast<int>(drivers.size());
    // The cap of 30 also keeps the lists within the range that StartOrderRow accepts.
    const int groupMax = std::min({d.participantsPerHeat, n, 30});
    const int group = CreateHeatGroup(name, groupMax, drivers);
    std::vector<int> regulars;
    std::vector<int> debutants;
    for (int i = 0; i < n; ++i)
        (drivers[static_cast<size_t>(i)].GetIsDebutant() ? debutants : regulars).push_back(i);
    const size_t s = static_cast<size_t>(CeilDiv(n, std::max(1, groupMax)));
    std::vector<std::vector<int>> heatRegulars(s);
    std::vector<std::vector<int>> heatDebutants(s);
    Spread(regulars, heatRegulars);
    Spread(debutants, heatDebutants);
    int counter = 0;
    for (int r = 0; r < d.heatRounds; ++r) {
        const int k = r % 3;
        for (size_t j = 0; j < s; ++j) {
            // Shuffling only at the start of a cycle matters: the other two orders balance the
            // first one only if the list stays as it was.
            if (k == 0) {
                d.Shuffle(heatRegulars[j]);
                d.Shuffle(heatDebutants[j]);
            }
            std::vector<int> seats = InStartOrder(heatRegulars[j], k);
            const std::vector<int> behind = InStartOrder(heatDebutants[j], k);
            seats.insert(seats.end(), behind.begin(), behind.end());
            CreateDriversHeat(SessionName(name, ++counter, d.heatRounds, r + 1), group, r + 1,
                              static_cast<int>(j) + 1, drivers, seats);
        }
    }
    return group;
}
