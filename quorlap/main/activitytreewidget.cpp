/*
 * Shows the tree that ActivityTreeLogic describes and reports the user's actions through callbacks
 * set by the owner. Refresh builds all rows anew from the logic's nodes, and m_Items maps each
 * reference to its row, so selections are kept as ids and survive the rebuild. Selection changes
 * pass through OnCurrentChanged, which records them in the logic before telling the owner. While
 * m_Rebuilding is set, that path is silent. Drag and drop lets the logic decide and then moves at
 * most the one row concerned.
 */
#include "quorlap/main/activitytreewidget.h"

#include "keldra/db/errorreport.h"
#include "keldra/model/activity.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/prompter.h"
#include "quorlap/main/activitytreepictures.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragMoveEvent>
#include <QMimeData>
#include <exception>

namespace {
// Each row stores its reference and both picture indexes under these roles, so RefOf and
// PicturesOf need no record from the model.
constexpr int KindRole = Qt::UserRole;
constexpr int ActivityRole = Qt::UserRole + 1;
constexpr int ParticipantRole = Qt::UserRole + 2;
constexpr int ImageRole = Qt::UserRole + 3;
constexpr int SelectedImageRole = Qt::UserRole + 4;
const char* const DragFormat = "application/x-quorlap-tree-item";

// Drawn once per pair: a day's tree holds thousands of items.
const QIcon& TreeIcon(int image, int selectedImage) {
    // Returning a reference is possible because std::map does not move its elements when others
    // are added.
    static std::map<std::pair<int, int>, QIcon> icons;
    QIcon& icon = icons[{image, selectedImage}];
    if (icon.isNull()) {
        const QSize size(16, 16);
        icon.addPixmap(TreePicture(image, size));
        icon.addPixmap(TreePicture(selectedImage, size), QIcon::Selected);
    }
    return icon;
}

// Handlers of the window's events must not let an exception reach the event loop.
template <class Body> void Guarded(const char* where, Body&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        ReportError(std::current_exception(), MessageBox::MB_OK | MessageBox::MB_ICONERROR,
                    QStringLiteral("Error"));
    } catch (...) {
        // An exception not derived from std::exception brings no text, so the handler's name is
        // shown instead.
        KMessageBox(QString::fromLatin1(where), MessageBox::MB_OK | MessageBox::MB_ICONERROR,
                    QStringLiteral("Error"));
    }
}
} // namespace

CKalveroTree::CKalveroTree(ActivityTreeSource& source, QWidget* parent)
    : QTreeWidget(parent), m_Logic(source) {
    setObjectName(QStringLiteral("1039"));
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDropIndicatorShown(false);
    // Qt emits this for changes made in code as well as for the user's clicks, so code that
    // rearranges rows sets m_Rebuilding first.
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { OnCurrentChanged(current); });
    // Only activity rows have their expansion remembered; the state of a participant group is not
    // passed on.
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        const TreeItemRef ref = RefOf(item);
        if (ref.kind == TreeItemKind::Activity)
            m_Logic.SetExpanded(ref.activityId, true);
    });
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        const TreeItemRef ref = RefOf(item);
        if (ref.kind == TreeItemKind::Activity)
            m_Logic.SetExpanded(ref.activityId, false);
    });
}

CKalveroTree::~CKalveroTree() {
    // Clearing the rows can change the current item; the flag keeps that from calling back into
    // the owner during destruction.
    m_Rebuilding = true;
    ClearItems();
}

void CKalveroTree::ClearItems() {
    // The drop target and the map hold plain pointers to rows that clear() deletes, so they are
    // emptied first.
    m_DropTarget = nullptr;
    m_Items.clear();
    clear();
}

void CKalveroTree::Refresh() {
    KELDRA_TRACE(QStringLiteral("CKalveroTree::Refresh"));
    const bool selectAfterReload = m_SelectAfterReload && *m_SelectAfterReload;
    // What the main window's panels show now; a rebuild must not take it from under an edit.
    const TreeItemRef shown = m_Logic.Selected();
    // With the flag set, the old selection is deliberately not carried over, and the rebuild ends
    // in the last branch below.
    const TreeItemRef remembered = selectAfterReload ? TreeItemRef{} : m_Logic.SelectionToRestore();
    m_Logic.ForgetPendingSelection();
    // From here until the flag is cleared, changes of the current row are not reported, so the
    // owner does not see the intermediate states.
    m_Rebuilding = true;
    setCurrentItem(nullptr);
    ClearItems();
    m_Logic.Clear();
    Populate(m_Logic.Build(), nullptr);
    QTreeWidgetItem* again = remembered.IsNone() ? nullptr : ItemOf(remembered);
    // True when the row to restore is the one that was already selected; the owner then gets
    // reselected instead of selected.
    const bool keptInPlace = again && remembered == shown;
    if (keptInPlace) {
        setCurrentItem(again);
        scrollToItem(again);
        // OnCurrentChanged is silent at this point, so the logic has to be told directly.
        m_Logic.SetSelected(remembered);
    }
    // A selection whose activity is not loaded again yet waits for a later rebuild.
    if (!remembered.IsNone() && m_Logic.ActivityRef(remembered.activityId).IsNone())
        m_Logic.RememberPending(remembered);
    // Must come before the branches below, because SelectRef and OnCurrentChanged do their work
    // only with the flag off.
    m_Rebuilding = false;
    if (keptInPlace) {
        Guarded("CKalveroTree::Refresh", [&] {
            if (reselected)
                reselected(RecordOf(remembered));
        });
    } else if (again) {
        // The panels were emptied with the model: the item is shown anew.
        SelectRef(remembered);
    } else {
        // The item the user worked on is gone (or a new race takes the selection).
        if (!shown.IsNone() && leaving)
            Guarded("CKalveroTree::Refresh", [&] { leaving(); });
        // The owner hears of leaving first, while the logic does not yet have the empty selection.
        // The call is direct because the current row was already cleared under the flag and no
        // signal will follow.
        OnCurrentChanged(nullptr);
        // The lost selection is posted by id. Participant 5 of activity 12 goes out as
        // SelectParticipant with 5 and 12; a participant group is asked for by its activity.
        if (post) {
            if (remembered.kind == TreeItemKind::Participant)
                post(TreeMessage::SelectParticipant, remembered.participantId, remembered.activityId);
            else
                post(TreeMessage::SelectActivity, remembered.activityId, 0);
        }
    }
    setEnabled(true);
    if (toolStates)
        toolStates();
}

void CKalveroTree::ModelDropped() {
    // Has to come before m_Logic.Clear(), so the selection is noted for the next Refresh.
    m_Logic.RememberSelectionForReload();
    m_Rebuilding = true;
    setCurrentItem(nullptr);
    ClearItems();
    m_Logic.Clear();
    m_Dragged = {};
    m_Rebuilding = false;
}

void CKalveroTree::Empty() {
    ModelDropped();
    // Takes back what ModelDropped has just remembered, so an emptied tree does not restore its
    // selection later.
    m_Logic.ForgetPendingSelection();
    // ModelDropped stays silent towards the owner, so the empty selection is reported here.
    OnCurrentChanged(nullptr);
}

void CKalveroTree::Populate(const std::vector<TreeNode>& nodes, QTreeWidgetItem* parent) {
    for (const TreeNode& node : nodes) {
        QTreeWidgetItem* item = MakeItem(node);
        if (parent)
            parent->addChild(item);
        else
            addTopLevelItem(item);
        // The row is already attached at this point. setExpanded has an effect only on a row
        // inside a tree, so expansion comes after attaching and after the children.
        Populate(node.children, item);
        if (node.expanded)
            item->setExpanded(true);
    }
}

QTreeWidgetItem* CKalveroTree::MakeItem(const TreeNode& node) {
    auto* item = new QTreeWidgetItem(QStringList{node.label});
    item->setData(0, KindRole, int(node.ref.kind));
    item->setData(0, ActivityRole, node.ref.activityId);
    item->setData(0, ParticipantRole, node.ref.participantId);
    item->setData(0, ImageRole, node.image);
    item->setData(0, SelectedImageRole, node.selectedImage);
    item->setIcon(0, TreeIcon(node.image, node.selectedImage));
    // If two nodes had equal keys, the later row would take the entry and be the one ItemOf finds.
    m_Items[KeyOf(node.ref)] = item;
    return item;
}

TreeItemRef CKalveroTree::RefOf(const QTreeWidgetItem* item) {
    // A null row, such as an empty area under the mouse, gives an empty reference, so callers need
    // no test of their own.
    if (!item)
        return {};
    return {TreeItemKind(item->data(0, KindRole).toInt()), item->data(0, ActivityRole).toInt(),
            item->data(0, ParticipantRole).toInt()};
}

std::pair<int, int> CKalveroTree::PicturesOf(const QTreeWidgetItem* item) {
    return {item->data(0, ImageRole).toInt(), item->data(0, SelectedImageRole).toInt()};
}

QTreeWidgetItem* CKalveroTree::ItemOf(const TreeItemRef& ref) const {
    const auto it = m_Items.find(KeyOf(ref));
    return it == m_Items.end() ? nullptr : it->second;
}

bool CKalveroTree::SelectRef(const TreeItemRef& ref) {
    QTreeWidgetItem* item = ItemOf(ref);
    // When the row is not in the tree, the present selection is left alone and false is returned.
    if (!item)
        return false;
    setCurrentItem(item);
    scrollToItem(item);
    return true;
}

bool CKalveroTree::SelectActivity(int activityId) {
    return SelectRef({TreeItemKind::Activity, activityId, 0});
}

bool CKalveroTree::SelectParticipant(int activityId, int participantId) {
    return SelectRef(m_Logic.ParticipantOrActivityRef(activityId, participantId));
}

TableItem* CKalveroTree::RecordOf(const TreeItemRef& ref) {
    switch (ref.kind) {
    case TreeItemKind::Activity:
        return m_Logic.ActivityOf(ref);
    case TreeItemKind::ParticipantGroup:
        // The group has no record of its own in the tree, so one is made in this member. The
        // returned pointer refers to it, and the next call for any group overwrites its content.
        m_GroupRecord = ParticiPant_Array(ref.activityId);
        return m_Logic.ActivityOf(ref) ? &m_GroupRecord : nullptr;
    case TreeItemKind::Participant:
        return m_Logic.ParticipantOf(ref);
    case TreeItemKind::None:
        break;
    }
    return nullptr;
}

void CKalveroTree::OnCurrentChanged(QTreeWidgetItem* current) {
    if (m_Rebuilding)
        return;
    Guarded("CKalveroTree::OnSelchanged", [&] {
        const TreeItemRef ref = RefOf(current);
        // The logic is updated before the callbacks, because the main window reads its selected
        // activity and participant from there.
        m_Logic.SetSelected(ref);
        if (selected)
            selected(RecordOf(ref));
        if (toolStates)
            toolStates();
    });
}

bool CKalveroTree::StartDragOf(const TreeItemRef& item) {
    switch (m_Logic.BeginDrag(item)) {
    case ActivityTreeLogic::DragStart::Allowed:
        m_Dragged = item;
        return true;
    case ActivityTreeLogic::DragStart::NotInScheduleMode:
        KMessageBox(QStringLiteral("Endast \"Drag And Drop\" i schema läge"));
        break;
    case ActivityTreeLogic::DragStart::Refused:
        break;
    }
    // Any refused start also clears an earlier drag, so a later drop finds no stale reference.
    m_Dragged = {};
    return false;
}

void CKalveroTree::DropOn(const TreeItemRef& dragged, const TreeItemRef& target) {
    SetDropTarget(nullptr);
    const ActivityTreeLogic::DropResult result = m_Logic.Drop(dragged, target);
    m_Dragged = {};
    // Three outcomes: a beep for the user, a moved activity whose row must follow, and anything
    // else, which needs no change here.
    if (result.kind == ActivityTreeLogic::DropResult::Beep) {
        if (beep)
            beep();
        else
            QApplication::beep();
        return;
    }
    if (result.kind != ActivityTreeLogic::DropResult::MovedActivity)
        return;
    QTreeWidgetItem* moving = ItemOf(dragged);
    QTreeWidgetItem* onto = ItemOf(target);
    // A row is moved only among its siblings; rows with different parents stay where they are.
    if (!moving || !onto || moving->parent() != onto->parent())
        return;
    // Read before the row is taken out, because a detached row does not keep its expansion.
    const bool wasExpanded = moving->isExpanded();
    m_Rebuilding = true;
    QTreeWidgetItem* parent = moving->parent();
    if (parent)
        parent->removeChild(moving);
    else
        takeTopLevelItem(indexOfTopLevelItem(moving));
    // The index is taken after the removal. With rows A, B, C, dropping A after C finds C at 1 and
    // inserts at 2, giving B, C, A. Dropping C before A inserts at 0, giving C, A, B.
    const int at = (parent ? parent->indexOfChild(onto) : indexOfTopLevelItem(onto)) + (result.after ? 1 : 0);
    if (parent)
        parent->insertChild(at, moving);
    else
        insertTopLevelItem(at, moving);
    moving->setExpanded(wasExpanded);
    m_Rebuilding = false;
    // Clearing the current row first makes SelectRef a real change even if the moved row was
    // already current, so the owner is told.
    setCurrentItem(nullptr);
    SelectRef(dragged);
}

void CKalveroTree::SetDropTarget(QTreeWidgetItem* item) {
    // Mouse moves within one row arrive repeatedly and need no repainting.
    if (m_DropTarget == item)
        return;
    if (m_DropTarget)
        m_DropTarget->setBackground(0, QBrush());
    m_DropTarget = item;
    if (m_DropTarget)
        m_DropTarget->setBackground(0, palette().brush(QPalette::Highlight).color().lighter(150));
}

void CKalveroTree::startDrag(Qt::DropActions) {
    Guarded("CKalveroTree::OnBeginDrag", [&] {
        QTreeWidgetItem* item = currentItem();
        if (!item || !StartDragOf(RefOf(item)))
            return;
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        // The data is empty because the format alone marks the drag; what is being dragged is kept
        // in m_Dragged.
        mime->setData(QString::fromLatin1(DragFormat), QByteArray());
        drag->setMimeData(mime);
        drag->setPixmap(viewport()->grab(visualItemRect(item)));
        // exec returns only when the drag has ended, and dropEvent runs inside it. The two lines
        // after it also cover a drag that was cancelled.
        drag->exec(Qt::MoveAction);
        SetDropTarget(nullptr);
        m_Dragged = {};
    });
}

void CKalveroTree::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags started by this same widget are accepted.
    if (event->source() == this && event->mimeData()->hasFormat(QString::fromLatin1(DragFormat)))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CKalveroTree::dragMoveEvent(QDragMoveEvent* event) {
    if (event->source() != this) {
        event->ignore();
        return;
    }
    // Over an empty area itemAt returns null, which removes the highlight.
    SetDropTarget(itemAt(event->position().toPoint()));
    event->acceptProposedAction();
}

void CKalveroTree::dragLeaveEvent(QDragLeaveEvent* event) {
    SetDropTarget(nullptr);
    QTreeWidget::dragLeaveEvent(event);
}

void CKalveroTree::dropEvent(QDropEvent* event) {
    Guarded("CKalveroTree::OnButtonUp", [&] {
        // The copy is needed: DropOn takes its arguments by reference and clears m_Dragged before
        // it looks up the dragged row.
        const TreeItemRef dragged = m_Dragged;
        DropOn(dragged, RefOf(itemAt(event->position().toPoint())));
        // The tree moved what moved; the view must not move or delete items itself.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
    });
}

void CKalveroTree::contextMenuEvent(QContextMenuEvent* event) {
    Guarded("CKalveroDlg::OnContextMenu", [&] {
        if (contextMenu)
            contextMenu(event->globalPos());
    });
}
