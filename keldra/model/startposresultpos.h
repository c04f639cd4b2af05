/*
 * Compares pairs by value and converts a pair to 1 only when both sides are non-zero, so (3, 5)
 * counts as true while (3, 0) and a default-built pair count as false.
 */
#pragma once

#include <cstdint>

// One start position paired with the result position that fills it.
class StartPosResultPos {
public:
    StartPosResultPos() = default;
    StartPosResultPos(int32_t start, int32_t result) : startPos(start), resultPos(result) {}
    StartPosResultPos(const StartPosResultPos&) = default;
    StartPosResultPos& operator=(const StartPosResultPos&) = default;
    virtual ~StartPosResultPos() = default;

    bool operator==(const StartPosResultPos& o) const {
        return startPos == o.startPos && resultPos == o.resultPos;
    }
    operator int() const { return startPos != 0 && resultPos != 0; }

    int32_t startPos = 0;
    int32_t resultPos = 0;
};
