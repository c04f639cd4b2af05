#include "keldra/model/generatestartpos.h"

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
    return activitySource != 0 && (startPosMax == 0 || startPosMax >= startPosMin);
}
