/*
 * Decides whether an item may be dragged and carries out the drop. Drop checks both references
 * against the current nodes, then hands heats to DropActivity and drivers to DropParticipant. A
 * moved heat gets a start time computed from its new neighbours, which is written to the database
 * first, then to the model, and last shown by moving the node. A driver drop asks the user and
 * then exchanges the two seats through the database, leaving the tree nodes as they are.
 */
#include "keldra/db/dbexception.h"
#include "keldra/db/errorreport.h"
#include "keldra/db/treemoves.h"
#include "keldra/model/activity.h"
#include "keldra/model/transponder.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/format.h"
#include "keldra/util/prompter.h"
#include "quorlap/main/activitytree.h"

#include <algorithm>

namespace {
bool SameDay(const MiCDateTime& a, const MiCDateTime& b) {
    return a.GetAsDateString() == b.GetAsDateString();
}

// The midpoint in seconds: 10:00 and 10:20 give 10:10, and two equal times give that same time.
MiCDateTime Halfway(const MiCDateTime& a, const MiCDateTime& b) {
    return MiCDateTime((a.GetSeconds() + b.GetSeconds()) / 2);
}

// The sign is +1 or -1 and the step is 300 seconds.
MiCDateTime FiveMinutesFrom(const MiCDateTime& time, int sign) {
    MiCDateTime moved(time.GetSeconds() + sign * 300);
    moved.Set(-1, -1, -1, -1, -1, 0, 0, 0);
    return moved;
}

// A short number of 0 means there is none, and the full number is shown instead.
QString TransponderText(uint32_t transponder, bool shortWhenKnown) {
    if (shortWhenKnown)
        if (const int shortNumber = Transponder::GetShortNumber(transponder))
            return QString::number(shortNumber);
    return QString::number(transponder);
}

// Looks at every depth below the list; an empty list gives false and ends the recursion.
bool Contains(const std::vector<TreeNode>& nodes, const TreeItemRef& ref) {
    return std::any_of(nodes.begin(), nodes.end(),
                       [&](const TreeNode& n) { return n.ref == ref || Contains(n.children, ref); });
}

// Copies the ids and values out of the model, with activity id 0 for a participant that belongs to
// none.
ParticipantSeat SeatOf(const ParticiPant& p) {
    return {p.AutoId,      p.GetCar().number,    p.GetStartPosition(),
            p.GetActive(), p.GetPerson().AutoId, p.GetActivity() ? p.GetActivity()->AutoId : 0};
}
} // namespace

// Participants can be dragged in either mode, activities only in schedule mode and while prepared,
// groups not at all. The separate NotInScheduleMode answer lets the caller tell a wrong mode from
// an item that cannot move.
ActivityTreeLogic::DragStart ActivityTreeLogic::BeginDrag(const TreeItemRef& item) {
    if (!FindNode(item))
        return DragStart::Refused;
    if (item.kind == TreeItemKind::Participant) {
        const ParticiPant* p = ParticipantOf(item);
        return p && static_cast<int>(*p) ? DragStart::Allowed : DragStart::Refused;
    }
    if (item.kind != TreeItemKind::Activity)
        return DragStart::Refused;
    if (!ScheduleMode())
        return DragStart::NotInScheduleMode;
    const Activity* activity = ActivityOf(item);
    return activity && activity->GetStatus().compare(QLatin1String("Prepared"), Qt::CaseInsensitive) == 0
               ? DragStart::Allowed
               : DragStart::Refused;
}

ActivityTreeLogic::DropResult ActivityTreeLogic::Drop(const TreeItemRef& dragged, const TreeItemRef& target) {
    const TreeNode* draggedNode = FindNode(dragged);
    // Both references must still be in the tree, because a rebuild during the drag may have
    // removed them.
    if (!draggedNode || target.IsNone() || !FindNode(target) || target == dragged)
        return {DropResult::Beep, {}, false};
    const TreeNode* parent = ParentOf(dragged);
    // An item already lies under its parent, and it cannot be moved into its own subtree.
    if ((parent && parent->ref == target) || Contains(draggedNode->children, target))
        return {DropResult::Beep, {}, false};
    // Both items were found above, so two null parents mean two top-level items here. Heats under
    // different parents fall through to the empty result, which does nothing and does not beep.
    if (dragged.kind == TreeItemKind::Activity && target.kind == TreeItemKind::Activity &&
        ParentOf(target) == parent)
        return DropActivity(dragged, target);
    if (dragged.kind == TreeItemKind::Participant && target.kind == TreeItemKind::Participant)
        return DropParticipant(dragged, target);
    return {};
}

// The target must not be the dragged item itself: that one is left out of the order, and the steps
// to its neighbours rely on the target being found there.
bool ActivityTreeLogic::NewActivityTime(const TreeItemRef& dragged, const TreeItemRef& target, bool after,
                                        MiCDateTime& time) const {
    const std::vector<TreeNode>* siblings = SiblingsOf(target);
    Activity* targetActivity = m_Source.FindActivity(target.activityId);
    if (!siblings || !targetActivity)
        return false;
    // The dragged heat leaves its place, so it is no neighbour of the target.
    std::vector<const TreeNode*> order;
    for (const TreeNode& node : *siblings)
        if (!(node.ref == dragged))
            order.push_back(&node);
    const auto at =
        std::find_if(order.begin(), order.end(), [&](const TreeNode* n) { return n->ref == target; });
    const MiCDateTime& targetTime = targetActivity->GetDate();
    if (after) {
        // Behind the last heat there is no neighbour to average with, so a target at 10:00 gives
        // 10:05.
        if (at + 1 == order.end()) {
            time = FiveMinutesFrom(targetTime, +1);
            return true;
        }
        const Activity* next = (*(at + 1))->ref.kind == TreeItemKind::Activity
                                   ? m_Source.FindActivity((*(at + 1))->ref.activityId)
                                   : nullptr;
        // A following item that is no loaded activity stops the move. On the other side, a missing
        // previous heat only leads to the five-minute rule.
        if (!next)
            return false;
        time = Halfway(targetTime, next->GetDate());
        return true;
    }
    const Activity* previous = at != order.begin() && (*(at - 1))->ref.kind == TreeItemKind::Activity
                                   ? m_Source.FindActivity((*(at - 1))->ref.activityId)
                                   : nullptr;
    const MiCDateTime today = ServerTime();
    // The server's date decides whether the previous heat counts as a neighbour. If it does, 09:40
    // and a target at 10:00 give 09:50; if not, or if there is none, the result is 09:55.
    if (previous && !previous->GetDate().IsOtherDateLess(today)) {
        time = Halfway(previous->GetDate(), targetTime);
        return true;
    }
    time = FiveMinutesFrom(targetTime, -1);
    return true;
}

ActivityTreeLogic::DropResult ActivityTreeLogic::DropActivity(const TreeItemRef& dragged,
                                                              const TreeItemRef& target) {
    Activity* moving = ActivityOf(dragged);
    Activity* onto = ActivityOf(target);
    if (!moving || !onto)
        return {};
    // A drop changes the order within one day and is not a way to move a heat to another date.
    if (!SameDay(moving->GetDate(), onto->GetDate()))
        return {DropResult::Beep, {}, false};
    // The direction follows the old times, so this must be settled before the date is changed. A
    // heat from 09:00 dropped on one at 10:00 goes behind it; a later one, or one with the same
    // time, goes in front.
    const bool after = moving->GetDate() < onto->GetDate();
    MiCDateTime time;
    if (!NewActivityTime(dragged, target, after, time))
        return {};
    try {
        // The database comes first: if the write fails, the function returns with model and tree
        // unchanged, so they still match what is stored.
        MoveActivityDate(m_Source.Database(), moving->AutoId, time);
    } catch (const CDBException& e) {
        ReportError(std::current_exception(), MessageBox::MB_OK | MessageBox::MB_ICONERROR);
        return {};
    }
    moving->SetDateValue(time);
    MoveNode(dragged, target, after);
    return {DropResult::MovedActivity, target, after};
}

// Expects both items in the same sibling list, which Drop ensures by comparing their parents.
void ActivityTreeLogic::MoveNode(const TreeItemRef& dragged, const TreeItemRef& target, bool after) {
    auto* siblings = const_cast<std::vector<TreeNode>*>(SiblingsOf(dragged));
    if (!siblings)
        return;
    auto from =
        std::find_if(siblings->begin(), siblings->end(), [&](const TreeNode& n) { return n.ref == dragged; });
    TreeNode moved = std::move(*from);
    siblings->erase(from);
    // The target is looked up only after the erase, which shifts the elements and invalidates
    // earlier iterators. Moving A behind C in A, B, C first leaves B, C and then gives B, C, A. A
    // target that is not in the list puts the node at the end.
    auto to =
        std::find_if(siblings->begin(), siblings->end(), [&](const TreeNode& n) { return n.ref == target; });
    siblings->insert(after && to != siblings->end() ? to + 1 : to, std::move(moved));
}

ActivityTreeLogic::DropResult ActivityTreeLogic::DropParticipant(const TreeItemRef& dragged,
                                                                 const TreeItemRef& target) {
    const ParticiPant* a = ParticipantOf(dragged);
    const ParticiPant* b = ParticipantOf(target);
    if (!a || !b || !a->GetActivity() || !b->GetActivity())
        return {};
    const int personA = a->GetPerson().AutoId;
    const int personB = b->GetPerson().AutoId;
    // A place without a driver has person id 0. Two empty places or the same person twice leave
    // nothing to exchange, and activities with children are left alone.
    if ((personA == 0 && personB == 0) || personA == personB || a->GetActivity()->HasChild() ||
        b->GetActivity()->HasChild())
        return {};
    // Laps belong to the row, so a driver with laps would take them into the other heat.
    if (a->GetActivity() != b->GetActivity() && (a->GetLapSize() > 0 || b->GetLapSize() > 0))
        return {DropResult::Beep, {}, false};
    const bool swap = personA != 0 && personB != 0;
    // For a move, x is the place with the driver and y the empty one, whichever was dragged. With
    // person 0 dragged onto person 12, x becomes the target, so the question reads the same in
    // both directions. For a swap x is the dragged driver.
    const ParticiPant& x = swap || personA != 0 ? *a : *b;
    const ParticiPant& y = &x == a ? *b : *a;
    // A swap names both drivers. A move names the driver and the transponder of the empty place,
    // and shows the driver's short transponder number if there is one.
    const QString question =
        swap ? CheckedFormat(
                   CMiString::GetLangString(622),
                   {QString::number(x.GetCar().number), TransponderText(x.GetCar().transponder, false),
                    QString::fromStdString(x.GetFullName()), QString::number(y.GetCar().number),
                    TransponderText(y.GetCar().transponder, false), QString::fromStdString(y.GetFullName())})
             : CheckedFormat(CMiString::GetLangString(620), {QString::number(x.GetCar().number),
                                                             TransponderText(x.GetCar().transponder, true),
                                                             QString::fromStdString(x.GetFullName()),
                                                             TransponderText(y.GetCar().transponder, false)});
    if (KMessageBox(question, MessageBox::MB_YESNO | MessageBox::MB_ICONQUESTION) != MessageBox::IDYES)
        return {};
    ParticipantSeat seatX = SeatOf(x);
    ParticipantSeat seatY = SeatOf(y);
    try {
        ExchangeParticipantSeats(m_Source.Database(), seatX, seatY);
    } catch (const CDBException& e) {
        ReportError(std::current_exception(), MessageBox::MB_OK | MessageBox::MB_ICONERROR);
    }
    // Asked is returned once the user has agreed, also after a reported database error. Neither
    // the model nor the nodes were changed here, so the tree shows the new seats only after a
    // reload and rebuild.
    return {DropResult::Asked, {}, false};
}
