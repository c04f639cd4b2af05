/*
 * Builds the context menu as plain data and then shows it. BuildTreeContextMenu picks the entries
 * from the selected activity or, when there is none, from the selected participant.
 * ShowTreeContextMenu turns them into a QMenu and passes the chosen command number to the caller's
 * function, so no command is carried out here.
 */
#include "quorlap/main/activitytreemenu.h"

#include "keldra/model/activity.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/debuglog.h"
#include "quorlap/service/generalkalverodialog.h"

#include <QMenu>
#include <cstdlib>

namespace {
// A textId of 0 takes the text stored under the command's own number. Entry(104, true, 560) shows
// text 560 but sends command 104.
ContextMenuEntry Entry(int command, bool enabled = true, int textId = 0) {
    return {command, CMiString::GetLangString(textId ? textId : command), enabled, false};
}
} // namespace

std::vector<ContextMenuEntry> BuildTreeContextMenu(CGeneralKalveroDialog& main, bool raceAdmin) {
    KELDRA_TRACE(QStringLiteral("CKalveroDlg::OnContextMenu"));
    std::vector<ContextMenuEntry> entries;
    if (!raceAdmin)
        return entries;
    if (Activity* activity = main.pGetSelectedActivity(0)) {
        // The first three entries stay visible and are greyed when not allowed, whereas the
        // conditional ones below are left out altogether.
        entries.push_back(Entry(348, activity->bPossiblyToSwitchcarOnThisActivity()));
        entries.push_back(Entry(405, activity->AllowAddParticipant()));
        entries.push_back(Entry(390, activity->AllowAddCarAtStart()));
        if (activity->AllowAddCompetition())
            entries.push_back(Entry(104, true, 560));
        if (activity->IsActivityPossiblyUpdateStartpos())
            for (int command : {648, 666, 807, 654})
                entries.push_back(Entry(command));
        entries.push_back(Entry(802));
        entries.push_back(Entry(803));
        std::vector<ParticiPant*> missing;
        activity->GetMissingParticiPant(missing);
        if (!missing.empty()) {
            entries.push_back({0, QString(), true, true});
            // Ten names at most, because the entry's number carries the index: the first is 668
            // and the tenth 677.
            for (size_t i = 0; i < missing.size() && i < 10; ++i) {
                ContextMenuEntry entry = Entry(668 + int(i));
                entry.text += QString::fromStdString(missing[i]->GetFullName());
                entries.push_back(entry);
            }
        }
        return entries;
    }
    auto* participant = dynamic_cast<ParticiPant*>(main.GetSelectedParticipantItem());
    if (participant) {
        const std::string& name = participant->GetPerson().name;
        // atoi gives 0 for a name that does not begin with a number, so "Team 7" can get the entry
        // while "12 Team" cannot.
        if (!name.empty() && std::atoi(name.c_str()) == 0 && !participant->IsInCompetition())
            entries.push_back(Entry(667));
    }
    return entries;
}

void ShowTreeContextMenu(const std::vector<ContextMenuEntry>& entries, const QPoint& globalPos,
                         const std::function<void(int command)>& post) {
    QMenu menu;
    for (const ContextMenuEntry& entry : entries) {
        if (entry.separator) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(entry.text);
        action->setEnabled(entry.enabled);
        action->setData(entry.command);
    }
    if (entries.empty())
        return;
    // exec waits until the menu closes and returns null when nothing was chosen; then nothing is
    // posted.
    if (QAction* chosen = menu.exec(globalPos); chosen && post)
        post(chosen->data().toInt());
}
