// Points of places and heats, and the per-heat breakdown texts.
#include "keldra/model/activity.h"
#include "keldra/model/personindex.h"
#include "keldra/util/format.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/textexception.h"

#include <algorithm>

namespace {
// Lowest total of a person without heat totals; a 0 here would read as the best score where fewer
// points win.
constexpr int NoMinPoint = 10000000;
} // namespace

// The rule getters below share this one lookup, so activities under the same top parent score by
// the same rule, whatever their level.
const Activity* Activity::RuleHolder() const {
    return GetParent(ParentTop);
}

// Without a rule the result is 0, which ParticiPantOrderPoint takes as fewer points being better;
// other values mean more is better.
Rule::Sorting Activity::GetRuleSorting() const {
    const Rule* r = RuleHolder()->GetRule();
    return r ? r->sortingOrderPoints : 0;
}

// An empty list, also returned when there is no rule, makes GetPoint use the place itself as
// points.
std::vector<int> Activity::GetRulePoints() const {
    const Rule* r = RuleHolder()->GetRule();
    return r ? r->points : std::vector<int>();
}

std::vector<int> Activity::GetRulePriorityPoints() const {
    const Rule* r = RuleHolder()->GetRule();
    return r ? r->priorityPoints : std::vector<int>();
}

int Activity::GetRuleRandomStartpos() const {
    const Rule* r = RuleHolder()->GetRule();
    return r ? r->randomStartPos : 0;
}

int Activity::GetRuleRandomResult() const {
    const Rule* r = RuleHolder()->GetRule();
    return r ? r->randomResult : 0;
}

// An activity with children gives 0 here because its participants' points are summed from the
// heats in UpdateDBParticipantPoint.
int Activity::GetPoint(int position, bool active, bool notStarted, bool disqualified) const {
    if (!active || HasChild())
        return 0;
    // This goes before the place check, since a driver who did not start may have no place and
    // would otherwise get 0 instead of the maximum.
    if (notStarted || disqualified)
        return GetMaxPoint();
    // No place, no points (and nothing is read before the list).
    if (position < 1)
        return 0;
    // With the list 10, 8, 6, place 2 reads index 1 and gives 8. Where more is better, place 4
    // gives 0; otherwise it gives 4.
    const std::vector<int> points = GetRulePoints();
    if (static_cast<size_t>(position) <= points.size())
        return points[position - 1];
    // Where more points is better, a place past the list must not outscore the listed ones.
    if (!points.empty() && GetRuleSorting() != 0)
        return 0;
    // Without a list, places 1, 2, 3 give 0, 2, 3 points, so the winner scores nothing.
    return position == 1 ? 0 : position;
}

int Activity::GetMaxPoint() const {
    // With a point list, not starting or being disqualified brings 0 points, whichever way the
    // points are sorted.
    if (!GetRulePoints().empty())
        return 0;
    const Activity* parent = GetParent(ParentDirect);
    // Heats under one parent share the largest field as their maximum, so missing a small heat
    // costs as much as missing a big one. With heats of 6 and 5 starters it is 6 in both.
    if (parent && parent->IsCalculateResultPoint()) {
        unsigned largest = 0;
        for (const Activity* heat : parent->m_Children)
            largest = std::max(largest, heat->GetNumberOfParticipantInRace());
        return static_cast<int>(largest);
    }
    return static_cast<int>(GetNumberOfParticipantInRace());
}

// One total per matching participant, in heat order. A heat without the person adds no entry, so
// positions count the heats the person was in: someone absent from the second of three heats has
// two totals. A null participant gives an empty list.
std::vector<int> Activity::HeatTotals(const ParticiPant* participant, const HeatPersonIndex* children) const {
    std::vector<int> totals;
    if (!participant)
        return totals;
    const Person& person = participant->GetPerson();
    if (children) {
        // The index is searched by AutoId only; comparing the whole Person as well keeps the
        // result equal to that of the plain walk below.
        for (size_t h = 0; h < children->HeatCount(); ++h)
            for (const ParticiPant* p : children->WithPersonId(h, person.AutoId))
                if (p->GetPerson() == person)
                    totals.push_back(p->GetTotalPoint());
        return totals;
    }
    for (const Activity* heat : m_Children)
        for (const auto& p : heat->m_Participants)
            if (p->GetPerson() == person)
                totals.push_back(p->GetTotalPoint());
    return totals;
}

int Activity::MinPointOf(const std::vector<int>& totals) {
    return totals.empty() ? NoMinPoint : *std::min_element(totals.begin(), totals.end());
}

int Activity::CountPointOf(const std::vector<int>& totals, int points) {
    return static_cast<int>(std::count(totals.begin(), totals.end(), points));
}

// Searches from the end and returns a position counted from 1, with 0 for no match. Totals 3, 1, 1
// and points 1 give 3.
int Activity::LatestHeatOf(const std::vector<int>& totals, int points) {
    for (size_t n = totals.size(); n > 0; --n)
        if (totals[n - 1] == points)
            return static_cast<int>(n);
    return 0;
}

// Heats count from 1, and a number outside the list gives 0, the same as a heat without points.
int Activity::PointOfHeat(const std::vector<int>& totals, int heat) {
    return heat >= 1 && static_cast<size_t>(heat) <= totals.size() ? totals[heat - 1] : 0;
}

// Walks the participants of the children on each call. Code that needs several figures for one
// person should call HeatTotals once and use the static helpers, as ParticiPantOrderPoint does.
int Activity::GetPointFromHeat(const ParticiPant* participant, int heat) const {
    ThrowIfInvalid("GetPointFromHeat");
    return PointOfHeat(HeatTotals(participant), heat);
}

int Activity::GetCountPoint(const ParticiPant* participant, int points) const {
    ThrowIfInvalid("GetCountPoint");
    return CountPointOf(HeatTotals(participant), points);
}

int Activity::GetMinPoint(const ParticiPant* participant) const {
    ThrowIfInvalid("GetMinPoint");
    return MinPointOf(HeatTotals(participant));
}

int Activity::GetLatestHeatForThisPoint(const ParticiPant* participant, int points) const {
    ThrowIfInvalid("GetLatestHeatForThisPoint");
    return LatestHeatOf(HeatTotals(participant), points);
}

// ---- breakdown texts ----

const ParticiPant* Activity::FindPersonParticipant(int personId) const {
    // Id 0 means no person, so it must not match a participant whose person has no id. The
    // returned pointer stays owned by m_Participants.
    if (personId == 0)
        return nullptr;
    for (const auto& p : m_Participants)
        if (p->GetPerson().AutoId == personId)
            return p.get();
    return nullptr;
}

// Writes a total and then its parts: 5 points from heats of 3 and 2 become "5=3+2", and 3 points
// with a penalty of 1 become "(3+ 1)".
void Activity::GetAllPoint(int personId, std::stringstream& out) const {
    if (const ParticiPant* p = FindPersonParticipant(personId)) {
        if (p->GetPenaltyPoint() > 0)
            out << "(" << p->GetPoints() << "+ " << p->GetPenaltyPoint() << ")";
        else
            out << p->GetPoints();
    }
    if (HasChild())
        out << "=";
    for (size_t i = 0; i < m_Children.size(); ++i) {
        // Children that have parts of their own are separated by a space, since a "+" would run
        // into their "=" texts.
        if (i > 0)
            out << (m_Children[i]->HasChild() ? " " : "+");
        m_Children[i]->GetAllPoint(personId, out);
    }
}

namespace {
// Each child's text, the children separated by ":".
template <class Write>
void ChildTexts(const std::vector<Activity*>& children, std::stringstream& out, Write write) {
    for (size_t i = 0; i < children.size(); ++i) {
        // The separator is written even when a child wrote nothing, so a field's position still
        // tells which child it belongs to.
        if (i > 0)
            out << ":";
        write(*children[i]);
    }
}

constexpr const char* NoMark = "__";
} // namespace

// Each level writes its own mark directly before its children's: a group without the mark whose
// first of two heats has it gives "__", the mark, then ":__".
void Activity::GetAllDisqualified(int personId, std::string mark, std::stringstream& out) const {
    if (const ParticiPant* p = FindPersonParticipant(personId))
        out << (p->GetDisq() ? mark : NoMark);
    ChildTexts(m_Children, out, [&](const Activity& c) { c.GetAllDisqualified(personId, mark, out); });
}

void Activity::GetAllNotStarted(int personId, std::string mark, std::stringstream& out) const {
    // Only the lowest level writes a mark; a group contributes just the separators.
    if (IsLeaf())
        if (const ParticiPant* p = FindPersonParticipant(personId))
            out << (p->GetNotStarted() ? mark : NoMark);
    ChildTexts(m_Children, out, [&](const Activity& c) { c.GetAllNotStarted(personId, mark, out); });
}

void Activity::GetPenaltyPassingtime(int personId, std::stringstream& out) const {
    ThrowIfInvalid("GetPenaltyPassingtime");
    if (IsLeaf()) {
        if (const ParticiPant* p = FindPersonParticipant(personId)) {
            const QString& mode = m_WhoToCalculateResult;
            // Which penalty is shown depends on how the result is calculated, so a penalty stored
            // for another mode appears as NoMark.
            if (p->GetPenaltyTime() != 0 &&
                (mode == QLatin1String("DiffTime") || mode == QLatin1String("BestLap")))
                out << FormatLapTime(p->GetPenaltyTime(), ShowLaptimeTime, 0, 1).toStdString();
            else if (p->GetPenaltyPassingTime() != 0 && mode == QLatin1String("NumberOfLaps"))
                out << FormatLapTime(static_cast<int>(p->GetPenaltyPassingTime()), ShowLaptimeTime, 0, 1)
                           .toStdString();
            else
                out << NoMark;
        }
    }
    ChildTexts(m_Children, out, [&](const Activity& c) { c.GetPenaltyPassingtime(personId, out); });
}

void Activity::GetPenaltyLap(int personId, std::stringstream& out) const {
    ThrowIfInvalid("GetPenaltyLap");
    if (IsLeaf()) {
        if (const ParticiPant* p = FindPersonParticipant(personId)) {
            // A zero is printed as 0 here; NoMark means that lap penalties do not apply in this
            // mode.
            if (m_WhoToCalculateResult == QLatin1String("NumberOfLaps"))
                out << p->GetPenaltyLap();
            else
                out << NoMark;
        }
    }
    ChildTexts(m_Children, out, [&](const Activity& c) { c.GetPenaltyLap(personId, out); });
}
