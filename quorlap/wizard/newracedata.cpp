/*
 * Holds the settings a new race is built from: fills them from a saved template, derives figures
 * from them and turns them back into template rows. Construction loads the cars, lays out the
 * finals and only then reads the template, because car and final rows are matched against those
 * lists. Each row read goes through ReadValue, which replaces unusable numbers and modes with
 * fallbacks, and saving writes the rows back under templateName. The clock supplies the start time
 * and the random seed, and the number of finals is computed on demand from the rental
 * participants.
 */
#include "quorlap/wizard/newracedata.h"

#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/newracesql.h"
#include "keldra/model/activity.h"
#include "keldra/util/raceclock.h"

#include <algorithm>
#include <climits>
#include <ctime>

namespace {
// atoi: optional blanks and sign, then the leading digits; 0 when there are none.
int LeadingInt(const QString& text) {
    const QString t = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        negative = t[i++] == '-';
    long long value = 0;
    // The limit on value ends the loop after at most twelve significant digits, which a long long
    // holds easily; the clamp below then brings the result into int range.
    for (; i < t.size() && t[i].isDigit() && value < 100000000000LL; ++i)
        value = value * 10 + t[i].digitValue();
    value = negative ? -value : value;
    return static_cast<int>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// A value under the bound is replaced, not raised to the bound: with bound 4 and replacement 5, 3
// becomes 5 while 4 stays 4. Text without digits counts as 0, so it takes the replacement only
// where the bound is above 0.
int AtLeast(const QString& text, int bound, int replacement) {
    const int value = LeadingInt(text);
    return value < bound ? replacement : value;
}

QString OneOf(const QString& text, std::initializer_list<const char*> allowed, const char* replacement) {
    for (const char* a : allowed)
        if (text == QLatin1String(a))
            return text;
    return QString::fromLatin1(replacement);
}

QString Flag(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

std::tm LocalParts(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    localtime_r(&t, &parts);
    return parts;
}
} // namespace

// Without a database the car lists stay empty and the settings keep their defaults, but the
// finals, the seed and the race time are still set.
NewRaceData::NewRaceData(CKalveroDB* db, const MiCDateTime& date) : raceTime(0), m_pDB(db) {
    if (m_pDB) {
        CKalveroRecord rs(m_pDB);
        rs.GetAvailableCarArray(&availableCars, QString(), QString());
    }
    static const char* const letters[FinalCount] = {"A", "B", "C", "D", "E", "F", "G", "H"};
    for (const char* letter : letters) {
        FinalDescription final;
        final.name = QString::fromLatin1(letter);
        finals.push_back(final);
    }
    if (m_pDB)
        SelectRaceTemplateValue();
    SeedFromClock();
    SetRaceTime(date);
}

NewRaceData::~NewRaceData() = default;

QString NewRaceData::NextDropInNumber(const QString& name) const {
    CKalveroRecord rs(m_pDB);
    return rs.sGetNextDropInNumber(name, MiCDateTime(RaceClock::ServerSeconds()));
}

void NewRaceData::SeedFromClock() {
    const std::tm now = LocalParts(RaceClock::LocalSeconds());
    Seed(static_cast<uint32_t>(now.tm_hour * now.tm_sec));
}

int NewRaceData::Rand() {
    // The generator relies on unsigned arithmetic wrapping modulo 2^32. Bits 16 to 30 form the
    // draw, 0 to 32767: from state 1 the new state is 2745024 and the draw is 41.
    m_RandState = m_RandState * 214013u + 2531011u;
    return static_cast<int>((m_RandState >> 16) & 0x7FFF);
}

void NewRaceData::SetRaceTime(const MiCDateTime& day) {
    // The track's time is the server's: a computer whose clock is off dates its races as the others do.
    const MiCDateTime now(RaceClock::ServerSeconds());
    MiCDateTime latest(0);
    MiCDateTime time = m_pDB && NewRaceSql::LatestActivityDate(m_pDB, day, latest) ? latest : now;
    if (time < now)
        time = now;
    // Adding five minutes before rounding down keeps the result later than the starting time:
    // 14:03:20 becomes 14:08:20 and then 14:05:00, while 14:05:00 becomes 14:10:00. The rounding
    // uses local minutes, so the mark is one on the local clock.
    int64_t seconds = time.GetSeconds() + 300;
    const std::tm parts = LocalParts(seconds);
    seconds -= (parts.tm_min % 5) * 60 + parts.tm_sec;
    raceTime = MiCDateTime(seconds, 0);
}

int NewRaceData::RentalCount() const {
    const auto found = participants.find(RentalClass);
    return found == participants.end() ? 0 : static_cast<int>(found->second.size());
}

void NewRaceData::SetChosenActivity(const Activity* activity) {
    // Clearing first means that a null activity leaves nothing chosen and that drivers of an
    // earlier choice do not pile up.
    ClearChosenActivity();
    if (!activity)
        return;
    chosen.id = activity->AutoId;
    chosen.name = QString::fromStdString(activity->name);
    chosen.company = activity->GetCompany();
    chosen.date = activity->GetDate();
    chosen.maxParticipant = activity->GetMaxParticipant();
    for (const auto& participant : activity->GetParticipants())
        if (participant->GetActive()) {
            // Only active participants are copied, and each copy drops its link to the activity,
            // which it may outlive.
            chosen.drivers.push_back(*participant);
            chosen.drivers.back().SetActivity(nullptr);
        }
}

void NewRaceData::SelectRaceTemplateValue() {
    for (const auto& [id, text] : NewRaceSql::TemplateValues(m_pDB, templateName))
        ReadValue(id, text);
}

// Applies one template row. The ids must match those TemplateValueTexts writes, so a new value
// needs an entry in both; id 0, the race name, is read here but not written there. Unlisted ids
// below 1000 are ignored.
void NewRaceData::ReadValue(int id, const QString& text) {
    switch (id) {
    case 0:
        raceName = text;
        break;
    case 1:
        timedRaceLength = AtLeast(text, 1, 60);
        break;
    case 2:
        participantsPerHeat = AtLeast(text, 1, 5);
        break;
    case 3:
        heatLength = AtLeast(text, 1, 5);
        break;
    case 4:
        heatUnit = OneOf(text, {"Lap", "Time"}, "Lap");
        break;
    case 6:
        heatRounds = AtLeast(text, 0, 3);
        break;
    case 7:
        promotedPerFinal = AtLeast(text, 0, 1);
        break;
    case 8:
        participantsPerFinal = AtLeast(text, 4, 5);
        break;
    case 9:
        qualifyingRounds = AtLeast(text, 0, 1);
        break;
    case 10:
        qualifyingLength = AtLeast(text, 1, 5);
        break;
    case 11:
        qualifyingChangeCar = LeadingInt(text) > 0;
        break;
    case 12:
        qualifyingUnit = OneOf(text, {"Lap", "Time"}, "Lap");
        break;
    case 14:
        SelectCars(text);
        break;
    case 15:
        trainingLength = AtLeast(text, 1, 5);
        break;
    case 16:
        trainingRounds = AtLeast(text, 0, 0);
        break;
    case 17:
        trainingChangeCar = LeadingInt(text) > 0;
        break;
    case 18:
        // Start rules and start orders are taken as they come, negative numbers included; no range
        // is applied here.
        heatStartPosRule = LeadingInt(text);
        break;
    case 19:
        trainingUnit = OneOf(text, {"Lap", "Time"}, "Time");
        break;
    case 20:
        heatResultMode = OneOf(text, {"NumberOfLaps", "BestLap", "DiffTime"}, "NumberOfLaps");
        break;
    case 21:
        qualifyingResultMode = OneOf(text, {"BestLap", "DiffTime"}, "BestLap");
        break;
    case 22:
        heatStartOrder = LeadingInt(text);
        break;
    case 23:
        finalsStartOrder = LeadingInt(text);
        break;
    case 24:
        qualifyingStartOrder = LeadingInt(text);
        break;
    case 25:
        trainingStartOrder = LeadingInt(text);
        break;
    case 26:
        biggerFinalsFirst = LeadingInt(text);
        break;
    case 27:
        trainingBestLapCount = AtLeast(text, 1, 1);
        break;
    case 28:
        qualifyingBestLapCount = AtLeast(text, 1, 1);
        break;
    case 29:
        heatBestLapCount = AtLeast(text, 1, 1);
        break;
    case 31:
        carGroup = text;
        break;
    case 32:
        heatPointsRule = text;
        break;
    case 33:
        qualifyingRandom = LeadingInt(text) > 0;
        break;
    case 34:
        trainingRandom = LeadingInt(text) > 0;
        break;
    case 35:
        orderParticipants = LeadingInt(text) > 0;
        break;
    default: {
        // Each final owns ten ids from 1000 up: 1012 gives index 1 and remainder 2, the unit of
        // final B. The lower check also keeps the index from being computed from a negative
        // number.
        if (id < 1000 || id > 1998)
            return;
        // Rows of finals the description does not have are ignored.
        const size_t index = static_cast<size_t>((id - 1000) / 10);
        if (index >= finals.size())
            return;
        FinalDescription& final = finals[index];
        switch ((id - 1000) % 10) {
        case 0:
            final.resultMode = OneOf(text, {"NumberOfLaps", "BestLap", "DiffTime"}, "NumberOfLaps");
            break;
        case 1:
            final.length = AtLeast(text, 0, 5);
            break;
        case 2:
            final.unit = OneOf(text, {"Lap", "Time"}, "Lap");
            break;
        case 4:
            final.bestLapCount = AtLeast(text, 1, 1);
            break;
        default:
            break;
        }
    }
    }
}

void NewRaceData::SelectCars(const QString& list) {
    selectedCars.clear();
    // Commas on both sides of the number keep a search for car 1 from hitting car 12 in ",3,12,".
    // The result follows the order of availableCars, and listed cars that are not available drop
    // out.
    for (const Car& car : availableCars)
        if (list.contains("," + QString::number(car.AutoId) + ","))
            selectedCars.push_back(car);
    if (selectedCars.empty())
        selectedCars = availableCars;
}

std::vector<std::pair<int, QString>> NewRaceData::TemplateValueTexts() const {
    // The leading comma lets SelectCars find the first car: cars 3 and 12 become ",3,12,". With no
    // car selected the text is a single comma, which reads back as all available cars.
    QString cars = QStringLiteral(",");
    for (const Car& car : selectedCars)
        cars += QString::number(car.AutoId) + ",";
    const auto n = [](int value) { return QString::number(value); };
    std::vector<std::pair<int, QString>> v = {
        {1, n(timedRaceLength)},
        {2, n(participantsPerHeat)},
        {3, n(heatLength)},
        {4, heatUnit},
        {6, n(heatRounds)},
        {7, n(promotedPerFinal)},
        {8, n(participantsPerFinal)},
        {9, n(qualifyingRounds)},
        {10, n(qualifyingLength)},
        {11, Flag(qualifyingChangeCar)},
        {12, qualifyingUnit},
        {14, cars},
        {15, n(trainingLength)},
        {16, n(trainingRounds)},
        {17, Flag(trainingChangeCar)},
        {18, n(heatStartPosRule)},
        {19, trainingUnit},
        {20, heatResultMode},
        {21, qualifyingResultMode},
        {22, n(heatStartOrder)},
        {23, n(finalsStartOrder)},
        {24, n(qualifyingStartOrder)},
        {25, n(trainingStartOrder)},
        {26, n(biggerFinalsFirst)},
        {27, n(trainingBestLapCount)},
        {28, n(qualifyingBestLapCount)},
        {29, n(heatBestLapCount)},
        {31, carGroup},
        {32, heatPointsRule},
        {33, Flag(qualifyingRandom)},
        {34, Flag(trainingRandom)},
        {35, Flag(orderParticipants)},
    };
    for (size_t i = 0; i < finals.size(); ++i) {
        const int base = 1000 + 10 * static_cast<int>(i);
        v.emplace_back(base + 1, n(finals[i].length));
        v.emplace_back(base + 2, finals[i].unit);
        v.emplace_back(base + 0, finals[i].resultMode);
        v.emplace_back(base + 4, n(finals[i].bestLapCount));
    }
    return v;
}

void NewRaceData::SaveRaceTemplateValue() {
    NewRaceSql::SaveTemplateValues(m_pDB, templateName, TemplateValueTexts());
}

// Stores this one value only; the matching member is not changed here.
void NewRaceData::SaveRaceTemplateValue(int id, const QString& text) {
    NewRaceSql::SaveTemplateValues(m_pDB, templateName, {{id, text}});
}

void NewRaceData::SaveRaceTemplateValue(int id, int value) {
    SaveRaceTemplateValue(id, QString::number(value));
}

// The first final seats m and each further one adds m - p, as p seats are kept for those promoted.
// With n = 20, m = 8 and p = 1 the rounded-up division is 25 / 7 = 3: 8 + 7 + 7 = 22 seats are
// enough where 15 are not.
int NewRaceData::GetNumberOfFinals() const {
    const int n = RentalCount();
    const int m = participantsPerFinal;
    const int p = promotedPerFinal;
    if (n == 0)
        return 0;
    if (m >= n)
        return 1;
    // The finals page keeps p at most m / 2; a template may hold anything.
    if (m <= p)
        return 0;
    return (n - p + (m - p) - 1) / (m - p);
}

// Counts the finals up to the first one of length 0: with three finals needed and length 0 for B,
// the result is 1. Finals past the end of the list have no length to check and do not end the
// count.
int NewRaceData::GetNumberOfReelFinals() const {
    const int all = GetNumberOfFinals();
    for (int i = 0; i < all && i < static_cast<int>(finals.size()); ++i)
        if (finals[static_cast<size_t>(i)].length == 0)
            return i;
    return all;
}
