/*
 * Places a round of heats between qualifying and finals, seeded from the qualifying. HeatGroups
 * works out how many heats or half-heats a round needs, CheckBeforeInsert rejects counts without a
 * pairing, and CreateHeat writes the group, its heats and their seats. With start position rule 2
 * the drivers are split into half-heats and a heat joins two of them, so every two half-heats meet
 * once per round.
 */
#include "keldra/model/participant.h"
#include "keldra/util/textexception.h"
#include "quorlap/wizard/newracedata.h"
#include "quorlap/wizard/raceformats.h"

#include <QStringList>

namespace {
// The letters of the half-heats; the fourteenth is "S".
const char* const kHalfHeatLetters = "ABCDEFGHIJKLMSOP";
} // namespace

// The table is indexed by the number of half-heats and its letters become numbers from 1, so "AC"
// gives (1, 3). Four half-heats give 6 heats, six give 15; a count outside the table's filled rows
// returns an empty list.
std::vector<std::pair<int, int>> NewQualHeatFinalRace::HalfHeatPairs(int halfHeats) {
    static const char* const pairs[] = {"",
                                        "",
                                        "",
                                        "AB BC AC",
                                        "AB CD AC BD AD BC",
                                        "AB CD BE AC DE BC AD CE BD AE",
                                        "AB CD EF AC BE DF BC AD CF DE BF AE BD AF CE"};
    std::vector<std::pair<int, int>> out;
    if (halfHeats < 3 || halfHeats > 6)
        return out;
    for (const QString& pair : QString::fromLatin1(pairs[halfHeats]).split(' '))
        out.emplace_back(pair[0].toLatin1() - 'A' + 1, pair[1].toLatin1() - 'A' + 1);
    return out;
}

int NewQualHeatFinalRace::HeatGroups() const {
    const int n = m_pData->RentalCount();
    const int m = m_pData->participantsPerHeat;
    if (m_pData->heatStartPosRule == 2) {
        if (n <= 0)
            return 0;
        if (n <= m)
            return 1;
        // Half of a one-seat heat is zero seats, which would divide by zero below.
        if (m < 2)
            return 0;
        // With an odd heat size one half-heat can be one driver larger, so that driver is left out
        // of the division: 13 drivers at 7 seats give 12 / 3 = 4 half-heats of 4, 3, 3 and 3, and
        // no pair exceeds 7.
        return CeilDiv(m % 2 ? n - 1 : n, m / 2);
    }
    return m < 1 ? 0 : CeilDiv(n, m);
}

void NewQualHeatFinalRace::CheckBeforeInsert() {
    NewQualFinalRace::CheckBeforeInsert();
    const NewRaceData& d = *m_pData;
    if (!HeatsRun())
        return;
    const int h = HeatGroups();
    // The pairings exist for 3 to 6 half-heats only.
    if (d.heatStartPosRule == 2 && (h < 3 || h > 6 || d.participantsPerHeat < 2))
        throw TextException(QStringLiteral("Everybody meets everybody needs 3 to 6 half-heats"));
}

int NewQualHeatFinalRace::CreateHeat(int qualifying) {
    NewRaceData& d = *m_pData;
    if (!HeatsRun())
        return 0;
    const QString groupName = d.raceName + " " + NewRaceText(147);
    const int group = CreateHeatGroup(groupName, d.participantsPerHeat, d.Rental());
    CreateGENERATESTARTPOS(group, qualifying, 1, 0, 0, 1, 0, false);

    const int n = d.RentalCount();
    const int h = HeatGroups();
    const int rule = d.heatStartPosRule;
    const bool pairs = rule == 2 && h > 1;
    const std::vector<int> sizes = SessionSizes(n, h);
    std::vector<std::pair<int, int>> heats;
    if (pairs) {
        heats = HalfHeatPairs(h);
        // An empty pair list would leave the group without heats, so it stops the creation here
        // too.
        if (heats.empty())
            throw TextException(QStringLiteral("Everybody meets everybody needs 3 to 6 half-heats"));
    } else {
        for (int k = 1; k <= h; ++k)
            heats.emplace_back(k, 0);
    }
    // Heat ids of the round before, in the same order as heats, so that index k finds the
    // predecessor of heat k.
    std::vector<int> previous;
    int counter = 0;
    for (int round = 1; round <= d.heatRounds; ++round) {
        if (d.heatStartOrder == 1)
            d.Shuffle(d.selectedCars);
        std::vector<int> current;
        for (size_t k = 0; k < heats.size(); ++k) {
            const auto [a, b] = heats[k];
            QString name = SessionName(groupName, ++counter, d.heatRounds, round);
            if (pairs)
                name += QStringLiteral(" ") + kHalfHeatLetters[a - 1] + kHalfHeatLetters[b - 1];
            const int heat = CreateActivity(name, group, d.participantsPerHeat, QString::number(d.heatLength),
                                            d.heatUnit, d.heatResultMode, false, 0, 0, d.heatBestLapCount,
                                            true, round, static_cast<int>(k) + 1);
            current.push_back(heat);
            // Round 1 has no earlier heat and starts from the qualifying. Rules 1 and 2 do so in
            // later rounds as well, while rule 0 chains each heat to its own predecessor.
            if (round == 1 || rule == 1 || rule == 2) {
                if (pairs) {
                    CreateGENERATESTARTPOS(heat, qualifying, 1, 0, 1, a, h - 1, false);
                    CreateGENERATESTARTPOS(heat, qualifying, 2, 0, 1, b, h - 1, false);
                } else {
                    CreateGENERATESTARTPOS(heat, qualifying, 1, 0, 0, a, h - 1, false);
                }
            } else if (rule == 0) {
                CreateGENERATESTARTPOS(heat, previous[k], 1, 0, 0, 1, 0, false);
            }
            const int seats =
                sizes[static_cast<size_t>(a - 1)] + (pairs ? sizes[static_cast<size_t>(b - 1)] : 0);
            // The seats have a car but no driver yet. Cars are counted from the start of the
            // selection in each heat, so the heats of a round share them.
            for (int j = 0; j < seats; ++j)
                CreatePP(heat, nullptr, SelectedCar(static_cast<size_t>(j), d.heatStartOrder), j + 1);
        }
        previous = current;
    }
    return group;
}
