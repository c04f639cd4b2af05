#pragma once

#include "quorlap/main/resultgeneration.h"

#include <QString>
#include <functional>
#include <vector>

class Activity;
class CKalveroDB;
class RaceCommandHost;

// The race administrator's commands on the selected heat: start, pause, flags, end, restart,
// lock, unlock and delete, the start-order and competition commands and the result tool.
// Writes of more than one row run in one transaction and stamp after it committed.
class RaceCommands {
public:
    explicit RaceCommands(RaceCommandHost& host);

    void OnStartRace();
    void OnPauseRace();
    void OnRedRace();
    void OnYellowRace();
    void OnEndRace();
    void OnRestartRace();
    void OnLockRace();
    void OnUnLockRace();
    void OnDeleteRace();
    void OnToggleSchemaGroup();
    // 648, 666 (debutants last) and 807 (by car number).
    void OnStartPosByStartOrder(bool debutantsLast);
    void OnStartPosByNumber();
    void OnReverseStartOrder();
    void OnAddToCompetition();
    // Remembers the drivers the context menu offers as missing from the heat.
    void KeepMissingList(Activity* heat);
    void OnAddMissingParticipant(int commandId);
    void OnCalcToolResult();
    void OnGridSave();
    void OnGridDelete();
    void OnGridNew();

    // Heats whose end the main window waits for, in the order they were started or ended.
    std::vector<int>& AwaitedHeats() { return m_Awaited; }
    ResultGeneration& Results() { return m_Results; }

private:
    struct Missing {
        int personId;
        unsigned transponder;
        int number;
    };
    CKalveroDB* OpenDb() const;
    // Runs a start-order write on the selected activity; stamps when a row was written.
    void WriteStartOrder(const std::function<void(Activity*, CKalveroDB*, bool&)>& write);
    bool NeedLink();
    bool Confirm(int textId);
    void Await(int id);
    void SetStatus(const char* status, std::initializer_list<const char*> accepted);
    void PollIfLinked();
    // Sends the reset request when the link is up and no heat other than this one runs.
    void ResetUnlessOthersRun(int activityId);
    bool OthersRunning(int activityId);

    RaceCommandHost& m_Host;
    ResultGeneration m_Results;
    std::vector<int> m_Awaited;
    int m_MissingHeat = 0;
    std::vector<Missing> m_Missing;
};
