#pragma once

#include "keldra/model/startposresultpos.h"
#include "keldra/model/tableitem.h"
#include "keldra/util/micdatetime.h"

#include <cstdint>
#include <string>
#include <vector>

class CKalveroDB;

// A start-position rule: a row of DBA.GENERATESTARTPOS. The base's id is the
// activity the rule fills (0 while not stored for one).
class GenerateStartPos : public TableItem {
public:
    explicit GenerateStartPos(int activityId = 0);
    GenerateStartPos(const GenerateStartPos& o);
    GenerateStartPos& operator=(const GenerateStartPos& o);
    ~GenerateStartPos() override;

    // Has a source, and a last start position (0 = as many as there are results)
    // not below the first.
    operator int() const override;

    int32_t activitySource = 0;
    int32_t startPosMin = 0;
    int32_t startPosMax = 1;
    int32_t startPosBetween = 0;
    int32_t resultMin = 1;
    int32_t resultPosBetween = 0;
    bool locked = false;
    MiCDateTime edited;
    bool debutantLast = false;
};

// Appends the stored rules of the activities listed ("12,13": ids for an IN list).
// A list holding anything but ids is logged and read as empty.
void FillUpGenerateStartPosArray(CKalveroDB* db, std::vector<GenerateStartPos>& out, std::string activityIds);
// Replaces the stored rules of one activity by these, in one transaction, and stamps
// "U_GENERATESTARTPOS". False when the database refused: the old rules then stay.
bool SaveStartPosArray(CKalveroDB* db, std::vector<GenerateStartPos>& rules, int activityId);
// Drops the rules not yet stored for an activity (id 0), keeping the order of the rest.
void RemoveStartPosNewArray(std::vector<GenerateStartPos>& rules);
void GetStartPosArrayNotLockedFromSourceActivity(const std::vector<GenerateStartPos>& rules,
                                                 std::vector<GenerateStartPos>& out, int sourceActivityId);
// The (start position, result position) pairs one rule fills, given the number of
// results when the rule fills as many as there are. A rule with a negative step or
// limit would never end: it gives no pairs and is logged.
void GetStartPosResultPosArray(const GenerateStartPos& rule, std::vector<StartPosResultPos>& out,
                               unsigned int resultCount);
