/*
 * Groups each heat's participants by person id in one pass, after which lookups go straight to the
 * heat's map. Rows keep their list order, which is what makes the first one meaningful. The heats
 * must outlive the index.
 */
#include "keldra/model/personindex.h"

#include "keldra/model/activity.h"

namespace {
// Shared empty result, so a miss can also return a reference.
const std::vector<ParticiPant*> kNone;
} // namespace

HeatPersonIndex::HeatPersonIndex(const std::vector<const Activity*>& heats) {
    m_Heats.reserve(heats.size());
    for (const Activity* heat : heats)
        Add(*heat);
}

HeatPersonIndex::HeatPersonIndex(const std::vector<Activity*>& heats) {
    m_Heats.reserve(heats.size());
    for (const Activity* heat : heats)
        Add(*heat);
}

// Id 0 marks no person and gets no entry.
void HeatPersonIndex::Add(const Activity& heat) {
    ByPerson& byPerson = m_Heats.emplace_back();
    byPerson.reserve(heat.GetParticipants().size());
    for (const auto& p : heat.GetParticipants())
        if (const int id = p->GetPerson().AutoId; id != 0)
            byPerson[id].push_back(p.get());
}

// The heat number must be below HeatCount(); it is not checked.
const std::vector<ParticiPant*>& HeatPersonIndex::WithPersonId(size_t heat, int personId) const {
    const ByPerson& byPerson = m_Heats[heat];
    const auto found = byPerson.find(personId);
    return found == byPerson.end() ? kNone : found->second;
}

ParticiPant* HeatPersonIndex::FirstWithPersonId(size_t heat, int personId) const {
    const std::vector<ParticiPant*>& rows = WithPersonId(heat, personId);
    return rows.empty() ? nullptr : rows.front();
}
