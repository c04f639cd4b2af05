#include "keldra/model/activity.h"

#include <algorithm>

bool Activity::RemoveParticiPant(int autoId) {
    const auto found = std::find_if(m_Participants.begin(), m_Participants.end(),
                                    [autoId](const auto& p) { return p->AutoId == autoId; });
    if (found == m_Participants.end())
        return false;
    // The passing map must not keep laps that point at the participant.
    std::erase_if(m_PassingMap, [&](const auto& entry) { return entry.second->owner == found->get(); });
    m_Participants.erase(found);
    return true;
}
