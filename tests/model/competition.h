#pragma once

#include "tests/model/racebuilder.h"

#include <memory>
#include <vector>

// A group with heats below it, each built by its own RaceBuilder; the heats are
// linked in the order they are added (their stored order).
class Competition {
public:
    explicit Competition(const QString& mode = QStringLiteral("Point"),
                         const QString& status = QStringLiteral("Finished"), int autoId = 10)
        : m_Group(mode, status, autoId) {}

    RaceBuilder& group() { return m_Group; }
    Activity& activity() { return m_Group.activity(); }

    RaceBuilder& AddHeat(int autoId, const std::string& name, const QString& mode = QStringLiteral("BestLap"),
                         int groupSet = 1, int grouping = 0) {
        m_Heats.push_back(std::make_unique<RaceBuilder>(mode, QStringLiteral("Finished"), autoId));
        Activity& heat = m_Heats.back()->activity();
        heat.name = name;
        heat.SetGroupSet(groupSet);
        heat.SetGrouping(grouping ? grouping : static_cast<int>(m_Heats.size()));
        heat.SetParentId(activity().AutoId);
        activity().WeAddChildHere(&heat);
        return *m_Heats.back();
    }

    // A driver in a heat with given place and points.
    ParticiPant* Place(RaceBuilder& heat, int personId, int resultPos, int points = 0,
                       int penaltyPoints = 0) {
        ParticiPant* p =
            heat.Driver(static_cast<int>(heat.activity().GetParticipants().size()) + 1, personId);
        p->AutoId = heat.activity().AutoId * 1000 + personId; // one person in several activities
        p->SetResultPosition(resultPos);
        p->SetPoints(points);
        p->SetPenaltyPoint(penaltyPoints);
        return p;
    }

    void SetRule(int sorting, const std::string& points, const std::string& priority = std::string()) {
        auto rule = std::make_unique<Rule>();
        rule->sortingOrderPoints = sorting;
        if (!points.empty())
            rule->SetPoint(points);
        if (!priority.empty())
            rule->SetPriorityPoint(priority);
        activity().SetRule(std::move(rule));
    }

private:
    RaceBuilder m_Group;
    std::vector<std::unique_ptr<RaceBuilder>> m_Heats;
};

// Person ids of the participants in their current order.
inline std::vector<int> PersonOrder(const Activity& a) {
    std::vector<int> ids;
    for (const auto& p : a.GetParticipants())
        ids.push_back(p->GetPerson().AutoId);
    return ids;
}
