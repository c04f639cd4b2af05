/*
 * Turns the race model into a tree of plain nodes identified by kind and ids, and resolves such
 * references back to model objects through the source. Build refills m_Nodes either from the flat
 * heat list or by walking the hierarchy, depending on the mode. Node lookups search that last
 * build, while ActivityOf and ParticipantOf ask the model, so the two can disagree until the next
 * Build. Node and list pointers handed out are valid only until the nodes are rebuilt, cleared or
 * moved.
 */
#include "quorlap/main/activitytree.h"

#include "keldra/model/activity.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/raceclock.h"

#include <functional>

namespace {
// Searches depth first, testing a node before its children.
const TreeNode* Find(const std::vector<TreeNode>& nodes, const TreeItemRef& ref) {
    for (const TreeNode& node : nodes) {
        if (node.ref == ref)
            return &node;
        if (const TreeNode* found = Find(node.children, ref))
            return found;
    }
    return nullptr;
}

// The list holding ref, and the node owning that list (null at the top).
bool Locate(const std::vector<TreeNode>& nodes, const TreeNode* owner, const TreeItemRef& ref,
            const std::vector<TreeNode>*& list, const TreeNode*& parent) {
    for (const TreeNode& node : nodes) {
        if (node.ref == ref) {
            list = &nodes;
            parent = owner;
            return true;
        }
        if (Locate(node.children, &node, ref, list, parent))
            return true;
    }
    // On failure list and parent keep what the caller put in them, so callers start both at null.
    return false;
}

// Schedule mode hides both states, unlike the hierarchy, where only finished top-level activities
// are hidden.
bool EndState(const Activity& activity) {
    return activity.GetStatus().compare(QLatin1String("Finished"), Qt::CaseInsensitive) == 0 ||
           activity.GetStatus().compare(QLatin1String("Locked"), Qt::CaseInsensitive) == 0;
}
} // namespace

ActivityTreeLogic::ActivityTreeLogic(ActivityTreeSource& source) : m_Source(source) {}

bool ActivityTreeLogic::ScheduleMode() {
    return GetIntValueFromGeneralSettings(23, nullptr) != 0;
}

bool ActivityTreeLogic::ShowAll() {
    return GetIntValueFromGeneralSettings(18, nullptr) != 0;
}

MiCDateTime ActivityTreeLogic::ServerTime() {
    return MiCDateTime(RaceClock::ServerSeconds());
}

// The expanded ids and the pending selection survive. To carry the selection across a dropped
// model, RememberSelectionForReload must run before this, because it ignores an empty selection.
void ActivityTreeLogic::Clear() {
    m_Nodes.clear();
    m_Selected = {};
}

const std::vector<TreeNode>& ActivityTreeLogic::Build() {
    m_Nodes.clear();
    if (!m_Source.IsLoggedOn())
        return m_Nodes;
    const bool showAll = ShowAll();
    int lastFinishedId = 0;
    // The most recently finished activity stays visible although others like it are hidden: with
    // heats 7 and 9 finished and 9 the last, only 7 is left out. With show-all the id stays 0 and
    // the filters do not consult it.
    if (!showAll)
        if (const Activity* last = m_Source.LastFinishedActivity())
            lastFinishedId = last->AutoId;
    if (ScheduleMode()) {
        AddFromSchedule(lastFinishedId, showAll);
    } else if (const Activity* root = m_Source.ScheduleRoot()) {
        AddChildren(*root, m_Nodes, lastFinishedId, showAll, ServerTime());
    }
    return m_Nodes;
}

void ActivityTreeLogic::AddFromSchedule(int lastFinishedId, bool showAll) {
    const std::vector<Activity*>* heats = m_Source.HeatList();
    if (!heats)
        return;
    // Read once, so that all labels of one build agree on what is today.
    const MiCDateTime serverTime = ServerTime();
    m_Nodes.reserve(heats->size());
    for (const Activity* heat : *heats) {
        if (!showAll && EndState(*heat) && heat->AutoId != lastFinishedId)
            continue;
        // Nodes are flat in this mode: each heat gets its participant group as only child. The
        // expanded flag stays false, since m_Expanded is applied only in AddChildren.
        m_Nodes.push_back(ActivityNode(*heat, true, serverTime));
        AddParticipantGroup(*heat, m_Nodes.back());
    }
}

void ActivityTreeLogic::AddChildren(const Activity& parent, std::vector<TreeNode>& into, int lastFinishedId,
                                    bool showAll, const MiCDateTime& serverTime) {
    for (const Activity* child : parent.GetChildren()) {
        // A locked competition stays: only finished top-level ones leave the tree.
        if (!showAll && !child->HasParent() &&
            child->GetStatus().compare(QLatin1String("Finished"), Qt::CaseInsensitive) == 0 &&
            child->AutoId != lastFinishedId)
            continue;
        into.push_back(ActivityNode(*child, false, serverTime));
        // The reference stays good through the recursion because that appends to node.children and
        // not to this list. The next push_back on this list may invalidate it.
        TreeNode& node = into.back();
        AddChildren(*child, node.children, lastFinishedId, showAll, serverTime);
        // Added after the child activities, so the participant group is the last child of its
        // activity.
        AddParticipantGroup(*child, node);
        node.expanded = m_Expanded.count(child->AutoId) != 0;
    }
}

TreeNode ActivityTreeLogic::ActivityNode(const Activity& activity, bool longLabel,
                                         const MiCDateTime& serverTime) const {
    TreeNode node;
    node.ref = {TreeItemKind::Activity, activity.AutoId, 0};
    node.label = TreeLabels::ActivityLabel(activity, longLabel, serverTime);
    std::tie(node.image, node.selectedImage) = TreeLabels::ActivityPictures(activity);
    return node;
}

// The group is added even when there are no participants. It carries the activity's id and differs
// from the activity's own reference only by its kind.
void ActivityTreeLogic::AddParticipantGroup(const Activity& activity, TreeNode& activityNode) const {
    TreeNode group;
    group.ref = {TreeItemKind::ParticipantGroup, activity.AutoId, 0};
    group.label = TreeLabels::GroupLabel(activity);
    std::tie(group.image, group.selectedImage) = TreeLabels::GroupPictures(activity);
    const auto ordered = TreeLabels::OrderedParticipants(activity);
    group.children.reserve(ordered.size());
    for (const ParticiPant* p : ordered) {
        TreeNode item;
        item.ref = {TreeItemKind::Participant, activity.AutoId, p->AutoId};
        item.label = TreeLabels::ParticipantLabel(*p);
        std::tie(item.image, item.selectedImage) = TreeLabels::ParticipantPictures(*p);
        group.children.push_back(std::move(item));
    }
    activityNode.children.push_back(std::move(group));
}

const TreeNode* ActivityTreeLogic::FindNode(const TreeItemRef& ref) const {
    return Find(m_Nodes, ref);
}

// Gives an empty reference for an activity that is loaded but filtered out of the tree.
TreeItemRef ActivityTreeLogic::ActivityRef(int activityId) const {
    const TreeItemRef ref{TreeItemKind::Activity, activityId, 0};
    return FindNode(ref) ? ref : TreeItemRef{};
}

// If participant 12 is no longer under activity 5, this falls back to activity 5, and to an empty
// reference if that is not shown either.
TreeItemRef ActivityTreeLogic::ParticipantOrActivityRef(int activityId, int participantId) const {
    const TreeItemRef ref{TreeItemKind::Participant, activityId, participantId};
    return FindNode(ref) ? ref : ActivityRef(activityId);
}

// Takes effect at the next hierarchy build; nodes already built keep their flag.
void ActivityTreeLogic::SetExpanded(int activityId, bool expanded) {
    if (expanded)
        m_Expanded.insert(activityId);
    else
        m_Expanded.erase(activityId);
}

// The list includes the node itself and points into m_Nodes.
const std::vector<TreeNode>* ActivityTreeLogic::SiblingsOf(const TreeItemRef& ref) const {
    const std::vector<TreeNode>* list = nullptr;
    const TreeNode* parent = nullptr;
    return Locate(m_Nodes, nullptr, ref, list, parent) ? list : nullptr;
}

// Null means either a top-level item or one not in the tree. Callers that need the difference
// check FindNode first.
const TreeNode* ActivityTreeLogic::ParentOf(const TreeItemRef& ref) const {
    const std::vector<TreeNode>* list = nullptr;
    const TreeNode* parent = nullptr;
    Locate(m_Nodes, nullptr, ref, list, parent);
    return parent;
}

// Works for groups and participants too, as their references carry the id of their activity.
Activity* ActivityTreeLogic::ActivityOf(const TreeItemRef& ref) {
    return ref.IsNone() ? nullptr : m_Source.FindActivity(ref.activityId);
}

ParticiPant* ActivityTreeLogic::ParticipantOf(const TreeItemRef& ref) {
    if (ref.kind != TreeItemKind::Participant)
        return nullptr;
    Activity* activity = ActivityOf(ref);
    return activity ? activity->GetParticiPant(ref.participantId) : nullptr;
}

// A selected participant does not count as a selected activity, so the passed id decides then.
// CurrentActivity passes 0 and therefore gets null in that case.
Activity* ActivityTreeLogic::SelectedActivity(int activityId) {
    Activity* result = nullptr;
    if (m_Selected.kind == TreeItemKind::Activity || m_Selected.kind == TreeItemKind::ParticipantGroup)
        result = m_Source.FindActivity(m_Selected.activityId);
    else if (activityId >= 1)
        result = m_Source.FindActivity(activityId);
    if (result)
        m_Source.RefreshActivity(result);
    return result;
}

Activity* ActivityTreeLogic::CurrentActivity() {
    if (!m_Source.IsLoggedOn())
        return nullptr;
    // The first running activity wins and is returned without the refresh that SelectedActivity
    // does.
    if (const std::vector<Activity*>* running = m_Source.RunningActivities(); running && !running->empty())
        return running->front();
    return SelectedActivity(0);
}

ParticiPant* ActivityTreeLogic::SelectedParticipant() {
    return ParticipantOf(m_Selected);
}
