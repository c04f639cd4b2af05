/*
 * Builds the WHERE texts of the person register's searches and enters chosen persons as
 * participants of a race. PersonFilterWhere turns each filled value into a clause through Clause
 * and Like. AddPersonsToRace works in two passes: the first checks each person, asks for a number
 * and fills the plan, the second writes the whole plan in one transaction, so that no transaction
 * waits for the user.
 */
#include "keldra/db/personregister.h"

#include "keldra/db/kalverodb.h"
#include "keldra/db/sqltext.h"
#include "keldra/db/transaction.h"
#include "keldra/model/activity.h"
#include "keldra/model/participant.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/format.h"
#include "keldra/util/prompter.h"

#include <climits>
#include <set>

namespace {
// The typed value is found as it stands: LIKE's wild cards and its escape mark are escaped.
QString Like(const QString& column, QString value) {
    // The backslash goes first: done last, it would double the marks just put before % and _. A
    // typed 50% is searched as 50\%.
    value.replace('\\', QStringLiteral("\\\\"));
    value.replace('%', QStringLiteral("\\%"));
    value.replace('_', QStringLiteral("\\_"));
    return column + " LIKE " + SqlQuote("%" + value + "%");
}

// The index is a position in PersonFilterValues::values; 5, the last of them, takes the default
// branch. A club is stored by its ID, so its name is looked up in a subquery.
QString Clause(int index, const QString& value) {
    switch (index) {
    case 0:
        return " " + Like("PERSON.NAME", value);
    case 1:
        return " " + Like("PERSON.LASTNAME", value);
    case 2:
        return " " + Like("PERSON.LATESTCLASS", value);
    case 3:
        // The number column is matched by its digits, as the other values are.
        return " " + Like("CAST(PERSON.LATESTNUMBER AS VARCHAR)", value);
    case 4:
        return " PERSON.CLUB IN (SELECT ID FROM DBA.CLUB WHERE " + Like("CLUB.NAME", value) + ")";
    default:
        return " " + Like("PERSON.LICENSNUMBER", value);
    }
}

void Stop(const QString& text) {
    KMessageBox(text, MessageBox::MB_OK | MessageBox::MB_ICONERROR);
}

// A row whose questions have been answered.
struct Planned {
    int personId;
    std::optional<long long> transponder;
    long long number;
    bool writeLatest;
};
} // namespace

std::optional<long long> LeadingNumber(const QString& text) {
    const QString t = text.trimmed();
    int end = 0;
    if (end < t.size() && (t[end] == '-' || t[end] == '+'))
        ++end;
    const int digits = end;
    // Eighteen digits fit a long long, so the conversion cannot overflow; further digits are left
    // out.
    while (end < t.size() && t[end].isDigit() && end - digits < 18)
        ++end;
    // A sign alone is no number, while -7b gives -7.
    if (end == digits)
        return std::nullopt;
    return t.left(end).toLongLong();
}

QString PersonFilterWhere(const PersonFilterValues& filter) {
    QStringList clauses;
    for (int i = 0; i < static_cast<int>(filter.values.size()); ++i)
        if (!filter.values[i].isEmpty())
            clauses << Clause(i, filter.values[i]);
    return clauses.join(" AND ");
}

QString PersonSelectionWhere(const Activity& activity) {
    // The 0 keeps the list valid SQL when no person follows; persons 4 and 9 give AUTOID
    // IN(0,4,9).
    QString where = "AUTOID IN(0";
    for (const auto& p : activity.GetParticipants())
        if (p->GetActive() && p->GetPerson().AutoId != 0)
            where += "," + QString::number(p->GetPerson().AutoId);
    return where + ")";
}

PersonsToRaceResult AddPersonsToRace(CKalveroDB* db, const Activity& activity,
                                     const std::vector<PersonToAdd>& persons, PersonNumberAsker& asker) {
    PersonsToRaceResult result;
    std::vector<Planned> planned;
    std::set<long long> given;
    for (const auto& row : persons) {
        if (const auto* in = activity.GetParticipantFromPerson(row.personId)) {
            Stop(CheckedFormat(CMiString::GetLangString(652),
                               {QString::fromStdString(in->GetPerson().name),
                                QString::fromStdString(in->GetPerson().lastName)}));
            continue;
        }
        const auto answer = asker.AskNumber(CMiString::GetLangString(201),
                                            " " + row.firstName + " " + row.lastName, row.latestNumber);
        const auto number = answer ? LeadingNumber(*answer) : std::nullopt;
        // A cancelled question, a text without a leading number and 0 all skip the person without
        // a message.
        if (!number || *number == 0)
            continue;
        // The range is tested first, so the cast to int sees only values it can hold.
        if (*number < INT_MIN || *number > INT_MAX || given.count(*number) ||
            activity.GetParticpantFromNumber(static_cast<int>(*number))) {
            Stop(CheckedFormat(CMiString::GetLangString(653), {QString::number(*number)}));
            continue;
        }
        given.insert(*number);
        // LATESTNUMBER is written just when its leading number differs from the answer or is
        // missing: with 12 stored, an answer of 12a changes nothing.
        planned.push_back({row.personId, LeadingNumber(row.transponder), *number,
                           LeadingNumber(row.latestNumber) != number});
    }
    if (planned.empty())
        return result;
    unsigned position = activity.GetNumberOfParticipantInRace();
    try {
        RunInTransaction(db, [&] {
            for (const auto& p : planned) {
                // Places go on after the present count: from a count of 5 the first new row gets
                // STARTPOS 6.
                ++position;
                db->ExecuteSQL(
                    "INSERT INTO DBA.PARTICIPANT (ACTIVE,ACTIVITY,PERSON,STARTPOS,TRANSPONDER,NUMBER) "
                    "VALUES (1," +
                    QString::number(activity.AutoId) + "," + QString::number(p.personId) + "," +
                    QString::number(position) + "," +
                    (p.transponder ? QString::number(*p.transponder) : QStringLiteral("NULL")) + "," +
                    QString::number(p.number) + ")");
                if (p.writeLatest)
                    db->ExecuteSQL("UPDATE DBA.PERSON SET LATESTNUMBER=" + QString::number(p.number) +
                                   " WHERE AUTOID =" + QString::number(p.personId));
            }
        });
    } catch (const CDBException& e) {
        // inserted is still 0 here, as it is set only after the transaction has returned.
        result.failed = true;
        Stop(e.m_strError);
        return result;
    }
    result.inserted = static_cast<int>(planned.size());
    db->TimeToRefreshItem("U_PARTICIPANT", nullptr);
    return result;
}
