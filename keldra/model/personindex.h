#pragma once

#include <cstddef>
#include <unordered_map>
#include <vector>

class Activity;
class ParticiPant;

// The participants of some heats by person id, each heat's in its list order, so that an
// ordering of a whole field finds a person's rows once per heat instead of walking every
// heat's list for every driver. Built for one sort: it holds pointers into the heats.
class HeatPersonIndex {
public:
    explicit HeatPersonIndex(const std::vector<const Activity*>& heats);
    explicit HeatPersonIndex(const std::vector<Activity*>& heats);

    size_t HeatCount() const { return m_Heats.size(); }
    // The participants of heat number heat (as given) whose person has this id; none for id 0.
    const std::vector<ParticiPant*>& WithPersonId(size_t heat, int personId) const;
    // The first of them, or null.
    ParticiPant* FirstWithPersonId(size_t heat, int personId) const;

private:
    using ByPerson = std::unordered_map<int, std::vector<ParticiPant*>>;
    void Add(const Activity& heat);
    std::vector<ByPerson> m_Heats;
};
