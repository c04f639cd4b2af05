/*
 * Seats prepared heats from the results their rules draw on, marks the start lists this makes due,
 * and prints them. CreateStartPos sets the due marks and PrintDue later swaps a printed list's due
 * mark for a printed one, so the two steps meet only in the activity's flags. OnCalcTool is the
 * manual way in: it forces the selection and its tree through the same generation and sets no
 * marks. Ids are kept across refreshes and printing, and the activities are looked up again from
 * them.
 */
#include "quorlap/main/startpositions.h"

#include "keldra/db/dbexception.h"
#include "keldra/db/errorreport.h"
#include "keldra/db/kalverodb.h"
#include "keldra/model/activity.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/prompter.h"
#include "keldra/util/textexception.h"
#include "quorlap/main/racecommandhost.h"

#include <algorithm>
#include <set>

namespace {
constexpr int FlagPrinted = 1;
constexpr int FlagDue = 2;
constexpr int FlagAllRulesApplied = 8;

// Must be tested before MayGetStartPositions, which takes a reference: a null activity is caught
// here.
bool Skipped(const Activity* activity) {
    return !activity || (activity->GetFlags() & (FlagAllRulesApplied | Activity::FlagDeleted));
}

int Setting(unsigned id, CKalveroDB* db) {
    return GetIntValueFromGeneralSettings(id, db);
}

// What the model holds of a heat without its drivers tells whether it may get start positions.
bool MayGetStartPositions(const Activity& heat) {
    return heat.GetStatus() == QLatin1String("Prepared") && !heat.GetStartPosRules().empty();
}

// Call it only from inside a catch block: elsewhere std::current_exception is null and there is no
// failure to report.
void ShowProblem() {
    ReportError(std::current_exception(), MessageBox::MB_OK | MessageBox::MB_ICONWARNING);
}
} // namespace

// m_Nested copies the flag before the constructor's body raises it, so it tells whether a pass was
// already running. Only the outermost guard lowers the flag; if a nested one did, a further call
// from the printing's event loop could start a second pass.
class StartPositions::Pass {
public:
    explicit Pass(bool& flag) : m_Flag(flag), m_Nested(flag) { m_Flag = true; }
    ~Pass() {
        if (!m_Nested)
            m_Flag = false;
    }
    bool Nested() const { return m_Nested; }

private:
    bool& m_Flag;
    bool m_Nested;
};

// The bits to set come first, then those to clear. PrintDue passes over an activity with the
// printed bit, so without clearing it a refilled heat would not print again.
bool StartPositions::MarkDue(Activity* activity) {
    return m_Host.Db()->SetActivityFlag(activity, FlagDue, FlagPrinted, false);
}

std::vector<int> StartPositions::ToBringUpToDate(const std::vector<int>& ids) {
    // Only the heats that may get start positions and the results their rules take: after a
    // log-on the rest of the day is not held, and reading it all means every lap of the day.
    std::set<int> wanted;
    std::set<int> sources;
    for (int id : ids) {
        Activity* heat = m_Host.FindActivity(id, false);
        if (Skipped(heat) || !MayGetStartPositions(*heat))
            continue;
        if (!heat->IsValid())
            wanted.insert(id);
        for (const GenerateStartPos& rule : heat->GetStartPosRules())
            sources.insert(rule.activitySource);
    }
    // A source whose own rules are all applied still gives its result; a group's is its heats'.
    for (int id : sources) {
        Activity* source = m_Host.FindActivity(id, false);
        if (!source || (source->GetFlags() & Activity::FlagDeleted))
            continue;
        // For a group 7 with heats 8 and 9, all three are tested. A valid one that has not reached
        // its end state is left out; an invalid one is read, because its held state may be out of
        // date.
        std::vector<Activity*> tree{source};
        source->GetAllChild(tree);
        for (Activity* a : tree)
            if (!(a->GetFlags() & Activity::FlagDeleted) && (a->IsInEndState() || !a->IsValid()))
                wanted.insert(a->AutoId);
    }
    return {wanted.begin(), wanted.end()};
}

void StartPositions::CreateStartPos() {
    KELDRA_TRACE(QStringLiteral("CKalveroDlg::CreateStartPos"));
    CKalveroDB* db = m_Host.Db();
    if (!db || !db->IsOpen())
        return;
    const std::vector<int> ids = m_Host.LoadedActivityIds();
    m_Host.RefreshActivities(ToBringUpToDate(ids));
    const bool lapsMarkAtOnce = Setting(45, db) != 0;
    const int refilledMarks = Setting(47, db);
    const bool firstFillMarks = Setting(15, db) != 0;
    bool marked = false;
    std::set<int> parents;
    for (int id : ids) {
        Activity* heat = m_Host.FindActivity(id, false);
        // Tested again because the refresh above can have changed the heat's status, flags or
        // rules.
        if (Skipped(heat) || !MayGetStartPositions(*heat))
            continue;
        // The try sits inside the loop, so a failure costs only this heat and the next ids are
        // still worked through.
        try {
            if (!heat->IsValid())
                m_Host.RefreshActivity(heat, false);
            if (!heat->IsValid() || !heat->IsActivityPossiblyToGenerateStartPos())
                continue;
            bool refilled = false;
            if (!m_Generation.OnGenerateStartPos(heat, false, &refilled))
                continue;
            Activity* parent = heat->GetParentActivity();
            if (lapsMarkAtOnce && heat->GetWhoToFinish() == QLatin1String("Lap")) {
                // MarkDue must stand left of the ||: with marked already true, the other order
                // would skip the write.
                marked = MarkDue(heat) || marked;
            } else if (parent) {
                // While all children are Prepared, one list for the parent covers them: filling
                // heats 21 and 22 under parent 20 marks 20 once, through the parents set. If 21
                // has left Prepared, filling 22 can mark only 22, and the setting for a refill or
                // a first fill decides that.
                const auto& siblings = parent->GetChildren();
                if (std::all_of(siblings.begin(), siblings.end(), [](const Activity* c) {
                        return c->GetStatus() == QLatin1String("Prepared");
                    })) {
                    if (parents.insert(parent->AutoId).second)
                        marked = MarkDue(parent) || marked;
                } else if (refilled ? refilledMarks > 0 : firstFillMarks) {
                    marked = MarkDue(heat) || marked;
                }
            }
        } catch (const TextException& e) {
            KELDRA_LOG(QStringLiteral("CreateStartPos activity=%1 %2").arg(id).arg(e.text()),
                       DebugLevel::Always);
            ShowProblem();
        } catch (const CDBException& e) {
            ShowProblem();
        }
    }
    if (marked) {
        db->TimeToRefreshItem(QStringLiteral("U_ACTIVITY"), nullptr);
        m_Host.Reload();
    }
}

void StartPositions::CreateStartPos_AndPrint() {
    Pass pass(m_InPass);
    if (pass.Nested())
        return;
    CreateStartPos();
    m_Host.Reload();
    PrintDue();
}

void StartPositions::PrintStartPosForAllNeeded() {
    Pass pass(m_InPass);
    if (!pass.Nested())
        PrintDue();
}

void StartPositions::PrintDue() {
    KELDRA_TRACE(QStringLiteral("CKalveroDlg::PrintStartPosForAllNeeded"));
    CKalveroDB* db = m_Host.Db();
    if (!db || !db->IsOpen())
        return;
    const bool groups = Setting(15, db) != 0;
    const bool laps = Setting(45, db) != 0;
    bool marked = false;
    for (int id : m_Host.LoadedActivityIds()) {
        Activity* a = m_Host.FindActivity(id, false);
        if (!a || (a->GetFlags() & Activity::FlagDeleted) || a->GetStatus() != QLatin1String("Prepared") ||
            !(a->GetFlags() & FlagDue) || (a->GetFlags() & FlagPrinted))
            continue;
        try {
            m_Host.RefreshActivity(a, false);
            if (!a->HasChild()) {
                // Not printable yet: the due mark stays, so a later call tries this heat again.
                if (!a->HaveAllParticipantStartPosAndName() || !a->ShouldStartPosBeCreatedFromOtherActivity())
                    continue;
                PrintStartPos(a, laps && a->GetWhoToCalculateResult() == QLatin1String("NumberOfLaps"));
                marked = MarkPrinted(id) || marked;
            } else if (groups) {
                if (laps && a->AllWithStartPosAndNameChildIsNumberOfLaps()) {
                    // Sets no bit and clears the due one: the group's list is dropped without
                    // printing and does not come up again on the next call.
                    marked = db->SetActivityFlag(a, 0, FlagDue, false) || marked;
                    continue;
                }
                // The whole schedule prints in the plain view.
                const bool grouped = Setting(23, db) != 0;
                if (grouped)
                    m_Printing.ToggleSchemaGroup();
                PrintStartPos(a, false);
                if (grouped)
                    m_Printing.ToggleSchemaGroup();
                marked = MarkPrinted(id) || marked;
                // At most one group list prints per call; due activities after it keep their marks
                // for a later call.
                break;
            }
        } catch (const TextException& e) {
            KELDRA_LOG(QStringLiteral("PrintStartPosForAllNeeded activity=%1 %2").arg(id).arg(e.text()),
                       DebugLevel::Always);
        } catch (const CDBException& e) {
            ShowProblem();
        }
    }
    if (marked) {
        // Other programs must see the marks, or they print the list again.
        db->TimeToRefreshItem(QStringLiteral("U_ACTIVITY"), nullptr);
        m_Host.Reload();
    }
}

bool StartPositions::MarkPrinted(int id) {
    // Printing ran the window's loops: the activity is looked up again.
    Activity* a = m_Host.FindActivity(id, false);
    return a && m_Host.Db()->SetActivityFlag(a, FlagPrinted, FlagDue, false);
}

void StartPositions::PrintStartPos(Activity* activity, bool withLaps) {
    KELDRA_TRACE(QStringLiteral("CKalveroDlg::PrintStartPos"));
    if (!activity)
        return;
    // Taken before the windows close, because that call waits and the activity may be replaced
    // meanwhile; the pointer is not used after this.
    const int id = activity->AutoId;
    m_Printing.CloseDisplayWindows();
    m_Printing.SelectActivity(id);
    const QString name = m_Printing.OpenStartList(withLaps);
    if (!name.isEmpty())
        m_Printing.PrintWindow(name);
    m_Printing.CloseDisplayWindows();
}

void StartPositions::OnCalcTool() {
    KELDRA_TRACE(QStringLiteral("CKalveroDlg::OnCalcTool"));
    CKalveroDB* db = m_Host.Db();
    if (!db || !db->IsOpen())
        return;
    // One try spans the whole tree, unlike in CreateStartPos: the first exception that gets here
    // ends the run.
    try {
        Activity* selected = m_Host.SelectedActivity();
        Activity* top = selected ? m_Host.FindActivity(selected->AutoId, false) : nullptr;
        if (top && !top->IsValid())
            m_Host.RefreshActivity(top, false);
        if (top && top->IsValid() && top->IsActivityPossiblyToGenerateStartPos()) {
            std::vector<Activity*> all{top};
            top->GetAllChild(all);
            std::vector<int> ids;
            for (const Activity* a : all)
                ids.push_back(a->AutoId);
            for (int id : ids) {
                Activity* a = m_Host.FindActivity(id, false);
                if (!a)
                    continue;
                m_Host.RefreshActivity(a, false);
                if (a->IsValid() && a->IsActivityPossiblyToGenerateStartPos())
                    m_Generation.OnGenerateStartPos(a, true, nullptr);
            }
        }
    } catch (const TextException& e) {
        ShowProblem();
    } catch (const CDBException& e) {
        ShowProblem();
    }
    // Runs after a failure too, because earlier heats of the run may already have been written.
    m_Host.Reload();
    m_Host.ToolStatesChanged();
}
