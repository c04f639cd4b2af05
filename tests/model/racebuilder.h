#pragma once

#include "keldra/model/activity.h"
#include "keldra/model/lapcounting.h"
#include "keldra/util/raceclock.h"

#include <map>
#include <memory>

// Builds small races in memory: an activity loaded with its participants and
// laps, drivers added by start position, passings by decoder time. Lap ids grow
// with every passing, so id order is passing order, as the database gives it.
class RaceBuilder {
public:
    static constexpr int64_t RealTimeBase = 1700000000; // real time of passing time 0

    explicit RaceBuilder(const QString& mode = QStringLiteral("NumberOfLaps"),
                         const QString& status = QStringLiteral("Running"), int autoId = 100)
        : m_Activity(std::make_unique<Activity>(autoId, QStringLiteral("Heat"))) {
        m_Activity->SetStatus(status);
        m_Activity->SetWhoToCalculateResult(mode);
        m_Activity->SetRefreshPPFlag(true);
        m_Activity->SetRefreshLapFlag(true);
    }

    Activity& activity() { return *m_Activity; }
    std::unique_ptr<Activity> take() { return std::move(m_Activity); }

    // An active driver; ids follow from the start position unless given.
    ParticiPant* Driver(int startPos, int personId = 0, const QString& first = QString(),
                        const QString& last = QString()) {
        const int id = personId ? personId : 1000 + startPos;
        ParticiPant* p = m_Activity->GetAddParticiPant(id + 5000);
        p->table = QStringLiteral("PARTICIPANT");
        p->GetPerson() = Person(id, first.isEmpty() ? QStringLiteral("Driver%1").arg(startPos) : first);
        p->GetPerson().lastName =
            (last.isEmpty() ? QStringLiteral("Last%1").arg(startPos) : last).toStdString();
        p->GetCar() = Car(id + 9000, QStringLiteral("Car"));
        p->GetCar().number = startPos;
        p->GetCar().transponder = 4000000000u + static_cast<uint32_t>(startPos);
        p->SetStartPosition(startPos);
        p->SetActive(true);
        return p;
    }

    // A passing at decoder time ms; the lap time is the time since the driver's
    // previous passing (0 for the first), as passing insertion stores it.
    Lap* Pass(ParticiPant* p, int64_t ms, int status = 0) {
        Lap* lap = m_Activity->GetAddLap(p, ++m_NextLapId);
        auto previous = m_LastPassing.find(p);
        lap->passingTime = ms;
        lap->lapTime = previous == m_LastPassing.end() ? 0 : static_cast<int>(ms - previous->second);
        lap->status = status;
        lap->transponder = p->GetCar().transponder;
        lap->realTime = MiCDateTime(RealTimeBase + ms / 1000);
        lap->edited = MiCDateTime(RealTimeBase + ms / 1000 + 1);
        m_LastPassing[p] = ms;
        return lap;
    }

    // Passings at the given decoder times, then the lap-time list built.
    void Laps(ParticiPant* p, std::initializer_list<int64_t> times) {
        for (int64_t t : times)
            Pass(p, t);
        p->AddSortedLaps();
    }

    void SortAll() {
        for (auto& p : m_Activity->GetParticipants())
            p->AddSortedLaps();
    }

private:
    std::unique_ptr<Activity> m_Activity;
    std::map<const ParticiPant*, int64_t> m_LastPassing;
    int m_NextLapId = 0;
};

// Fixes the count-first-lap switch for one test.
class CountFirstLapScope {
public:
    explicit CountFirstLapScope(bool on) { LapCounting::Override(on); }
    ~CountFirstLapScope() { LapCounting::Override(std::nullopt); }
};

// Puts this computer's clock at a fixed second, and the server offset, for one test.
class ClockScope {
public:
    explicit ClockScope(int64_t now, int64_t offset = 0) {
        RaceClock::SetLocalClock([now] { return now; });
        RaceClock::SetServerOffset(offset);
    }
    ~ClockScope() {
        RaceClock::SetLocalClock({});
        RaceClock::SetServerOffset(0);
    }
};
