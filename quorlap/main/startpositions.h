#pragma once

#include "quorlap/main/startposgeneration.h"

#include <QString>
#include <vector>

class Activity;
class RaceCommandHost;
class ResultGeneration;

// What printing a start list needs of the main window's windows and tree.
class StartListPrinting {
public:
    virtual ~StartListPrinting() = default;
    // Closes the display windows that are not always shown and waits until they are gone.
    virtual void CloseDisplayWindows() = 0;
    virtual void SelectActivity(int activityId) = 0;
    // Opens the start list of the tree's selection: the drawn start grid with lap columns
    // when withLaps, else the start-position list. Its window's name; empty when none is open.
    virtual QString OpenStartList(bool withLaps) = 0;
    virtual void PrintWindow(const QString& name) = 0;
    // Switches the tree between the schedule-group view and the plain view.
    virtual void ToggleSchemaGroup() = 0;
};

// The start positions of following heats after a heat has ended or been locked, the start
// lists that are then due, and the start-position tool. Every pass reads the loaded
// activities by id, so a reload on the way drops nothing it still uses.
class StartPositions {
public:
    StartPositions(RaceCommandHost& host, ResultGeneration& results, StartListPrinting& printing)
        : m_Host(host), m_Generation(host, results), m_Printing(printing) {}

    StartPosGeneration& Generation() { return m_Generation; }

    // Fills every loaded heat whose sources are ready and marks the start lists now due.
    void CreateStartPos();
    void CreateStartPos_AndPrint();
    // Prints the due start lists and marks them printed.
    void PrintStartPosForAllNeeded();
    void PrintStartPos(Activity* activity, bool withLaps);
    // The start-position tool: the selection and everything below it, force applied.
    void OnCalcTool();

private:
    // Of the loaded heats, those the automatic pass reads that the model may not hold as they
    // stand: the heats to fill and the results their rules take.
    std::vector<int> ToBringUpToDate(const std::vector<int>& ids);
    // Marks the start list of the activity due; false when that was not written.
    bool MarkDue(Activity* activity);
    bool MarkPrinted(int activityId);
    void PrintDue();
    // A nested event loop of the printing never starts a second pass.
    class Pass;
    bool m_InPass = false;

    RaceCommandHost& m_Host;
    StartPosGeneration m_Generation;
    StartListPrinting& m_Printing;
};
