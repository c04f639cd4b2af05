/*
 * Turns activities and participants into what a tree row shows: its text, its pair of picture
 * indexes and its place among its siblings. The functions read the records they are given and
 * change nothing. A picture pair holds the normal index first and the index for the selected row
 * second.
 */
#include "keldra/model/activity.h"
#include "keldra/util/cmistring.h"
#include "quorlap/main/activitytree.h"

#include <algorithm>
#include <climits>
#include <tuple>

namespace {
bool StatusIs(const Activity& activity, const char* status) {
    return activity.GetStatus().compare(QLatin1String(status), Qt::CaseInsensitive) == 0;
}
} // namespace

namespace TreeLabels {

int ActiveCount(const Activity& activity) {
    int count = 0;
    for (const auto& p : activity.GetParticipants())
        count += p->GetActive() ? 1 : 0;
    return count;
}

// Builds the text from left to right. With no date due, a long label for activity 12 named "Heat
// 1", top company "ABC", running with status "Running" and not a drop-in, becomes "12 --> --> ABC
// -  HEAT 1 <-- <--".
QString ActivityLabel(const Activity& activity, bool longLabel, const MiCDateTime& serverTime) {
    QString label;
    // A short label carries its date only on an activity without a parent; a long one may carry it
    // at any level.
    if (!activity.GetDate().IsOtherDateEqual(serverTime) && (longLabel || !activity.HasParent()))
        label += activity.GetDate().GetAsDateString() + QStringLiteral("  ");
    label += QString::number(activity.AutoId) + QLatin1Char(' ');
    const bool running = activity.IsRunning();
    // IsRunning can hold while the status is another word; such an activity gets single arrows
    // instead of double ones.
    const bool reallyRunning = StatusIs(activity, "Running");
    if (longLabel) {
        if (running)
            label += reallyRunning ? QStringLiteral("--> --> ") : QStringLiteral("--> ");
        const Activity* top = activity.GetParent(Activity::ParentTop);
        if (top && !top->GetCompany().isEmpty())
            label += top->GetCompany() + QStringLiteral("  -  ");
    }
    label += QString::fromStdString(activity.name);
    // The condition looks at all participants but the number counts the active ones, so a drop-in
    // with only inactive participants shows " (0)".
    if (longLabel && activity.GetIsDropin() && !activity.GetParticipants().empty())
        label += QStringLiteral(" (") + QString::number(ActiveCount(activity)) + QLatin1Char(')');
    if (running) {
        label += reallyRunning ? QStringLiteral(" <-- <--") : QStringLiteral(" <--");
        // Upper case is applied to the whole text built so far, company included.
        label = label.toUpper();
    }
    return label;
}

QString GroupLabel(const Activity& activity) {
    // An invalid activity shows 0, and its participants are not counted.
    return CMiString::GetLangString(154) + QLatin1Char(' ') +
           QString::number(activity.IsValid() ? ActiveCount(activity) : 0);
}

QString ParticipantLabel(const ParticiPant& participant) {
    QString label;
    if (participant.GetStartPosition() > 0)
        label += QString::number(participant.GetStartPosition()) + QLatin1Char(' ');
    if (participant.GetCar().number >= 1)
        label += CMiString::GetLangString(130) + QLatin1Char(' ') +
                 QString::number(participant.GetCar().number) + QLatin1Char(' ');
    const std::string name = participant.GetFullName();
    // A participant without a name still gets a readable row.
    label += name.empty() ? QStringLiteral("?????") : QString::fromStdString(name);
    const Activity* activity = participant.GetActivity();
    if (activity &&
        activity->GetWhoToCalculateResult().compare(QLatin1String("Point"), Qt::CaseInsensitive) == 0 &&
        participant.GetPoints() != 0)
        label += QLatin1Char(' ') + CMiString::GetLangString(191) + QLatin1Char(' ') +
                 QString::number(participant.GetPoints());
    return label;
}

std::pair<int, int> ActivityPictures(const Activity& activity) {
    // For an activity with children only "Finished" and "Locked" change the picture. A child class
    // with status "Running" still gets {12, 12}.
    if (activity.HasChild()) {
        if (StatusIs(activity, "Finished"))
            return {6, 7};
        if (StatusIs(activity, "Locked"))
            return {30, 31};
        return activity.HasParent() ? std::pair{12, 12} : std::pair{14, 14};
    }
    static const std::pair<const char*, std::pair<int, int>> heats[] = {
        {"Prepared", {2, 3}}, {"Running", {8, 9}},  {"Stopped", {4, 5}}, {"Finished", {6, 7}},
        {"Locked", {30, 31}}, {"Yellow", {32, 33}}, {"Red", {34, 35}},
    };
    for (const auto& [status, pictures] : heats)
        if (StatusIs(activity, status))
            return pictures;
    // A status outside the table looks the same as "Prepared".
    return {2, 3};
}

std::pair<int, int> GroupPictures(const Activity& activity) {
    if (!activity.HasChild())
        return {17, 17};
    return activity.HasParent() ? std::pair{13, 13} : std::pair{15, 15};
}

std::pair<int, int> ParticipantPictures(const ParticiPant& participant) {
    // The order of the tests sets the priority: inactive hides abandoned, and abandoned hides
    // disqualified.
    if (!participant.GetActive())
        return {0, 1};
    if (participant.GetAbandon())
        return {28, 29};
    if (participant.GetDisq())
        return {26, 27};
    return {18, 19};
}

std::vector<const ParticiPant*> OrderedParticipants(const Activity& activity) {
    std::vector<const ParticiPant*> ordered;
    ordered.reserve(activity.GetParticipants().size());
    for (const auto& p : activity.GetParticipants())
        ordered.push_back(p.get());
    const auto key = [](const ParticiPant* p) {
        // Position 0 means none and goes behind the placed ones: active participants at 2, 0 and 1
        // come out as 1, 2, 0.
        const int startPos = p->GetStartPosition() == 0 ? 999999999 : p->GetStartPosition();
        // Inactive participants follow all active ones, and their start position is ignored. The
        // AutoId at the end settles ties, since std::sort does not keep the order of equal
        // elements.
        return p->GetActive() ? std::tuple{0, startPos, p->GetPerson().AutoId, p->AutoId}
                              : std::tuple{1, 0, p->GetPerson().AutoId, p->AutoId};
    };
    std::sort(ordered.begin(), ordered.end(),
              [&](const ParticiPant* a, const ParticiPant* b) { return key(a) < key(b); });
    return ordered;
}

} // namespace TreeLabels
