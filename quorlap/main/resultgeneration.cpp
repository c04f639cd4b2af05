/*
 * Calculates places and points of activities and stores the differences. OnGenerateResult works
 * from the children upwards: it sorts the participants through Order, numbers them, collects the
 * changed rows and writes them with the result flag in one transaction, then brings the model into
 * line. GenerateResultForAllActivities runs this over the loaded activities that lack a result.
 * The written flag is passed along so that callers can stamp and reload once at the end.
 */
#include "quorlap/main/resultgeneration.h"

#include "keldra/db/dbexception.h"
#include "keldra/db/errorreport.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/transaction.h"
#include "keldra/model/activity.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/prompter.h"
#include "keldra/util/textexception.h"
#include "quorlap/main/racecommandhost.h"

#include <QStringList>
#include <vector>

namespace {
constexpr int FlagResult = 4;

// A position of 0 stands for no place. The two switches tell which of the values is to be stored;
// the other one keeps its column as it is.
struct ParticipantWrite {
    ParticiPant* participant;
    int position;
    int points;
    bool setPosition = false;
    bool setPoints = false;
};

// The places and points that changed, in one statement: a heat's end writes every driver's.
QString WriteSql(const std::vector<ParticipantWrite>& writes) {
    // Needs at least one entry, because a VALUES list without rows is not valid SQL.
    QStringList rows;
    // Participant 17 with new place 3 and unchanged 10 points becomes
    // (17,true,3::integer,false,10::integer). A place of 0 is written as NULL, and the cast gives
    // that column its type even when it holds nothing but NULLs.
    for (const ParticipantWrite& w : writes)
        rows << QStringLiteral("(%1,%2,%3::integer,%4,%5::integer)")
                    .arg(w.participant->AutoId)
                    .arg(w.setPosition ? "true" : "false")
                    .arg(w.position > 0 ? QString::number(w.position) : QStringLiteral("NULL"))
                    .arg(w.setPoints ? "true" : "false")
                    .arg(w.points);
    return "UPDATE DBA.PARTICIPANT SET EDITED=clock_timestamp()::timestamp,RESULTPOS=CASE WHEN W.SETPOS THEN "
           "W.POS ELSE PARTICIPANT.RESULTPOS END,POINT=CASE WHEN W.SETPOINT THEN W.POINT ELSE "
           "PARTICIPANT.POINT END FROM (VALUES " +
           rows.join(QLatin1Char(',')) + ") W(ID,SETPOS,POS,SETPOINT,POINT) WHERE PARTICIPANT.AUTOID=W.ID";
}

} // namespace

bool ResultGeneration::Order(Activity* activity, bool& written) {
    const QString& mode = activity->GetWhoToCalculateResult();
    if (mode == QLatin1String("BestLap"))
        activity->ParticiPantOrderQualify();
    else if (mode == QLatin1String("NumberOfLaps"))
        activity->ParticiPantOrderLapResult();
    else if (mode == QLatin1String("Position"))
        activity->ParticiPantOrderPosition();
    else if (activity->IsCalculateResultPoint()) {
        // The points are recalculated by the activity itself, so the old values are noted first to
        // find out whether something changed.
        std::vector<int> points;
        for (const auto& p : activity->GetParticipants())
            points.push_back(p->GetPoints());
        activity->UpdateDBParticipantPoint(m_Host.Db());
        // Compared before the sorting below, since the index pairs old and new points by list
        // order.
        size_t i = 0;
        for (const auto& p : activity->GetParticipants())
            written = written || p->GetPoints() != points[i++];
        activity->ParticiPantOrderPoint();
    } else if (mode == QLatin1String("DiffTime"))
        activity->ParticiPantOrderDiffTime();
    else if (mode == QLatin1String("BestLapHerring"))
        activity->ParticiPantOrderQualifyHerring();
    else
        return false;
    return true;
}

// A locked activity returns true before its children are looked at, so the whole branch below it
// stays untouched and the caller carries on. written may be null.
bool ResultGeneration::OnGenerateResult(Activity* activity, bool* written) {
    KELDRA_TRACE(QStringLiteral("CKalveroDlg::OnGenerateResult"));
    CKalveroDB* db = m_Host.Db();
    if (!db || !db->IsOpen() || !activity)
        return false;
    if (activity->GetStatus() == QLatin1String("Locked"))
        return true;
    // Walks over a copy of the list, because the calls below can refresh activities.
    for (Activity* child : std::vector<Activity*>(activity->GetChildren()))
        if (!OnGenerateResult(child, written))
            return false;
    if (!activity->IsValid()) {
        m_Host.RefreshActivity(activity, true);
        if (!activity->IsValid())
            throw TextException(QStringLiteral("Not valid activity when creating startpos"));
    }
    try {
        bool any = false;
        if (!Order(activity, any))
            throw TextException(QStringLiteral("Wrong WhoToCalculateResult"));
        const bool leaf = !activity->HasChild();
        std::vector<ParticipantWrite> writes;
        int i = 1;
        for (const auto& p : activity->GetParticipants()) {
            // The counter also advances for inactive drivers. With A active, B inactive and C
            // active, A gets place 1, B none and C place 3.
            ParticipantWrite w{p.get(), p->GetActive() ? i : 0, p->GetPoints()};
            // Zero and negative stored places both mean no place, so going from one to the other
            // is not a change worth writing.
            w.setPosition =
                w.position != p->GetResultPosition() && !(w.position <= 0 && p->GetResultPosition() <= 0);
            // Only activities without children get points by place here; the points of a parent
            // are left as Order found or made them.
            if (leaf) {
                const int points = p->GetPoint(i);
                if (points != p->GetPoints()) {
                    w.points = points;
                    w.setPoints = true;
                }
            }
            if (w.setPosition || w.setPoints)
                writes.push_back(w);
            ++i;
        }
        // The flag is written only when it is not yet set, so repeating an unchanged calculation
        // writes nothing.
        const bool flag = (activity->GetFlags() & FlagResult) == 0;
        RunInTransaction(db, [&] {
            if (!writes.empty())
                db->ExecuteSQL(WriteSql(writes));
            if (flag)
                db->SetActivityFlag(activity, FlagResult, 0, false);
        });
        // The model follows only what was stored.
        for (const ParticipantWrite& w : writes) {
            w.participant->SetResultPosition(w.position);
            // w.points started out as the old points, so this changes nothing for a driver whose
            // place alone was new.
            w.participant->SetPoints(w.points);
        }
        activity->SetFlags(activity->GetFlags() | FlagResult);
        if (!writes.empty())
            db->TimeToRefreshItem(QStringLiteral("U_PARTICIPANT"), nullptr);
        // any covers the points that Order had stored before this transaction.
        if (written && (any || flag || !writes.empty()))
            *written = true;
    } catch (const CDBException& e) {
        // Database errors end here as a message and false, whereas a TextException goes on to the
        // caller.
        ReportError(std::current_exception(), MessageBox::MB_OK | MessageBox::MB_ICONWARNING);
        return false;
    }
    return true;
}

void ResultGeneration::GenerateResultForAllActivities() {
    CKalveroDB* db = m_Host.Db();
    if (!db || !db->IsOpen())
        return;
    m_Host.Reload();
    bool written = false;
    for (int id : m_Host.LoadedActivityIds()) {
        // A reload while a message was shown may have dropped it.
        Activity* activity = m_Host.FindActivity(id, false);
        // Checked on each turn, because a parent handled earlier may have given this activity its
        // result already.
        if (!activity || (activity->GetFlags() & (FlagResult | Activity::FlagDeleted)) ||
            !activity->IsActivityPossiblyToGenerateResult())
            continue;
        try {
            m_Host.RefreshActivity(activity, false);
            OnGenerateResult(activity, &written);
        } catch (const TextException& e) {
            ReportError(std::current_exception(), MessageBox::MB_OK | MessageBox::MB_ICONWARNING);
        }
    }
    // One stamp and one reload serve the whole run.
    if (written) {
        db->TimeToRefreshItem(QStringLiteral("U_ACTIVITY"), nullptr);
        m_Host.Reload();
    }
}
