/*
 * Builds the finals as one group below the race with a session for each final. Sizes and result
 * ranges are worked out from the top final down, but the sessions are created from the bottom up,
 * since each higher final fills its last seats from the one below it.
 */
#include "keldra/util/textexception.h"
#include "quorlap/wizard/newracedata.h"
#include "quorlap/wizard/raceformats.h"

int RentalRace::CreateFinals(int source) {
    NewRaceData& d = *m_pData;
    const int f = d.GetNumberOfReelFinals();
    const int all = d.GetNumberOfFinals();
    if (f == 0)
        return 0;
    if (f > all)
        throw TextException(QStringLiteral("nNumberOfFinals is less than pData->GetNumberOfFinals()"));
    const int n = d.RentalCount();
    const int m = d.participantsPerFinal;
    const int p = d.promotedPerFinal;
    // Promoted drivers sit in two finals and so count twice. With 21 drivers, 3 finals and 2
    // promoted, total is 2 * 2 + 21 = 25, which gives sizes 9, 8, 8, or 8, 8, 9 when the bigger
    // ones come last.
    const int total = f == all ? (all - 1) * p + n : m * f;
    const int q = total / f;
    const int r = total - q * f;
    const int c = CeilDiv(total, f);
    std::vector<int> sizes(static_cast<size_t>(f), q);
    for (int i = 0; i < f; ++i) {
        const bool bigger = d.biggerFinalsFirst ? i < r : i >= f - r;
        if (bigger)
            sizes[static_cast<size_t>(i)] = c;
    }
    const QString groupName = d.raceName + " " + NewRaceText(148);
    const int group = CreateActivity(groupName, m_RaceId, d.participantsPerHeat, QString(), QString(),
                                     QStringLiteral("Position"), false, 0, 0, 1, false, 4, 1);
    // Takes the double seats out again: 25 - 2 * 2 = 21.
    const int groupSeats = total - (f - 1) * p;
    for (int k = 1; k <= groupSeats; ++k)
        CreatePP(group, nullptr, 0, k);
    CreateGENERATESTARTPOS(group, source, 1, 0, 0, 1, 0, false);

    std::vector<FinalDescription> list(static_cast<size_t>(f));
    for (int i = 0; i < f; ++i) {
        FinalDescription& final = list[static_cast<size_t>(i)];
        // When there are fewer descriptions than finals, the last one is reused; d.finals must
        // hold at least one.
        const FinalDescription& from =
            d.finals[std::min<size_t>(static_cast<size_t>(i), d.finals.size() - 1)];
        final = from;
        final.participants = sizes[static_cast<size_t>(i)];
        final.promoted = i < f - 1 ? p : 0;
        // Sizes 9, 8, 8 with 2 promoted start at results 1, 8 and 14, because the last 2 seats of
        // a higher final are not filled from the ranking.
        final.firstResult =
            i == 0 ? 1 : list[static_cast<size_t>(i) - 1].firstResult + sizes[static_cast<size_t>(i) - 1] - p;
        final.name = groupName + " " + QChar('A' + i);
    }
    if (d.finalsStartOrder == 1)
        d.Shuffle(d.selectedCars);
    int below = 0;
    for (int i = f - 1; i >= 0; --i) {
        const FinalDescription& final = list[static_cast<size_t>(i)];
        const int id =
            CreateActivity(final.name, group, d.participantsPerHeat, QString::number(final.length),
                           final.unit, final.resultMode, false, 0, 0, final.bestLapCount, true, 1, f - i);
        const int size = final.participants;
        CreateGENERATESTARTPOS(id, source, 1, i < f - 1 ? size - final.promoted : 0, 0, final.firstResult, 0,
                               false);
        // In a final of 9 with 2 promoted, seats 8 and 9 take the results from 1 on of the final
        // created just before.
        if (final.promoted > 0)
            CreateGENERATESTARTPOS(id, below, size - final.promoted + 1, size, 0, 1, 0, false);
        for (int k = 0; k < size; ++k)
            CreatePP(id, nullptr, SelectedCar(static_cast<size_t>(k), d.finalsStartOrder), k + 1);
        below = id;
    }
    return group;
}
