/*
 * Spreads the rental drivers over heats without a template. The driver list is cut into heats of
 * index numbers, each round writes one session per heat, and the heats are then mixed for the next
 * round. Since heats hold indices into the local driver list, shuffling that list changes who
 * drives even where the numbers stay the same.
 */
#include "keldra/model/participant.h"
#include "keldra/util/textexception.h"
#include "quorlap/wizard/newracedata.h"
#include "quorlap/wizard/raceformats.h"

#include <algorithm>

// Reverses each heat, then passes its front half, rounded up, to the heat before it, and the first
// heat's to the last. {0,1,2,3} and {4,5,6,7} become {7,6,1,0} and {3,2,5,4}. Sizes can move too:
// 3 and 2 become 2 and 3. A single heat just ends up reversed.
void RentalRace::RemixHeats(std::vector<std::vector<int>>& heats) {
    if (heats.empty())
        return;
    const auto takeFront = [](std::vector<int>& heat) {
        const size_t half = (heat.size() + 1) / 2;
        std::vector<int> front(heat.begin(), heat.begin() + static_cast<long>(half));
        heat.erase(heat.begin(), heat.begin() + static_cast<long>(half));
        return front;
    };
    for (auto& heat : heats)
        std::reverse(heat.begin(), heat.end());
    // Must be taken before the loop, which puts the second heat's drivers at the front of the
    // first.
    const std::vector<int> aside = takeFront(heats.front());
    for (size_t i = 0; i + 1 < heats.size(); ++i) {
        const std::vector<int> moved = takeFront(heats[i + 1]);
        heats[i].insert(heats[i].begin(), moved.begin(), moved.end());
    }
    heats.back().insert(heats.back().begin(), aside.begin(), aside.end());
}

bool RentalRace::HeatsRun() const {
    // No rounds means no heats and no error, while rounds with a length of zero are refused.
    if (m_pData->heatRounds <= 0)
        return false;
    if (m_pData->heatLength == 0)
        throw TextException(QStringLiteral("Number of heat or racetime is zero"));
    RequireDrivers(true);
    return true;
}

int RentalRace::CreateHeatGroup(const QString& name, int maxParticipant,
                                const std::vector<ParticiPant>& drivers) {
    const int group = CreateActivity(name, m_RaceId, maxParticipant, QString(), QString(),
                                     m_pData->heatPointsRule, false, 0, 0, 1, false, 3, 1);
    SeatAll(group, drivers);
    return group;
}

int RentalRace::CreateDriversHeat(const QString& name, int group, int round, int grouping,
                                  const std::vector<ParticiPant>& drivers, const std::vector<int>& order) {
    const NewRaceData& d = *m_pData;
    const int heat =
        CreateActivity(name, group, d.participantsPerHeat, QString::number(d.heatLength), d.heatUnit,
                       d.heatResultMode, false, 0, 0, d.heatBestLapCount, true, round, grouping);
    for (size_t u = 0; u < order.size(); ++u)
        CreatePP(heat, &drivers[static_cast<size_t>(order[u])], SelectedCar(u, d.heatStartOrder),
                 static_cast<int>(u) + 1);
    return heat;
}

int RentalRace::CreateGeneralHeatRace(const QString& name) {
    NewRaceData& d = *m_pData;
    if (!HeatsRun())
        return 0;
    // A copy, so shuffling between rounds leaves the order of the description's rental list alone.
    std::vector<ParticiPant> drivers = d.Rental();
    const int group = CreateHeatGroup(name, d.participantsPerHeat, drivers);
    const int n = static_cast<int>(drivers.size());
    // The lower bound of 1 keeps the division from a zero divisor. 10 drivers with 4 per heat need
    // 3 heats.
    const std::vector<int> sizes = SessionSizes(n, CeilDiv(n, std::max(1, d.participantsPerHeat)));
    if (d.heatStartOrder == 1)
        d.Shuffle(d.selectedCars);
    const auto slice = [&] {
        std::vector<std::vector<int>> heats;
        int next = 0;
        for (int size : sizes) {
            heats.emplace_back();
            for (int u = 0; u < size; ++u)
                heats.back().push_back(next++);
        }
        return heats;
    };
    std::vector<std::vector<int>> heats = slice();
    int counter = 0;
    for (int round = 1; round <= d.heatRounds; ++round) {
        // A fresh draw also cuts the heats anew, which discards the mix made after the round
        // before. Without it, each round builds on that mix.
        if (d.orderParticipants) {
            d.Shuffle(drivers);
            heats = slice();
        }
        for (size_t j = 0; j < heats.size(); ++j) {
            // The counter runs on through the rounds, while the grouping number starts again at 1
            // in each.
            CreateDriversHeat(SessionName(name, ++counter, d.heatRounds, round), group, round,
                              static_cast<int>(j) + 1, drivers, heats[j]);
        }
        RemixHeats(heats);
    }
    return group;
}
