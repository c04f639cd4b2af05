/*
 * Expands start-position rules into pairs of start and result positions, and copies, checks and
 * filters the rules. The functions with an out parameter append to it, so a caller that wants only
 * the new entries passes an empty vector.
 */
#include "keldra/model/generatestartpos.h"

#include "keldra/util/debuglog.h"

#include <QString>

GenerateStartPos::GenerateStartPos(int activityId)
    : TableItem(activityId, QString(), QStringLiteral("GENERATESTARTPOS")) {}

GenerateStartPos::GenerateStartPos(const GenerateStartPos& o) : TableItem(o) {
    *this = o;
    mark = false; // a copy starts unmarked, as every record's does
}

GenerateStartPos& GenerateStartPos::operator=(const GenerateStartPos& o) {
    TableItem::operator=(o);
    activitySource = o.activitySource;
    startPosMin = o.startPosMin;
    startPosMax = o.startPosMax;
    startPosBetween = o.startPosBetween;
    resultMin = o.resultMin;
    resultPosBetween = o.resultPosBetween;
    locked = o.locked;
    edited = o.edited;
    debutantLast = o.debutantLast;
    return *this;
}

GenerateStartPos::~GenerateStartPos() = default;

GenerateStartPos::operator int() const {
    // A last position of 0 is an open end and passes whatever the first is: 3 to 0 is valid, 3 to
    // 2 is not.
    return activitySource != 0 && (startPosMax == 0 || startPosMax >= startPosMin);
}

void RemoveStartPosNewArray(std::vector<GenerateStartPos>& rules) {
    std::erase_if(rules, [](const GenerateStartPos& r) { return r.AutoId == 0; });
}

void GetStartPosArrayNotLockedFromSourceActivity(const std::vector<GenerateStartPos>& rules,
                                                 std::vector<GenerateStartPos>& out, int sourceActivityId) {
    for (const GenerateStartPos& r : rules)
        if (r.activitySource == sourceActivityId && !r.locked)
            out.push_back(r);
}

void GetStartPosResultPosArray(const GenerateStartPos& rule, std::vector<StartPosResultPos>& out,
                               unsigned int resultCount) {
    // A startPosBetween of -1 would make startStep 0, and the loop would stand still.
    if (rule.startPosBetween < 0 || rule.startPosMax < 0) {
        KELDRA_LOG(QStringLiteral("GetStartPosResultPosArray: rule of activity %1 from %2 skipped, "
                                  "start between %3 start max %4")
                       .arg(rule.AutoId)
                       .arg(rule.activitySource)
                       .arg(rule.startPosBetween)
                       .arg(rule.startPosMax),
                   DebugLevel::Always);
        return;
    }
    // Positions compare unsigned, so a negative first position lies past every limit.
    const uint64_t limit = rule.startPosMax == 0 ? resultCount : static_cast<uint32_t>(rule.startPosMax);
    const uint64_t startStep = uint64_t(rule.startPosBetween) + 1;
    const int64_t resultStep = int64_t(rule.resultPosBetween) + 1;
    int64_t result = rule.resultMin;
    // With startPosMin 1, startPosBetween 1, resultMin 1, resultPosBetween 0, an open end and 6
    // results, the pairs are (1,1), (3,2), (5,3). The 64-bit counters let start step past the
    // largest limit without wrapping back below it.
    for (uint64_t start = static_cast<uint32_t>(rule.startPosMin); start <= limit; start += startStep) {
        out.emplace_back(static_cast<int32_t>(start), static_cast<int32_t>(result));
        result += resultStep;
    }
}
