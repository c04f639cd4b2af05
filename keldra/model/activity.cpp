#include "keldra/model/activity.h"

#include "keldra/util/debuglog.h"
#include "keldra/util/textexception.h"

#include <algorithm>
#include <tuple>

Activity::Activity(int autoId, const QString& name) : TableItem(autoId, name, QStringLiteral("ACTIVITY")) {}

Activity::Activity(const Activity& o) : TableItem(o) {
    *this = o;
    mark = false;
}

Activity& Activity::operator=(const Activity& o) {
    if (this == &o)
        return *this;
    TableItem::operator=(o);
    m_Status = o.m_Status;
    m_WhenToFinish = o.m_WhenToFinish;
    m_WhoToFinish = o.m_WhoToFinish;
    m_WhoToCalculateResult = o.m_WhoToCalculateResult;
    m_Company = o.m_Company;
    m_Date = o.m_Date;
    m_Start = o.m_Start;
    m_Stop = o.m_Stop;
    m_RaceTime = o.m_RaceTime;
    m_ParentId = o.m_ParentId;
    m_Parent = o.m_Parent;
    m_Edited = o.m_Edited;
    m_MaxParticipant = o.m_MaxParticipant;
    m_PauseTime = o.m_PauseTime;
    m_Flags = o.m_Flags;
    m_StaticFlags = o.m_StaticFlags;
    m_LimitedRights = o.m_LimitedRights;
    m_BestLapNrLap = o.m_BestLapNrLap;
    m_DropIn = o.m_DropIn;
    m_RefreshPP = o.m_RefreshPP;
    m_RefreshLap = o.m_RefreshLap;
    m_GroupSet = o.m_GroupSet;
    m_Grouping = o.m_Grouping;
    return *this;
}

Activity::~Activity() = default;

Activity::operator int() const {
    const bool valid = TableItem::operator int() && AutoId != 0 && table == QLatin1String("ACTIVITY") &&
                       m_RefreshPP && (!MayHaveLap() || m_RefreshLap || !NeedRefreshLap());
    if (!valid && (DebugLog::GetDebugLevel() & DebugLevel::Entry))
        KELDRA_TRACE(
            QStringLiteral("Activity::operator int() const mAutoId(%1) refreshPP (%2) MayHaveLap()(%3) "
                           "refreshLap (%4) NeedRefreshLap() (%5)")
                .arg(AutoId)
                .arg(m_RefreshPP ? 1 : 0)
                .arg(MayHaveLap() ? 1 : 0)
                .arg(m_RefreshLap ? 1 : 0)
                .arg(NeedRefreshLap() ? 1 : 0));
    return valid;
}

void Activity::ThrowIfInvalid(const char* operation) const {
    if (!IsValid())
        throw TextException(QStringLiteral("Activity not valid Activity::") + QLatin1String(operation));
}

bool Activity::StatusIs(const char* status) const {
    return m_Status == QLatin1String(status);
}

Lap* Activity::GetAddLap(ParticiPant* participant, int32_t lapId) {
    auto found = m_PassingMap.find(lapId);
    if (found != m_PassingMap.end()) {
        if (participant)
            participant->SetNewLaps(true);
        return found->second.get();
    }
    if (!participant)
        return nullptr;
    Lap* stored = nullptr;
    participant->AddLap(new Lap(lapId), stored);
    m_PassingMap[lapId].reset(stored);
    return stored;
}

// ---- tree ----

bool Activity::WeAddChildHere(Activity* child) {
    if (!child || child->m_ParentId != AutoId)
        return false;
    child->m_Parent = this;
    m_Children.push_back(child);
    // A child whose laps are not loaded makes this group's loaded state stale.
    if (m_RefreshLap && !child->m_RefreshLap) {
        m_RefreshLap = false;
        m_RefreshPP = false;
    }
    return true;
}

bool Activity::RemoveActivity(Activity* activity) {
    for (auto it = m_Children.begin(); it != m_Children.end(); ++it) {
        if (*it == activity) {
            m_Children.erase(it);
            return true;
        }
        if ((*it)->RemoveActivity(activity))
            return true;
    }
    return false;
}

void Activity::RemoveAllTreeItemRecursive() {
    for (Activity* child : m_Children)
        child->RemoveAllTreeItemRecursive();
}

const Activity* Activity::SearchActivityFromAutoId(int autoId) const {
    if (AutoId == autoId)
        return this;
    for (const Activity* child : m_Children)
        if (const Activity* found = child->SearchActivityFromAutoId(autoId))
            return found;
    return nullptr;
}

const Activity* Activity::GetParent(getparentTypes type) const {
    auto up = [](const Activity* a) -> const Activity* { return a->m_ParentId != 0 ? a->m_Parent : nullptr; };
    switch (type) {
    case ParentDirect:
        return up(this);
    case ParentTop: {
        const Activity* top = this;
        while (const Activity* parent = up(top))
            top = parent;
        return top;
    }
    case ParentGroup: {
        const Activity* parent = up(this);
        if (!parent)
            return nullptr;
        if (HasChild())
            return this;
        for (const Activity* a = parent; a; a = up(a))
            if (a->HasChild())
                return a;
        return parent;
    }
    }
    return nullptr;
}

int Activity::sParentAutoId(getparentTypes type) const {
    const Activity* found = GetParent(type);
    return found ? found->AutoId : AutoId;
}

bool Activity::GetHaveMoreParent(int count) const {
    int ancestors = 0;
    for (const Activity* a = GetParent(ParentDirect); a; a = a->GetParent(ParentDirect))
        ++ancestors;
    return ancestors > count;
}

void Activity::GetAllChild(std::vector<Activity*>& out) {
    for (Activity* child : m_Children) {
        out.push_back(child);
        child->GetAllChild(out);
    }
}

QString Activity::sChildAutoId(bool withoutOwnId) const {
    QString text = withoutOwnId ? QString() : QString::number(AutoId);
    for (const Activity* child : m_Children) {
        // An unstored root (id 0) joins its children's lists without a leading comma.
        if (AutoId != 0 || !text.isEmpty())
            text += QLatin1Char(',');
        text += child->sChildAutoId(false);
    }
    return text;
}

QString Activity::sParentChildAutoId() const {
    return GetParent(ParentTop)->sChildAutoId(false);
}

namespace {
bool Contains(const std::vector<Activity*>* only, const Activity* a) {
    return !only || std::find(only->begin(), only->end(), a) != only->end();
}
} // namespace

unsigned Activity::GetMaxGroupChild(const std::vector<Activity*>* only) const {
    int largest = 0;
    for (const Activity* child : m_Children)
        if (Contains(only, child))
            largest = std::max(largest, child->m_Grouping);
    return largest > 0 ? static_cast<unsigned>(largest) : 1u;
}

void Activity::GetAllowedGroupValue(std::set<int>& values) const {
    values.insert(m_Grouping);
    if (!StatusIs("Prepared"))
        return;
    values.insert(1);
    int last = 20;
    if (const Activity* parent = GetParent(ParentDirect)) {
        int largest = 0;
        for (const Activity* sibling : parent->m_Children)
            largest = std::max(largest, sibling->m_Grouping);
        last = largest + 1;
    }
    for (int v = 1; v <= last; ++v)
        values.insert(v);
}

void Activity::GetAllowedSetValue(std::set<int>& values) const {
    values.insert(m_GroupSet);
    const Activity* parent = GetParent(ParentDirect);
    if (!StatusIs("Prepared") || !parent)
        return;
    int largest = 0;
    for (const Activity* sibling : parent->m_Children) {
        values.insert(sibling->m_GroupSet);
        largest = std::max(largest, sibling->m_GroupSet);
    }
    for (int v = 1; v <= largest + 1; ++v)
        values.insert(v);
}

bool Activity::IsChildSetGroupValid(const std::vector<Activity*>* only) const {
    int lastSet = 0;
    int lastGrouping = 0;
    std::map<int, int> groupingsPerSet;
    for (const Activity* child : m_Children) {
        if (!Contains(only, child))
            continue;
        const int set = child->m_GroupSet;
        const int grouping = child->m_Grouping;
        if (set == 0 || grouping == 0 || set > lastSet + 1 || grouping > lastGrouping + 1)
            return false;
        if (set == lastSet && grouping == lastGrouping)
            return false;
        if (set != lastSet && grouping != 1)
            return false;
        int& reached = groupingsPerSet[set];
        reached = std::max(reached, grouping);
        lastSet = set;
        lastGrouping = grouping;
    }
    for (const auto& [set, count] : groupingsPerSet)
        if (count != groupingsPerSet.begin()->second)
            return false;
    return true;
}

bool Activity::SetRefreshPP(std::vector<Activity*>& marked, bool flag) {
    if (!m_RefreshPP) {
        marked.push_back(this);
        m_RefreshPP = true;
    }
    if (m_Parent && m_ParentId != 0 && !m_Parent->m_RefreshPP)
        m_Parent->SetRefreshPP(marked, flag);
    for (Activity* child : m_Children)
        child->SetRefreshPP(marked, flag);
    return true;
}

bool Activity::SetRefreshLap(std::vector<Activity*>& marked, bool withChildren) {
    if (!withChildren && (m_RefreshLap || !MayHaveLap()))
        return true;
    if (!m_RefreshLap && IsLeaf() && !m_Participants.empty()) {
        marked.push_back(this);
        m_RefreshLap = true;
    }
    if (withChildren)
        for (Activity* child : m_Children)
            child->SetRefreshLap(marked, withChildren);
    return true;
}

bool Activity::ChildOrderLess(const Activity* a, const Activity* b) {
    return std::tie(a->m_GroupSet, a->m_Grouping, a->name, a->AutoId) <
           std::tie(b->m_GroupSet, b->m_Grouping, b->name, b->AutoId);
}

void Activity::SortActivity() {
    std::sort(m_Children.begin(), m_Children.end(), ChildOrderLess);
    for (Activity* child : m_Children)
        child->SortActivity();
}

// ---- participants ----

ParticiPant* Activity::GetParticiPant(int autoId) const {
    if (autoId == 0)
        return nullptr;
    for (const auto& p : m_Participants)
        if (p->AutoId == autoId)
            return p.get();
    return nullptr;
}

ParticiPant* Activity::GetAddParticiPant(int autoId) {
    if (ParticiPant* found = GetParticiPant(autoId))
        return found;
    auto added = std::make_unique<ParticiPant>(this, QString(), QString(), 0, 0, autoId);
    added->table.clear();
    m_Participants.push_back(std::move(added));
    return m_Participants.back().get();
}

const ParticiPant* Activity::GetParticipantFromPerson(int personId) const {
    ThrowIfInvalid("GetParticipantFromPerson");
    if (personId == 0)
        return nullptr;
    for (const auto& p : m_Participants)
        if (p->GetPerson() && p->GetPerson().AutoId == personId)
            return p.get();
    return nullptr;
}

const Person* Activity::GetPerson(int personId) const {
    ThrowIfInvalid("GetPerson");
    if (personId == 0)
        return nullptr;
    for (const auto& p : m_Participants)
        if (p->GetPerson() && p->GetPerson().AutoId == personId)
            return &p->GetPerson();
    return nullptr;
}

const ParticiPant* Activity::GetParticpantFromNumber(int number) const {
    ThrowIfInvalid("GetParticpantFromNumber");
    for (const auto& p : m_Participants)
        if (p->GetCar().number == number)
            return p.get();
    return nullptr;
}

const ParticiPant* Activity::GetParticpantFromTransponder(uint32_t transponder) const {
    ThrowIfInvalid("GetParticpantFromTransponder");
    for (const auto& p : m_Participants)
        if (p->GetCar().transponder == transponder)
            return p.get();
    return nullptr;
}

const ParticiPant* Activity::GetParticpantFromPosition(int position) const {
    ThrowIfInvalid("GetParticpantFromPosition");
    for (const auto& p : m_Participants)
        if (p->GetActive() && p->GetResultPosition() == position)
            return p.get();
    return nullptr;
}

const ParticiPant* Activity::GetParticpantFromStartPosition(int position) const {
    ThrowIfInvalid("GetParticpantFromStartPosition");
    for (const auto& p : m_Participants)
        if (p->GetActive() && p->GetStartPosition() == position)
            return p.get();
    return nullptr;
}

ParticiPant* Activity::GetParticiPantFromCompetition(const std::string& firstName,
                                                     const std::string& lastName) const {
    for (const Activity* a = this; a; a = a->GetParent(ParentDirect))
        for (const auto& p : a->m_Participants)
            if (p->GetPerson().name == firstName && p->GetPerson().lastName == lastName)
                return p.get();
    return nullptr;
}

bool Activity::TransponderExists(uint32_t transponder, bool notDisqualifiedOnly) const {
    ThrowIfInvalid("TransponderExists");
    if (transponder == 0)
        return false;
    return std::any_of(m_Participants.begin(), m_Participants.end(), [&](const auto& p) {
        return (!notDisqualifiedOnly || !p->GetDisq()) && p->GetCar().transponder == transponder;
    });
}

unsigned Activity::GetNumberOfParticipantInRace() const {
    if (!m_RefreshPP)
        throw TextException(QStringLiteral("Activity not valid Activity::GetNumberOfParticipantInRace"));
    return static_cast<unsigned>(std::count_if(m_Participants.begin(), m_Participants.end(),
                                               [](const auto& p) { return p->GetActive(); }));
}

unsigned Activity::GetNumberOfParticipantHaveName() const {
    ThrowIfInvalid("GetNumberOfParticipantHaveName");
    return static_cast<unsigned>(
        std::count_if(m_Participants.begin(), m_Participants.end(),
                      [](const auto& p) { return p->GetActive() && !p->GetPerson().name.empty(); }));
}

bool Activity::HaveAllParticipantResult() const {
    ThrowIfInvalid("HaveAllParticipantResult");
    return std::all_of(m_Participants.begin(), m_Participants.end(),
                       [](const auto& p) { return !p->GetActive() || p->GetResultPosition() != 0; });
}

bool Activity::HaveAllParticipantStartPosAndName() const {
    ThrowIfInvalid("HaveAllParticipantStartPosAndName");
    return std::all_of(m_Participants.begin(), m_Participants.end(), [](const auto& p) {
        return !p->GetActive() || (p->GetStartPosition() != 0 && !p->GetPerson().name.empty());
    });
}

bool Activity::HaveLimited_Rights() const {
    KELDRA_TRACE(QStringLiteral("HaveLimited_Rights"));
    return m_LimitedRights;
}

MiCDateTime Activity::GetMaxParticiPantEdited() const {
    MiCDateTime latest(0);
    for (const auto& p : m_Participants)
        if (latest < p->GetEdited())
            latest = p->GetEdited();
    return latest;
}
