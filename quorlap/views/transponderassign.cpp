/*
 * Gives free transponder codes to the participants who lack one. Run collects them through
 * Needing, turns the whole batch down when the codes do not suffice, and otherwise builds all
 * statements before executing them in one transaction. It then stamps the participant table and
 * words the result for the user.
 */
#include "quorlap/views/transponderassign.h"

#include "keldra/db/dbexception.h"
#include "keldra/db/errorreport.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/registersql.h"
#include "keldra/model/activity.h"
#include "keldra/model/participant.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/format.h"

// The pointers belong to the heats and stay valid only as long as these keep their participants.
std::vector<const ParticiPant*> TransponderAssignment::Needing(const std::vector<const Activity*>& heats) {
    std::vector<const ParticiPant*> out;
    for (const Activity* heat : heats) {
        if (!heat)
            continue;
        for (const auto& p : heat->GetParticipants())
            if (p && p->GetActive() && p->GetCar().transponder == 0 && p->GetPerson().AutoId != 0)
                out.push_back(p.get());
    }
    return out;
}

TransponderAssignment::Outcome TransponderAssignment::Run(CKalveroDB* db,
                                                          const std::vector<const Activity*>& heats,
                                                          const std::vector<uint32_t>& freeCodes) {
    Outcome outcome;
    const std::vector<const ParticiPant*> needing = Needing(heats);
    const int need = int(needing.size());
    const int have = int(freeCodes.size());
    // Nobody is served in part. With 5 participants and 3 codes the message gets 2 missing, 5
    // needed and 3 there, and nothing is written.
    if (need > have) {
        outcome.tooFew = true;
        outcome.left = have;
        outcome.message =
            CheckedFormat(CMiString::GetLangString(kTooFewText),
                          {QString::number(need - have), QString::number(need), QString::number(have)});
        return outcome;
    }
    if (need == 0 || !db)
        return outcome;
    std::vector<BoundSql> statements;
    for (int k = 0; k < need; ++k) {
        const ParticiPant* p = needing[size_t(k)];
        // Two statements for each participant use the same code, so 3 participants make 6
        // statements.
        statements.push_back(RegisterSql::TransponderMark(freeCodes[size_t(k)]));
        statements.push_back(RegisterSql::ParticipantTransponder(
            freeCodes[size_t(k)], p->GetPerson().AutoId,
            p->GetActivity() ? p->GetActivity()->sChildAutoId(false) : QString()));
    }
    try {
        ExecuteInTransaction(db, statements);
    } catch (const CDBException& e) {
        // served and left stay 0 in a failed outcome, as they are set only after the transaction.
        outcome.failed = true;
        if (!ErrorStaysUnshown(std::current_exception()))
            outcome.message = e.m_strError;
        return outcome;
    }
    outcome.served = need;
    outcome.left = have - need;
    // The codes are already stored here, so a failed stamp does not set failed. Its error text
    // goes in front of the done text instead.
    try {
        db->TimeToRefreshItem(QStringLiteral("U_PARTICIPANT"), nullptr);
    } catch (const CDBException& e) {
        if (!ErrorStaysUnshown(std::current_exception()))
            outcome.message = e.m_strError + "\n";
    }
    outcome.message += CheckedFormat(CMiString::GetLangString(kDoneText),
                                     {QString::number(outcome.served), QString::number(outcome.left)});
    return outcome;
}
