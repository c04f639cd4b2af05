/*
 * Carries out the race administrator's commands on the heat selected in the main window, which is
 * reached only through the host interface. A handler opens the database, takes the selected
 * activity, checks that its state allows the command and then writes. Where a question is put to
 * the user, the handler keeps the AutoId and looks the activity up again afterwards. A new start
 * of a finished heat, an end and a restart store several changes in one transaction; the in-memory
 * flags, the refresh stamps and the link reset follow only after it has succeeded. Started and
 * ended heats are also queued in m_Awaited for the main window.
 */
#include "quorlap/main/racecommands.h"

#include "keldra/db/currentracerecord.h"
#include "keldra/db/dbexception.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/racecontrolsql.h"
#include "keldra/db/transaction.h"
#include "keldra/model/activity.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/format.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/prompter.h"
#include "quorlap/main/racecommandhost.h"
#include "quorlap/service/catchall.h"

#include <algorithm>
#include <functional>

namespace {
// The flag constants are single bits of the activity's flags, joined with | and removed with & ~.
// Flags of 7 without both bits leave 2.
constexpr int FlagStartListPrinted = 1;
constexpr int FlagResult = 4;
// The ten command ids map one to one onto the remembered list of missing drivers: 668 is index 0
// and 677 is index 9. The same range is registered in the main window's command table, so both
// must change together.
constexpr int FirstMissingCommand = 668;
constexpr int LastMissingCommand = 677;

// Thrown inside a transaction when another program changed the heat's status meanwhile.
struct StatusChanged {};

// The comparison is exact, including upper and lower case, whereas GuardStatus ignores case.
bool OneOf(const QString& status, std::initializer_list<const char*> texts) {
    return std::any_of(texts.begin(), texts.end(), [&](const char* t) { return status == QLatin1String(t); });
}

// The commands here use these settings as switches: they only compare the value with 0.
constexpr auto Setting = GetIntValueFromGeneralSettingsOrZero;

void ShowDbError(const CDBException& e) {
    ShowDatabaseError(e, MessageBox::MB_OK | MessageBox::MB_ICONWARNING);
}

// Must be the first step inside a transaction. It compares the stored status with the one the
// decision was based on, and throwing before any write leaves nothing half done. The caller
// catches StatusChanged and reloads the model.
void GuardStatus(CKalveroDB* db, int id, const QString& expected) {
    if (RaceControlSql::LockStatus(db, id).compare(expected, Qt::CaseInsensitive) != 0)
        throw StatusChanged{};
}
} // namespace

// The host is held by reference here and in m_Results, so it has to outlive this object.
RaceCommands::RaceCommands(RaceCommandHost& host) : m_Host(host), m_Results(host) {}

// A missing and a closed database both come back as null, so callers need just one test.
CKalveroDB* RaceCommands::OpenDb() const {
    CKalveroDB* db = m_Host.Db();
    return db && db->IsOpen() ? db : nullptr;
}

// Shows a message when the link is down, so it has a visible effect. Conditions therefore test it
// last, and the user is not told about the link when the command would have been refused anyway.
bool RaceCommands::NeedLink() {
    if (m_Host.LinkConnected())
        return true;
    KMessageBox(CMiString::GetLangString(336), MessageBox::MB_OK);
    return false;
}

// Any answer other than Yes counts as a refusal.
bool RaceCommands::Confirm(int textId) {
    return KMessageBox(CMiString::GetLangString(textId),
                       MessageBox::MB_YESNO | MessageBox::MB_ICONQUESTION) == MessageBox::IDYES;
}

// An id is kept once, at its first place: starting heats 5 and 7 and then ending 5 leaves 5, 7 if
// nothing was taken out in between.
void RaceCommands::Await(int id) {
    if (std::find(m_Awaited.begin(), m_Awaited.end(), id) == m_Awaited.end())
        m_Awaited.push_back(id);
}

void RaceCommands::PollIfLinked() {
    if (m_Host.LinkConnected())
        m_Host.RefreshPoll();
}

// The caller passes the id of its own heat, which may still be in the running list and must not
// count. A missing list means that nothing runs, and null entries are skipped. The answer decides
// whether the link may be reset without disturbing another heat.
bool RaceCommands::OthersRunning(int activityId) {
    const std::vector<Activity*>* running = m_Host.RunningActivities();
    if (!running)
        return false;
    return std::any_of(running->begin(), running->end(),
                       [&](const Activity* a) { return a && a->AutoId != activityId; });
}

// Takes one of three paths. An interrupted heat simply continues, a heat not yet run gets its
// first running status, and a finished heat is wiped after a confirmation and started anew. Only
// the last two reach the race dialogs and the waiting list.
void RaceCommands::OnStartRace() {
    KELDRA_TRACE(QStringLiteral("CKalveroDlg::OnStartRace"));
    CKalveroDB* db = OpenDb();
    if (!db || !NeedLink())
        return;
    m_Host.ResetIdleCount();
    Activity* activity = m_Host.SelectedActivity();
    if (!activity) {
        m_Host.RefreshPoll();
        return;
    }
    // Resuming keeps what the heat has recorded so far, so no question is asked and no reset is
    // made. "Stopped" can also be the result of a first start with setting 34 on.
    if (OneOf(activity->GetStatus(), {"Stopped", "Red", "Yellow"})) {
        db->UpdateActivityStatus(activity, QStringLiteral("Running"), true, nullptr);
        m_Host.RefreshPoll();
        return;
    }
    const int id = activity->AutoId;
    // OnRestartRace reads the same setting the other way round: it passes whether the setting is
    // 0.
    const bool allowRestart = Setting(20, db) != 0;
    std::vector<Activity*>* running = m_Host.RunningActivities();
    activity = m_Host.FindActivity(id, false);
    if (!activity || !activity->IsActivityPossiblyStart(running, allowRestart))
        return;
    // With setting 34 on, the first start command only brings the heat to "Stopped". A second one
    // then takes the resume branch above and sets it to "Running".
    const QString target = Setting(34, db) != 0 ? QStringLiteral("Stopped") : QStringLiteral("Running");
    if (activity->GetStatus() == QLatin1String("Finished")) {
        if (!Confirm(800))
            return;
        // The question's own event loop may have reloaded the model.
        activity = m_Host.FindActivity(id, false);
        // The heat may be gone by now, and the old pointer must not be used in that case.
        if (!activity)
            return;
        // Reset, flag and status belong together: if one of them fails, the stored heat stays
        // finished with its old data.
        try {
            RunInTransaction(db, [&] {
                GuardStatus(db, id, QStringLiteral("Finished"));
                RaceControlSql::ResetForNewStart(db, id);
                // The third argument names the bits to clear and the second the bits to set, which
                // is why result generation passes them the other way round.
                db->SetActivityFlag(activity, 0, FlagResult, false);
                // Inside a transaction the third argument is false, and U_ACTIVITY is stamped by
                // hand once the transaction has succeeded. The calls outside a transaction pass
                // true and need no stamp here.
                db->UpdateActivityStatus(activity, target, false, nullptr);
            });
        } catch (const StatusChanged&) {
            // The throw has undone the transaction, so the model only has to catch up with what
            // the other program stored.
            m_Host.Reload();
            return;
        } catch (const CDBException& e) {
            ShowDbError(e);
            return;
        }
        // The in-memory flags change only after the commit, so a failed write leaves model and
        // database in agreement. Flags of 5 become 1.
        activity->SetFlags(activity->GetFlags() & ~FlagResult);
        db->TimeToRefreshItem(QStringLiteral("U_PARTICIPANT"), nullptr);
        db->TimeToRefreshItem(QStringLiteral("U_ACTIVITY"), nullptr);
    } else {
        db->UpdateActivityStatus(activity, target, true, nullptr);
    }
    Await(id);
    m_Host.ShowRaceDialogs(activity);
    m_Host.RefreshPoll();
}

// Writes only when the current status is in the accepted list, but polls in either case. The
// callers leave their own target out of the list, so giving the same command twice writes once.
void RaceCommands::SetStatus(const char* status, std::initializer_list<const char*> accepted) {
    CKalveroDB* db = OpenDb();
    if (!db)
        return;
    if (Activity* activity = m_Host.SelectedActivity(); activity && OneOf(activity->GetStatus(), accepted))
        db->UpdateActivityStatus(activity, QString::fromLatin1(status), true, nullptr);
    PollIfLinked();
}

// Also stops a heat that stands under a red or yellow flag. OnStartRace brings it back to
// "Running".
void RaceCommands::OnPauseRace() {
    KELDRA_TRACE(QStringLiteral("CKalveroDlg::OnPauseRace"));
    SetStatus("Stopped", {"Running", "Red", "Yellow"});
}

void RaceCommands::OnRedRace() {
    KELDRA_TRACE(QStringLiteral("CKalveroDlg::OnRedRace"));
    SetStatus("Red", {"Running", "Stopped", "Yellow"});
}

// Red and yellow accept each other, so the flag can change without going through "Running" first.
void RaceCommands::OnYellowRace() {
    KELDRA_TRACE(QStringLiteral("CKalveroDlg::OnYellowRace"));
    SetStatus("Yellow", {"Running", "Stopped", "Red"});
}

// Finishes a heat early: drivers who have not finished are stored as abandoned together with the
// new status, in one transaction. The link is required because it may be reset afterwards.
void RaceCommands::OnEndRace() {
    KELDRA_TRACE(QStringLiteral("CKalveroDlg::OnEndRace"));
    CKalveroDB* db = OpenDb();
    if (!db)
        return;
    Activity* activity = m_Host.SelectedActivity();
    if (!activity || !activity->IsPossiblyEndrace() || !NeedLink())
        return;
    m_Host.ResetIdleCount();
    const int id = activity->AutoId;
    if (!Confirm(378))
        return;
    // Evaluated after the question, since another heat may have been started while it was open.
    const bool reset = !OthersRunning(id);
    activity = m_Host.FindActivity(id, false);
    if (!activity)
        return;
    // The status the model shows at this moment. GuardStatus compares it with the stored one, so a
    // change made elsewhere stops the command instead of being overwritten.
    const QString seen = activity->GetStatus();
    bool wroteParticipant = false;
    try {
        RunInTransaction(db, [&] {
            GuardStatus(db, id, seen);
            std::vector<int> abandoned, notStarted;
            // Sorts the drivers into two lists. One who has finished goes into neither, one with
            // passings but no finish only into abandoned, and one without a passing who is not yet
            // marked as not started goes into both.
            for (const auto& p : activity->GetParticipants()) {
                if (p->GetIsFinished())
                    continue;
                abandoned.push_back(p->AutoId);
                if (!p->GetHavePassing() && !p->GetNotStarted())
                    notStarted.push_back(p->AutoId);
            }
            RaceControlSql::Abandon(db, abandoned, notStarted);
            // Everyone in notStarted is also in abandoned, so testing abandoned alone tells
            // whether a participant was affected.
            wroteParticipant = !abandoned.empty();
            db->UpdateActivityStatus(activity, QStringLiteral("Finished"), false, nullptr);
        });
    } catch (const StatusChanged&) {
        m_Host.Reload();
        return;
    } catch (const CDBException& e) {
        ShowDbError(e);
        return;
    }
    if (wroteParticipant)
        db->TimeToRefreshItem(QStringLiteral("U_PARTICIPANT"), nullptr);
    db->TimeToRefreshItem(QStringLiteral("U_ACTIVITY"), nullptr);
    // The link is tested again because it may have dropped since NeedLink, while the question was
    // open.
    if (reset && m_Host.LinkConnected())
        m_Host.SendReset();
    Await(id);
    PollIfLinked();
}

// Takes the heat back to "Prepared" and does not start it; that needs a separate start command.
// For this reason the heat is not added to the waiting list here.
void RaceCommands::OnRestartRace() {
    KELDRA_TRACE(QStringLiteral("CKalveroDlg::OnRestartRace"));
    CKalveroDB* db = OpenDb();
    if (!db)
        return;
    m_Host.ResetIdleCount();
    Activity* activity = m_Host.SelectedActivity();
    if (!activity || !activity->IsActivityPossiblyRestart(Setting(20, db) == 0) || !NeedLink())
        return;
    const int id = activity->AutoId;
    if (!Confirm(333)) {
        PollIfLinked();
        return;
    }
    const bool reset = !OthersRunning(id);
    activity = m_Host.FindActivity(id, false);
    if (!activity)
        return;
    const QString seen = activity->GetStatus();
    try {
        RunInTransaction(db, [&] {
            GuardStatus(db, id, seen);
            RaceControlSql::ResetForRestart(db, id);
            db->UpdateActivityStatus(activity, QStringLiteral("Prepared"), false, nullptr);
            // Clears two bits, where a new start of a finished heat clears only the result bit:
            // the start list counts as not printed again.
            db->SetActivityFlag(activity, 0, FlagResult | FlagStartListPrinted, false);
        });
    } catch (const StatusChanged&) {
        m_Host.Reload();
        return;
    } catch (const CDBException& e) {
        ShowDbError(e);
        return;
    }
    activity->SetFlags(activity->GetFlags() & ~(FlagResult | FlagStartListPrinted));
    db->TimeToRefreshItem(QStringLiteral("U_PARTICIPANT"), nullptr);
    db->TimeToRefreshItem(QStringLiteral("LAP"), nullptr);
    db->TimeToRefreshItem(QStringLiteral("U_ACTIVITY"), nullptr);
    // Sent only once the restart is stored, so a rollback keeps the last passings.
    if (reset && m_Host.LinkConnected())
        m_Host.SendReset();
    PollIfLinked();
}

void RaceCommands::OnLockRace() {
    KELDRA_TRACE(QStringLiteral("CKalveroDlg::OnLockRace"));
    CKalveroDB* db = OpenDb();
    if (!db)
        return;
    Activity* activity = m_Host.SelectedActivity();
    if (!activity || activity->GetStatus() != QLatin1String("Finished"))
        return;
    // Kept because Reload may replace the activity objects; the pointer is not used after that
    // call.
    const int id = activity->AutoId;
    std::vector<int> changed;
    // The ids collected in changed are what ShowAndPrintLocked gets when setting 52 is on.
    db->UpdateActivityStatus(activity, QStringLiteral("Locked"), true, &changed);
    m_Host.Reload();
    if (Setting(52, db) != 0)
        m_Host.ShowAndPrintLocked(changed);
    m_Host.RefreshTreeItem(id);
    m_Host.CreateStartPosAndPrint();
}

// Result generation skips locked activities, so unlocking is what makes this heat's result open to
// calculation again.
void RaceCommands::OnUnLockRace() {
    KELDRA_TRACE(QStringLiteral("CKalveroDlg::OnUnLockRace"));
    CKalveroDB* db = OpenDb();
    if (!db)
        return;
    if (Activity* activity = m_Host.SelectedActivity();
        activity && activity->GetStatus() == QLatin1String("Locked"))
        db->UpdateActivityStatus(activity, QStringLiteral("Finished"), true, nullptr);
}

void RaceCommands::OnDeleteRace() {
    KELDRA_TRACE(QStringLiteral("CKalveroDlg::OnDeleteRace"));
    CKalveroDB* db = OpenDb();
    if (!db)
        return;
    m_Host.ResetIdleCount();
    Activity* activity = m_Host.SelectedActivity();
    if (!activity || !activity->IsActivityPossiblyToDelete())
        return;
    const int id = activity->AutoId;
    if (!Confirm(332))
        return;
    activity = m_Host.FindActivity(id, false);
    if (!activity)
        return;
    m_Host.RemoveTreeItem(activity);
    activity->DeleteActivity(db);
    PollIfLinked();
}

void RaceCommands::OnToggleSchemaGroup() {
    KELDRA_TRACE(QStringLiteral("CKalveroDlg::OnToggleSchemaGroup"));
    CKalveroDB* db = OpenDb();
    if (!db)
        return;
    // Any value other than 0 turns into 0, and 0 turns into 1.
    SetValueGeneralSettings(23, Setting(23, db) != 0 ? 0 : 1, db);
    // The remembered tree refresh and the tree mark are dropped before the poll, so that it does
    // not rely on either of them.
    CCurrentRaceRecord::DeleteNameTypeRefresh(QStringLiteral("TREE"), QStringLiteral("U_ACTIVITY"));
    m_Host.ForgetTreeMark();
    m_Host.RefreshPoll();
}

// Shared frame for the start-order commands. The callback reports through its last argument
// whether it changed something; without a change no stamp is set, and other readers have nothing
// to reload.
void RaceCommands::WriteStartOrder(const std::function<void(Activity*, CKalveroDB*, bool&)>& write) {
    CKalveroDB* db = OpenDb();
    Activity* activity = db ? m_Host.SelectedActivity() : nullptr;
    if (!activity)
        return;
    bool changed = false;
    write(activity, db, changed);
    if (changed)
        db->TimeToRefreshItem(QStringLiteral("U_PARTICIPANT"), nullptr);
}

void RaceCommands::OnStartPosByStartOrder(bool debutantsLast) {
    WriteStartOrder([debutantsLast](Activity* a, CKalveroDB* db, bool& changed) {
        a->UpdateStartPos(db, changed, debutantsLast);
    });
}

void RaceCommands::OnStartPosByNumber() {
    WriteStartOrder([](Activity* a, CKalveroDB* db, bool& changed) { a->UpdateStartPosNr(db, changed); });
}

void RaceCommands::OnReverseStartOrder() {
    KELDRA_TRACE(QStringLiteral("CKalveroDlg::OnReverseStartOrder"));
    CKalveroDB* db = OpenDb();
    Activity* activity = db ? m_Host.SelectedActivity() : nullptr;
    if (!activity || !activity->IsActivityPossiblyUpdateStartpos())
        return;
    const int id = activity->AutoId;
    QString typed = QStringLiteral("2");
    if (!m_Host.AskNumber(CMiString::GetLangString(656), QString::fromStdString(activity->name), typed))
        return;
    activity = m_Host.FindActivity(id, false);
    if (!activity)
        return;
    // Counted after the dialog on the freshly found activity, so the limit fits the participants
    // as they are now.
    const unsigned count = activity->GetNumberOfParticipantInRace();
    bool ok = false;
    const int n = typed.trimmed().toInt(&ok);
    // With 8 participants, "2" to "8" pass, while "1", "9" and "abc" are refused with a message
    // naming 8. Testing n < 2 first keeps negative numbers away from the unsigned conversion.
    if (!ok || n < 2 || unsigned(n) > count) {
        KMessageBox(CheckedFormat(CMiString::GetLangString(655), {QString::number(count)}),
                    MessageBox::MB_OK | MessageBox::MB_ICONERROR);
        return;
    }
    WriteStartOrder(
        [n](Activity* a, CKalveroDB* db, bool& changed) { a->ReverseStartorder(db, changed, n); });
}

void RaceCommands::OnAddToCompetition() {
    CKalveroDB* db = OpenDb();
    TableItem* item = db ? m_Host.SelectedParticipantItem() : nullptr;
    // The selected row may be something other than a participant; the cast then gives null, as it
    // does for no selection.
    auto* participant = dynamic_cast<ParticiPant*>(item);
    if (!participant || participant->IsInCompetition() || !participant->GetActivity())
        return;
    participant->GetActivity()->InsertDBParticipantCompetition(db, participant->GetPerson().AutoId, 0, true,
                                                               0, 0);
}

// Copies ids, transponders and numbers instead of keeping pointers, so the list stays usable when
// the model is reloaded while the menu is open.
void RaceCommands::KeepMissingList(Activity* heat) {
    // The heat and the emptied list are stored before the early return, so a heat with nobody
    // missing does not inherit the entries of the previous one.
    m_MissingHeat = heat ? heat->AutoId : 0;
    m_Missing.clear();
    std::vector<ParticiPant*> missing;
    if (!heat || !heat->GetMissingParticiPant(missing))
        return;
    for (const ParticiPant* p : missing)
        m_Missing.push_back({p->GetPerson().AutoId, p->GetCar().transponder, p->GetCar().number});
}

void RaceCommands::OnAddMissingParticipant(int commandId) {
    CKalveroDB* db = OpenDb();
    Activity* heat = db ? m_Host.SelectedActivity() : nullptr;
    if (!heat || commandId < FirstMissingCommand || commandId > LastMissingCommand)
        return;
    // The remembered list belongs to another heat, so it is built afresh for the selected one
    // before the index is applied.
    if (heat->AutoId != m_MissingHeat)
        KeepMissingList(heat);
    // The range check above rules out a negative difference. Command 670 gives index 2, the third
    // driver.
    const size_t index = size_t(commandId - FirstMissingCommand);
    if (index >= m_Missing.size())
        return;
    const Missing chosen = m_Missing[index];
    // Taken only while the heat still lacks that driver.
    std::vector<ParticiPant*> now;
    heat->GetMissingParticiPant(now);
    if (std::none_of(now.begin(), now.end(),
                     [&](const ParticiPant* p) { return p->GetPerson().AutoId == chosen.personId; }))
        return;
    heat->InsertDBParticipantCompetition(db, chosen.personId, 0, true, chosen.transponder, chosen.number);
}

// Calculates the selected heat and then climbs through its parents until one is not loaded or may
// not get a result. OnGenerateResult also does the children of each parent, so siblings of the
// heat are included.
void RaceCommands::OnCalcToolResult() {
    KELDRA_TRACE(QStringLiteral("CKalveroDlg::OnCalcToolResult"));
    CKalveroDB* db = OpenDb();
    Activity* selected = db ? m_Host.SelectedActivity() : nullptr;
    if (selected) {
        bool written = false;
        try {
            for (Activity* a = m_Host.FindActivity(selected->AutoId, true);
                 a && a->IsValid() && a->IsActivityPossiblyToGenerateResult(); a = a->GetParentActivity())
                if (!m_Results.OnGenerateResult(a, &written))
                    break;
        } catch (const std::exception& e) {
            ReportError(std::current_exception(), MessageBox::MB_OK | MessageBox::MB_ICONWARNING);
        }
        // Stands outside the try block: activities stored before a later one failed are still
        // stamped and reloaded.
        if (written) {
            db->TimeToRefreshItem(QStringLiteral("U_ACTIVITY"), nullptr);
            m_Host.Reload();
        }
    }
    // Reached without a selection too. The command table registers this handler without the
    // wrapper that updates the toolbar, so the update is made here.
    m_Host.ToolStatesChanged();
}

void RaceCommands::OnGridSave() {
    m_Host.GridUpdate();
}

void RaceCommands::OnGridDelete() {
    m_Host.GridDelete();
}

void RaceCommands::OnGridNew() {
    m_Host.GridInsert();
}
