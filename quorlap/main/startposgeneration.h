#pragma once

#include <QString>
#include <vector>

class Activity;
class GenerateStartPos;
class RaceCommandHost;
class ResultGeneration;
struct StartPosWrites;

// Fills a heat's start grid from its start-position rules: each rule whose source has its
// result takes the source's places into the heat's seats and is locked. The heat's writes
// go in one transaction, after its sources' results have been computed; the change stamps
// follow the commit.
class StartPosGeneration {
public:
    StartPosGeneration(RaceCommandHost& host, ResultGeneration& results) : m_Host(host), m_Results(results) {}

    // True when a participant row was written. force re-applies a heat's single ready rule
    // that is already locked. refilled (may be null) is set when seats were written while
    // some rule had been applied before. Throws TextException "Not valid activity when
    // creating startpos" and "Not possibly to generate startpos"; later failures are shown
    // and write nothing.
    bool OnGenerateStartPos(Activity* heat, bool force, bool* refilled);

private:
    // The source of a rule, loaded; throws when it is not in the model.
    Activity* Source(const GenerateStartPos& rule);
    // The source has its result: finished or locked with every active driver placed.
    bool Ready(Activity* source);
    // The seats one rule fills from its source's places; a filled seat leaves clears.
    static void Apply(const Activity& heat, Activity& source, const GenerateStartPos& rule,
                      StartPosWrites& writes, std::vector<int>& clears);
    // Logs and shows the failure in flight that left the heat as it was; false.
    static bool Failed(const Activity* heat);

    RaceCommandHost& m_Host;
    ResultGeneration& m_Results;
};
