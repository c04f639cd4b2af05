#pragma once

#include "keldra/model/participantarray.h"
#include "quorlap/main/activitytree.h"

#include <QTreeWidget>
#include <functional>
#include <map>
#include <tuple>

class TableItem;

// The private messages the tree posts to the main window and the ones it answers.
namespace TreeMessage {
constexpr int WM_USER = 1024;
constexpr int SelectActivity = WM_USER;         // activity id or 0, 0
constexpr int SelectParticipant = WM_USER + 1;  // participant id, activity id
constexpr int SelectActivityItem = WM_USER + 5; // activity id, 0
} // namespace TreeMessage

// The activity tree on the left of the main window: shows what ActivityTreeLogic builds
// and turns the user's clicks, drags and drops into the logic's calls.
class CKalveroTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit CKalveroTree(ActivityTreeSource& source, QWidget* parent = nullptr);
    ~CKalveroTree() override;

    ActivityTreeLogic& Logic() { return m_Logic; }

    // What the main window provides. post: a private message to the main window (queued);
    // selected: the newly selected record (null for none); toolStates: the buttons' and
    // menus' states; beep: a refused drop; contextMenu: the main window's menu at a point.
    std::function<void(int message, int wParam, int lParam)> post;
    std::function<void(TableItem* item)> selected;
    // reselected: a rebuild kept the selected item; the main window refreshes what it shows of
    // it without dropping unsaved edits.
    std::function<void(TableItem* item)> reselected;
    // leaving: a rebuild lost the selected item; called before its panels are emptied.
    std::function<void()> leaving;
    std::function<void()> toolStates;
    std::function<void()> beep;
    std::function<void(const QPoint& globalPos)> contextMenu;
    // The main window's select-after-reload flag, read by Refresh.
    void SetSelectAfterReloadFlag(const bool* flag) { m_SelectAfterReload = flag; }

    // Rebuilds from the model. The selected item, found by kind and ids, stays selected; one
    // that is gone is replaced through the posted selection messages.
    void Refresh();
    // The model is being dropped: the items go now; the selection is restored by the next
    // rebuild.
    void ModelDropped();
    // Log-off: no items and nothing to restore.
    void Empty();

    bool SelectRef(const TreeItemRef& ref);
    bool SelectActivity(int activityId);
    // The participant's item, or the activity's when it has no such participant.
    bool SelectParticipant(int activityId, int participantId);
    TreeItemRef SelectedRef() const { return m_Logic.Selected(); }
    QTreeWidgetItem* ItemOf(const TreeItemRef& ref) const;
    static TreeItemRef RefOf(const QTreeWidgetItem* item);
    // Picture indexes of an item (normal, selected).
    static std::pair<int, int> PicturesOf(const QTreeWidgetItem* item);

    // Drag and drop as the mouse does it: true when the item may be dragged.
    bool StartDragOf(const TreeItemRef& item);
    void DropOn(const TreeItemRef& dragged, const TreeItemRef& target);
    // The item highlighted as the drop target while dragging.
    QTreeWidgetItem* DropTarget() const { return m_DropTarget; }

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    using Key = std::tuple<int, int, int>;
    static Key KeyOf(const TreeItemRef& ref) { return {int(ref.kind), ref.activityId, ref.participantId}; }
    void Populate(const std::vector<TreeNode>& nodes, QTreeWidgetItem* parent);
    QTreeWidgetItem* MakeItem(const TreeNode& node);
    void OnCurrentChanged(QTreeWidgetItem* current);
    TableItem* RecordOf(const TreeItemRef& ref);
    void SetDropTarget(QTreeWidgetItem* item);
    void ClearItems();

    ActivityTreeLogic m_Logic;
    const bool* m_SelectAfterReload = nullptr;
    std::map<Key, QTreeWidgetItem*> m_Items;
    ParticiPant_Array m_GroupRecord;
    TreeItemRef m_Dragged;
    QTreeWidgetItem* m_DropTarget = nullptr;
    bool m_Rebuilding = false;
};
