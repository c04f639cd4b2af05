/*
 * Fills the start positions of a heat from the results of other activities, following the heat's
 * rules. OnGenerateStartPos first counts which sources are ready, then calculates missing results
 * through m_Results and lets Apply collect the changes. WriteStartPositions gets the collected
 * changes in one call, and only after it succeeds are the rules marked as locked in the model and
 * the stamps set. A locked rule has been applied before and is left out unless a single one is
 * deliberately repeated.
 */
#include "quorlap/main/startposgeneration.h"

#include "keldra/db/dbexception.h"
#include "keldra/db/errorreport.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/startpossql.h"
#include "keldra/model/activity.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/prompter.h"
#include "keldra/util/textexception.h"
#include "quorlap/main/racecommandhost.h"
#include "quorlap/main/resultgeneration.h"

#include <algorithm>
#include <set>

namespace {
constexpr int FlagResult = 4;
constexpr int FlagAllRulesApplied = 8;
} // namespace

// A rule whose source is not in the model stops the generation with an exception, unlike a source
// that merely has no result yet.
Activity* StartPosGeneration::Source(const GenerateStartPos& rule) {
    Activity* source = m_Host.FindActivity(rule.activitySource, false);
    if (!source)
        throw TextException(QStringLiteral("Not valid pActivity"));
    return source;
}

bool StartPosGeneration::Ready(Activity* source) {
    if (!source->IsValid())
        m_Host.RefreshActivity(source, false);
    // One that cannot be loaded has no result to give yet.
    return source->IsValid() && source->IsActivityPossiblyToReturnResult();
}

// Only collects changes in writes and clears; nothing is stored here. It does re-sort the
// participants of the source, so the places read afterwards depend on the rule's ordering.
void StartPosGeneration::Apply(const Activity& heat, Activity& source, const GenerateStartPos& rule,
                               StartPosWrites& writes, std::vector<int>& clears) {
    const unsigned count = source.GetNumberOfParticipantInRace();
    std::vector<StartPosResultPos> pairs;
    GetStartPosResultPosArray(rule, pairs, count);
    if (rule.debutantLast)
        source.ParticiPantOrderPositionDebLastPrecludedLast();
    else
        source.ParticiPantOrderPositionPrecludedLast();
    const auto& ordered = source.GetParticipants();
    for (const StartPosResultPos& pair : pairs) {
        // A rule may name more places than the source has drivers: with places 1 to 10 and 8
        // drivers, 9 and 10 are skipped.
        if (pair.resultPos > static_cast<int>(count))
            continue;
        if (pair.resultPos < 1 || pair.resultPos > static_cast<int>(ordered.size()))
            throw TextException(QStringLiteral("Can't find pSourceResultParticiPant"));
        const ParticiPant& driver = *ordered[pair.resultPos - 1];
        const int personId = driver.GetPerson().AutoId;
        if (personId == 0)
            throw TextException(QStringLiteral("ParticiPant person is empty"));
        // Disqualified drivers stand last: no later place of this source is taken.
        if (driver.GetPrecluded())
            break;
        // A position that already has a row gets the new person, and the row leaves the clear list
        // so that it is not emptied as well. A free position is collected as a new seat.
        if (const ParticiPant* seat = heat.GetParticpantFromStartPosition(pair.startPos)) {
            writes.persons.push_back({seat->AutoId, personId});
            clears.erase(std::remove(clears.begin(), clears.end(), seat->AutoId), clears.end());
        } else {
            writes.seats.push_back({personId, pair.startPos});
        }
    }
}

// Call it only from a catch block, since it reads the exception being handled. It returns false so
// that the caller can pass the result straight on.
bool StartPosGeneration::Failed(const Activity* heat) {
    KELDRA_LOG(QStringLiteral("OnGenerateStartPos activity=%1 %2")
                   .arg(heat->AutoId)
                   .arg(ErrorText(std::current_exception())),
               DebugLevel::Entry);
    ReportError(std::current_exception(), MessageBox::MB_OK | MessageBox::MB_ICONWARNING);
    return false;
}

bool StartPosGeneration::OnGenerateStartPos(Activity* heat, bool force, bool* refilled) {
    KELDRA_TRACE(QStringLiteral("CKalveroDlg::OnGenerateStartPos"));
    CKalveroDB* db = m_Host.Db();
    if (!db || !db->IsOpen())
        return false;
    if (!heat || !heat->IsValid())
        throw TextException(QStringLiteral("Not valid activity when creating startpos"));
    // The sources' participants and laps are read below: loaded first.
    for (const GenerateStartPos& rule : heat->GetStartPosRules())
        if (Activity* source = m_Host.FindActivity(rule.activitySource, false); source && !source->IsValid())
            m_Host.RefreshActivity(source, false);
    if (!heat->IsActivityPossiblyToGenerateStartPos())
        throw TextException(QStringLiteral("Not possibly to generate startpos"));

    // A copy: loading a source may reload the heat's rules.
    const std::vector<GenerateStartPos> rules = heat->GetStartPosRules();
    // This first pass only counts, so the decision below is made before anything is calculated or
    // changed.
    size_t ready = 0;
    size_t readyLocked = 0;
    size_t lockedBefore = 0;
    bool allReady = true;
    for (const GenerateStartPos& rule : rules) {
        lockedBefore += rule.locked ? 1 : 0;
        if (!Ready(Source(rule))) {
            allReady = false;
            continue;
        }
        ++ready;
        readyLocked += rule.locked ? 1 : 0;
    }
    // Nothing to do when no source is ready, or when the rules were all applied earlier and no
    // repeat is demanded.
    if (ready == 0 || (!force && lockedBefore == rules.size()))
        return false;
    // A repeat applies only if exactly one source is ready and its rule is already locked. With
    // two locked rules ready, force alone does not overwrite them.
    const bool again = force && ready == 1 && readyLocked == 1;

    // While no ready rule is locked, or on a repeat, all rows are candidates for clearing. Later
    // on, earlier seats must survive, so only rows without a person are, and only once all sources
    // are ready.
    std::vector<int> clears;
    for (const auto& p : heat->GetParticipants())
        if (readyLocked == 0 || again || (allReady && p->GetPerson().AutoId == 0))
            clears.push_back(p->AutoId);

    StartPosWrites writes;
    try {
        // Several rules may draw on the same source; the set makes sure its result is calculated
        // at most once.
        std::set<int> computed;
        for (const GenerateStartPos& rule : rules) {
            if (rule.locked && !again)
                continue;
            Activity* source = Source(rule);
            if (!Ready(source))
                continue;
            // A source whose result could not be written (already shown) feeds nothing.
            if (computed.insert(source->AutoId).second && source->IsActivityPossiblyToGenerateResult() &&
                (source->GetFlags() & FlagResult) == 0 && !m_Results.OnGenerateResult(source))
                return false;
            Apply(*heat, *source, rule, writes, clears);
            if (!rule.locked)
                writes.locks.push_back({rule.activitySource, rule.resultMin});
        }
        // Without a new seat or person the clear list is not handed over, so the heat is not
        // emptied for nothing.
        if (writes.WritesParticipants()) {
            writes.clears = clears;
            writes.clearsLeaveRace = allReady;
        }
        // With 3 rules, 1 of them locked before and 2 locked now, 2 + 1 equals 3 and the heat is
        // complete. A repeat adds no locks and leaves the flag alone.
        writes.allRulesApplied = !writes.locks.empty() && writes.locks.size() + lockedBefore == rules.size();
        WriteStartPositions(db, *heat, writes);
    } catch (const TextException& e) {
        return Failed(heat);
    } catch (const CDBException& e) {
        return Failed(heat);
    }
    // A source can occur in several rules, so the smallest result place is needed as well to find
    // the rule that was applied.
    for (GenerateStartPos& rule : heat->GetStartPosRules())
        for (const auto& lock : writes.locks)
            if (rule.activitySource == lock.sourceId && rule.resultMin == lock.resultMin)
                rule.locked = true;
    if (writes.allRulesApplied)
        heat->SetFlags(heat->GetFlags() | FlagAllRulesApplied);
    if (writes.WritesParticipants())
        db->TimeToRefreshItem(QStringLiteral("U_PARTICIPANT"), nullptr);
    if (!writes.locks.empty() || again)
        db->TimeToRefreshItem(QStringLiteral("U_GENERATESTARTPOS"), nullptr);
    // Reported only when earlier rules had already filled the heat, so the caller can tell a later
    // filling from the first.
    if (refilled && lockedBefore > 0 && writes.WritesParticipants())
        *refilled = true;
    return writes.WritesParticipants();
}
