#pragma once

#include "keldra/model/tableitem.h"
#include "keldra/util/micdatetime.h"

#include <cstdint>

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
