#pragma once

#include "keldra/model/car.h"
#include "keldra/model/lap.h"
#include "keldra/model/person.h"
#include "keldra/model/tableitem.h"
#include "keldra/util/format.h"
#include "keldra/util/micdatetime.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

class Activity;
class CKalveroDB;
class ParticiPant;

// The participants of an activity in its current order; the activity owns them.
using ParticiPantList = std::vector<std::unique_ptr<ParticiPant>>;
using ParticiPantIterator = ParticiPantList::const_iterator;

// One driver in one activity: a row of DBA.PARTICIPANT with its PERSON and CAR,
// and the driver's laps in passing order and in lap-time order.
class ParticiPant : public TableItem {
public:
    struct LapIdLess {
        bool operator()(const Lap* a, const Lap* b) const { return a->AutoId < b->AutoId; }
    };
    using LapSet = std::set<Lap*, LapIdLess>;
    using LapTimeList = std::vector<Lap>;

    ParticiPant(Activity* activity, const QString& personName, const QString& carName, int personId,
                int carId, int autoId);
    ParticiPant(Activity* activity, const QString& personName, const Car& car, int personId);
    // Copies what assignment copies; no laps, no activity.
    ParticiPant(const ParticiPant& o);
    // Copies the record, person, car, positions, text, points, edited time,
    // penalties and flags; never the laps or the activity.
    ParticiPant& operator=(const ParticiPant& o);
    ~ParticiPant() override;

    // Not disqualified before disqualified; two disqualified by start position,
    // others by result position.
    bool operator<(const ParticiPant& o) const;
    using TableItem::operator<;

    // Record fields.
    const Person& GetPerson() const { return m_Person; }
    Person& GetPerson() { return m_Person; }
    const Car& GetCar() const { return m_Car; }
    Car& GetCar() { return m_Car; }
    int GetStartPosition() const { return m_StartPos; }
    void SetStartPosition(int pos) { m_StartPos = pos; }
    int GetResultPosition() const { return m_ResultPos; }
    void SetResultPosition(int pos) { m_ResultPos = pos; }
    const QString& GetText() const { return m_Text; }
    void SetText(const QString& text) { m_Text = text; }
    bool GetIsFinished() const { return m_Finished; }
    void SetIsFinished(bool on) { m_Finished = on; }
    int GetPoints() const { return m_Points; }
    void SetPoints(int points) { m_Points = points; }
    const MiCDateTime& GetEdited() const { return m_Edited; }
    void SetEdited(const MiCDateTime& edited) { m_Edited = edited; }
    int GetPenaltyPoint() const { return m_PenaltyPoint; }
    void SetPenaltyPoint(int points) { m_PenaltyPoint = points; }
    int GetPenaltyLap() const { return m_PenaltyLap; }
    void SetPenaltyLap(int laps) { m_PenaltyLap = laps; }
    int GetPenaltyTime() const { return m_PenaltyTime; }
    void SetPenaltyTime(int ms) { m_PenaltyTime = ms; }
    uint32_t GetPenaltyPassingTime() const { return m_PenaltyPassingTime; }
    void SetPenaltyPassingTime(uint32_t ms) { m_PenaltyPassingTime = ms; }
    bool GetDisq() const { return m_Disq; }
    void SetDisq(bool on) { m_Disq = on; }
    bool GetVarning() const { return m_Varning; }
    void SetVarning(bool on) { m_Varning = on; }
    bool GetAbandon() const { return m_Abandon; }
    void SetAbandon(bool on) { m_Abandon = on; }
    bool GetActive() const { return m_Active; }
    void SetActive(bool on) { m_Active = on; }
    bool GetNotStarted() const { return m_NotStarted; }
    void SetNotStarted(bool on) { m_NotStarted = on; }
    Activity* GetActivity() const { return m_Activity; }
    void SetActivity(Activity* activity) { m_Activity = activity; }
    // Set when the lap-time list must be built again.
    bool GetNewLaps() const { return m_NewLaps; }
    void SetNewLaps(bool on) { m_NewLaps = on; }

    int GetTotalPoint() const { return m_Points + m_PenaltyPoint; }
    // The points of that place in this participant's activity, by its own flags.
    int GetPoint(int position) const;
    bool GetIsDebutant() const;
    std::string GetFullName() const;

    // This person's standing in the competition (the top-most activity).
    bool IsInCompetition() const;
    bool GetPrecluded() const;

    // Laps. The lap objects belong to the activity's passing map; the set only refers to them.
    // Holds the lap; when one of that id is held already, deletes the given one and
    // reports the held one as stored.
    bool AddLap(Lap* lap, Lap*& stored);
    void push_back_Laptime(const Lap& lap);
    void SortOrderLapTime();
    // A lap for the lap-time list with the time and number it is listed with.
    struct LapTimeEntry {
        const Lap* lap;
        int lapTime;
        int lapInLap;
    };
    // Replaces the lap-time list by copies of the entries' laps, fastest first, in the
    // order SortOrderLapTime gives them.
    void SetLapTimes(std::vector<LapTimeEntry>& entries);
    // A heat participant whose lap-time list a group participant's list is made of, as
    // it is now.
    struct LapTimeSource {
        const ParticiPant* heat;
        std::uint64_t version; // LapTimesVersion of the heat participant
        int penaltyTime;
        bool disq;
        bool operator==(const LapTimeSource& o) const = default;
    };
    // RemoveAllLaps, then the laps of the sources' lists in their order as this lap-time
    // list: a disqualified source adds none, each lap counts its source's penalty time and
    // they are numbered from 1 across the sources. A list already made from the same
    // sources as they are now, and not changed since, is kept as it is.
    void GatherLapTimes(const std::vector<LapTimeSource>& sources);
    // Changes whenever the lap-time list may have changed; never the same for two lists.
    std::uint64_t LapTimesVersion() const { return m_LapTimesVersion; }
    void RemoveAllLaps();
    // Numbers the laps and builds the lap-time list again (when new laps came).
    void AddSortedLaps();
    LapSet::const_iterator GetLaps_begin() const { return m_Laps.begin(); }
    LapSet::const_iterator GetLaps_end() const { return m_Laps.end(); }
    LapTimeList::const_iterator GetLapsOrderLapTime_begin() const { return m_LapTimes.begin(); }
    LapTimeList::const_iterator GetLapsOrderLapTime_end() const { return m_LapTimes.end(); }
    int GetLapSize() const { return static_cast<int>(m_Laps.size()); }
    int GetNrLapTime() const { return static_cast<int>(m_LapTimes.size()); }

    // Database writes. A new row of DBA.PARTICIPANT, stamped "U_PARTICIPANT"; false,
    // writing nothing, without activity or person. Database errors reach the caller.
    static bool InsertDB(CKalveroDB* db, int activity, int person, int car, int startPos, bool active,
                         uint32_t transponder, int number);
    // Takes the car from this participant's row; stamps "U_PARTICIPANT" when asked.
    void AddCarAtStart(CKalveroDB* db, bool refresh);

    // Counts and laps; a disqualified driver has none of these.
    int GetNrLaps() const;
    int GetResultLaps() const;
    bool GetHavePassing() const; // also for a disqualified driver
    bool GetLapTimeExist() const;
    const Lap* GetFirstLap() const;
    const Lap* GetPassing(int n) const; // n-th counting passing from the last (0 = last)
    const Lap* GetLastLap() const;
    int GetLastLapTime() const;
    int64_t GetLastPassingTime() const;
    int64_t GetSecondPassingTime() const;
    const Lap& GetBestLap(int k) const;
    int GetBestLapTime(int k) const;
    int GetBestLapTime() const { return GetBestLapTime(1); }
    int GetWorstLapTime() const;
    int GetWorstLapInLap() const;
    int GetDiffBestWorst() const;
    int GetBestLapOrderFromLapTime(int lapTime) const;
    MiCDateTime GetMaxLapEdited() const;
    std::string GetMinLapInLapString(int lapCount, int k) const;

    // Figures against the other drivers; the iterators point into the activity's
    // current order: the first driver, the one before this and the one after.
    void GetGap(ParticiPantIterator leader, ParticiPantIterator ahead, ParticiPantIterator behind,
                int64_t& gap, int& laps) const;
    void GetGapFirst(ParticiPantIterator leader, ParticiPantIterator ahead, ParticiPantIterator behind,
                     int64_t& gap, int& laps) const;
    std::string GetGapFormatLapTime(ParticiPantIterator leader, ParticiPantIterator ahead,
                                    ParticiPantIterator behind) const;
    std::string GetGapFirstFormatLapTime(ParticiPantIterator leader, ParticiPantIterator ahead,
                                         ParticiPantIterator behind) const;
    int64_t GetDiffBefore(ParticiPantIterator leader, ParticiPantIterator ahead,
                          ParticiPantIterator behind) const;
    int64_t GetDiffNext(ParticiPantIterator leader, ParticiPantIterator ahead,
                        ParticiPantIterator behind) const;
    // 2 when this driver has just been passed, else 0.
    int GetOverTaken(ParticiPantIterator leader, ParticiPantIterator ahead, ParticiPantIterator behind) const;
    // 1 when this driver has just passed the one behind, else GetOverTaken.
    int GetOverTake(ParticiPantIterator leader, ParticiPantIterator ahead, ParticiPantIterator behind) const;

    // The driver's object for the publishing service: {"p": {...}}.
    // The show-lap-time mode is handed on by the activity and not used: the service always gets times.
    void GetJSON(std::stringstream& out, int pos, ShowLaptime showLaptime, ParticiPantIterator leader,
                 ParticiPantIterator ahead, ParticiPantIterator behind) const;
    void GetJSONAllLaps(std::stringstream& out) const;

private:
    enum class Mode { None, BestLap, NumberOfLaps };
    Mode ResultMode() const;
    bool IsRunning() const;
    int BestLapCount() const;
    ParticiPantIterator ListEnd() const;
    void GapTo(const ParticiPant& other, int64_t& gap, int& laps) const;
    int64_t DiffTo(const ParticiPant& other, bool otherAhead) const;
    bool HasJustPassed(const ParticiPant& other) const;

    Person m_Person;
    Car m_Car;
    int m_StartPos = 0;
    int m_ResultPos = 0;
    QString m_Text;
    bool m_Finished = false;
    int m_Points = 0;
    MiCDateTime m_Edited{0};
    int m_PenaltyPoint = 0;
    int m_PenaltyLap = 0;
    int m_PenaltyTime = 0;
    uint32_t m_PenaltyPassingTime = 0;
    bool m_Disq = false;
    bool m_Varning = false;
    bool m_Abandon = false;
    bool m_Active = false;
    bool m_NotStarted = false;
    LapTimeList m_LapTimes;
    std::uint64_t m_LapTimesVersion = NextLapTimesVersion();
    // What GatherLapTimes made the list of, and the list's version then.
    std::vector<LapTimeSource> m_LapTimeSources;
    std::uint64_t m_GatheredVersion = 0;
    static std::uint64_t NextLapTimesVersion();
    LapSet m_Laps;
    Activity* m_Activity = nullptr;
    bool m_NewLaps = false;
};
