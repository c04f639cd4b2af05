#pragma once

#include "keldra/util/micdatetime.h"

#include <string>
#include <vector>

// The points rule of an activity: a row of ACTIVITY_RULE or RULE.
class Rule {
public:
    // 0: fewer points is better; any other value: more points is better.
    using Sorting = int;

    Rule();

    std::string GetPointSeparated() const;
    std::string GetPriorityPointsSeparated() const;
    void SetPoint(const std::string& text);
    void SetPriorityPoint(const std::string& text);

    int sortingOrderPoints = 0;
    std::vector<int> priorityPoints;
    std::vector<int> points;
    int penaltyPointDisqualify = 0;
    int randomStartPos = 0;
    int randomResult = 0;
    MiCDateTime edited;
};

namespace rule {
// "10,8,6": decimal values joined by commas.
std::string GetSeparated(const std::vector<int>& values);
// Every piece between commas is read, the last one too, so "10,8," gives 10, 8, 0.
std::vector<int> GetPoint(const std::string& text);
} // namespace rule
