#pragma once

#include <QString>

class CKalveroDB;
class NewRaceData;
class ParticiPant;

// Base of the race formats: turns a race description into rows of the database. The
// formats build on its pieces: one activity, one seat, one start-position rule, the
// persons of the description and the race activity. Create runs the checks that need
// no row first, so that a race that cannot be built writes nothing.
class DBInsertNewRace {
public:
    // ruleId: the points rule (a DBA.RULE id) each new race gets a copy of; 0 for none.
    DBInsertNewRace(CKalveroDB* db, NewRaceData* data, int ruleId = 0);
    virtual ~DBInsertNewRace();
    DBInsertNewRace(const DBInsertNewRace&) = delete;
    DBInsertNewRace& operator=(const DBInsertNewRace&) = delete;

    // The whole race; returns the id of the activity made on top (0: nothing made).
    int Create();

    // A seat of the activity: the participant's person, car number and transponder when
    // given, the car when carId is 1 or more.
    virtual bool CreatePP(int activityId, const ParticiPant* participant, int carId, int startPos);
    virtual bool CreateRaceParticiPant() { return true; }
    // A person for every rental driver that has none.
    virtual bool CreatePerson();
    virtual int CreateRace();
    virtual bool IsDropinRace() const { return false; }
    virtual int CreateTraining() { return 0; }
    virtual int CreateHeat(int /*source*/) { return 0; }
    virtual int CreateQualifying(int /*source*/) { return 0; }
    virtual int CreateFinals(int /*source*/) { return 0; }
    virtual int CreateGeneralHeatRace(const QString& /*name*/) { return 0; }

    int GetRaceId() const { return m_RaceId; }

    // One activity on the description's race time; advanceClock then moves the race
    // time on for the next session.
    int CreateActivity(const QString& name, int parent, int maxParticipant, const QString& finishValue,
                       const QString& finishUnit, const QString& resultMode, bool limitedRights,
                       int staticFlags, int flags, int bestLapCount, bool advanceClock, int groupSet,
                       int grouping);
    // A rule with no source activity is not written: there is nothing to fill from.
    void CreateGENERATESTARTPOS(int activity, int source, int startMin, int startMax, int startStep,
                                int resultMin, int resultStep, bool debutantsLast);
    // 10 minutes before 23:00, 1 minute until 23:55, then 1 second.
    void AdvanceClock();

protected:
    // The steps of Create after the checks: by default the race, then (without a chosen
    // activity) the persons and the race's own seats.
    virtual int Build();
    // Refuses, before anything is written, a race that cannot be built.
    virtual void CheckBeforeInsert() {}

    CKalveroDB* m_pDB;
    NewRaceData* m_pData;
    int m_RaceId = 0;
    int m_RuleId;
};

// User-interface text of the session names.
QString NewRaceText(int id);
