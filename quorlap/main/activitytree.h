#pragma once

#include "keldra/util/micdatetime.h"

#include <QString>
#include <set>
#include <vector>

class Activity;
class CKalveroDB;
class ParticiPant;

// What a tree item stands for. Items keep kinds and ids, never pointers into the race
// model, so a model dropped or reloaded under the tree leaves nothing dangling.
enum class TreeItemKind { None, Activity, ParticipantGroup, Participant };

struct TreeItemRef {
    TreeItemKind kind = TreeItemKind::None;
    int activityId = 0;
    int participantId = 0; // participant items only

    bool IsNone() const { return kind == TreeItemKind::None; }
    bool operator==(const TreeItemRef& o) const {
        return kind == o.kind && activityId == o.activityId && participantId == o.participantId;
    }
};

struct TreeNode {
    TreeItemRef ref;
    QString label;
    int image = 0;
    int selectedImage = 0;
    bool expanded = false;
    std::vector<TreeNode> children;
};

// The in-memory race model as the tree reads it: the activity manager's lists and the
// main window's answers. The main window implements it.
class ActivityTreeSource {
public:
    virtual ~ActivityTreeSource() = default;
    virtual bool IsLoggedOn() = 0;
    virtual bool IsRaceAdmin() = 0;
    // The schedule root (hierarchy mode) and the heat list in time order (schedule mode);
    // either may be null while nothing is loaded.
    virtual Activity* ScheduleRoot() = 0;
    virtual const std::vector<Activity*>* HeatList() = 0;
    // A loaded activity by id, without reloading; null when none.
    virtual Activity* FindActivity(int id) = 0;
    virtual Activity* LastFinishedActivity() = 0;
    virtual Activity* ActivityToBeSelected() = 0;
    // Reloads what changed of the activity (its participants and laps).
    virtual void RefreshActivity(Activity* activity) = 0;
    virtual const std::vector<Activity*>* RunningActivities() = 0;
    // The connection for the tree's own writes (moves of heats and drivers).
    virtual CKalveroDB* Database() = 0;
};

// Labels, pictures and participant order of the tree.
namespace TreeLabels {
// The heat's label in schedule mode (longLabel) or an activity's in hierarchy mode.
QString ActivityLabel(const Activity& activity, bool longLabel, const MiCDateTime& serverTime);
QString GroupLabel(const Activity& activity);
QString ParticipantLabel(const ParticiPant& participant);
// Picture and selected picture.
std::pair<int, int> ActivityPictures(const Activity& activity);
std::pair<int, int> GroupPictures(const Activity& activity);
std::pair<int, int> ParticipantPictures(const ParticiPant& participant);
// Active by start position (0 last), then by person id; inactive by person id after them.
std::vector<const ParticiPant*> OrderedParticipants(const Activity& activity);
int ActiveCount(const Activity& activity);
} // namespace TreeLabels

// The window-free part of the activity tree: builds the items from the model, keeps the
// expanded activities and the selection, answers what the main window asks about the
// selection, and decides and carries out drag and drop.
class ActivityTreeLogic {
public:
    explicit ActivityTreeLogic(ActivityTreeSource& source);

    // Schedule mode (general setting 23 not 0) and show-all (setting 18 not 0).
    static bool ScheduleMode();
    static bool ShowAll();
    // Server's clock, for "today".
    static MiCDateTime ServerTime();

    // The items of the current model; empty while logged off.
    const std::vector<TreeNode>& Build();
    const std::vector<TreeNode>& Nodes() const { return m_Nodes; }
    void Clear();
    const TreeNode* FindNode(const TreeItemRef& ref) const;
    // The first activity, group or participant item of an activity id (activity items only).
    TreeItemRef ActivityRef(int activityId) const;
    // Participant item of that id under the activity, else the activity's item.
    TreeItemRef ParticipantOrActivityRef(int activityId, int participantId) const;

    void SetExpanded(int activityId, bool expanded);
    const std::set<int>& Expanded() const { return m_Expanded; }

    // Selection.
    void SetSelected(const TreeItemRef& ref) { m_Selected = ref; }
    const TreeItemRef& Selected() const { return m_Selected; }
    // Kept when the model is dropped, so the next rebuild selects it again.
    void RememberSelectionForReload() {
        if (!m_Selected.IsNone())
            m_PendingSelection = m_Selected;
    }
    // What a rebuild restores: the selection, else one remembered across a dropped model.
    TreeItemRef SelectionToRestore() const { return m_Selected.IsNone() ? m_PendingSelection : m_Selected; }
    void ForgetPendingSelection() { m_PendingSelection = {}; }
    void RememberPending(const TreeItemRef& ref) { m_PendingSelection = ref; }

    // The selected heat or group when an activity item is selected, else the activity of
    // id (1 or more), refreshed; null otherwise.
    Activity* SelectedActivity(int activityId);
    // A running heat before the selection; null while logged off.
    Activity* CurrentActivity();
    ParticiPant* SelectedParticipant();
    Activity* ActivityOf(const TreeItemRef& ref);
    ParticiPant* ParticipantOf(const TreeItemRef& ref);

    // Drag and drop.
    enum class DragStart { Refused, Allowed, NotInScheduleMode };
    DragStart BeginDrag(const TreeItemRef& item);

    struct DropResult {
        enum Kind { Nothing, Beep, MovedActivity, Asked } kind = Nothing;
        // MovedActivity: the target and whether the dragged item now follows it.
        TreeItemRef target;
        bool after = false;
    };
    DropResult Drop(const TreeItemRef& dragged, const TreeItemRef& target);

    // The new start of a heat dropped on target (schedule mode); false when the move stops.
    bool NewActivityTime(const TreeItemRef& dragged, const TreeItemRef& target, bool after,
                         MiCDateTime& time) const;

    ActivityTreeSource& Source() { return m_Source; }

private:
    void AddFromSchedule(int lastFinishedId, bool showAll);
    void AddChildren(const Activity& parent, std::vector<TreeNode>& into, int lastFinishedId, bool showAll,
                     const MiCDateTime& serverTime);
    TreeNode ActivityNode(const Activity& activity, bool longLabel, const MiCDateTime& serverTime) const;
    void AddParticipantGroup(const Activity& activity, TreeNode& activityNode) const;
    DropResult DropActivity(const TreeItemRef& dragged, const TreeItemRef& target);
    DropResult DropParticipant(const TreeItemRef& dragged, const TreeItemRef& target);
    // Siblings of the node and the list holding it; null when not in the tree.
    const std::vector<TreeNode>* SiblingsOf(const TreeItemRef& ref) const;
    const TreeNode* ParentOf(const TreeItemRef& ref) const;
    void MoveNode(const TreeItemRef& dragged, const TreeItemRef& target, bool after);

    ActivityTreeSource& m_Source;
    std::vector<TreeNode> m_Nodes;
    std::set<int> m_Expanded;
    TreeItemRef m_Selected;
    TreeItemRef m_PendingSelection;
};
