/*
 * Stores one driver of an imported list in the person register and answers whether a club, country
 * or licence class is known. A driver with a licence number is looked up by that number and the
 * country: one hit is updated, several raise an error, and otherwise a row is inserted. Update and
 * insert draw on the same ordered list of values, the update through bound parameters and the
 * insert through quoted literals, so a change of that order has to be made in both.
 */
#include "keldra/db/importsql.h"

#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/sqltext.h"
#include "keldra/util/textexception.h"

namespace ImportSql {
namespace {
// PERSON keeps its stamp as text.
const char* const kPersonNow = "to_char(clock_timestamp(),'YYYY-MM-DD HH24:MI:SS.US')";

std::optional<QString> TextOrNull(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}
// Zero and negative numbers count as missing.
std::optional<QString> NumberOrNull(long long value) {
    return value > 0 ? std::optional<QString>(QString::number(value)) : std::nullopt;
}

// The values both statements write, in the order of their $n places.
SqlParams Values(const ImportedPerson& d) {
    // The position is what both statements rely on: the first entry is $1 in the update and q(0)
    // in the insert, the start number at the end is $9 and q(8).
    return {d.firstName,
            d.lastName,
            TextOrNull(d.licenceClass),
            NumberOrNull(d.transponder),
            TextOrNull(d.club),
            d.country,
            d.team,
            d.className,
            QString::number(d.startNumber)};
}
// MIN makes the look-up yield exactly one value: the lowest id when several rows share the name,
// NULL when there is none.
const char* const kLicens = "(SELECT MIN(ID) FROM DBA.LICENS WHERE NAME=$3::citext)";
const char* const kClub = "(SELECT MIN(ID) FROM DBA.CLUB WHERE NAME=$5::citext AND COUNTRY=$6::citext)";

// (count, id) of the persons of the licence number and country.
std::pair<int, int> Matches(CKalveroDB* db, const ImportedPerson& d) {
    CKalveroRecord rs(db);
    // MAX(AUTOID) is the person's id only when the count is 1, the one case in which the caller
    // uses it.
    rs.Open("SELECT COUNT(*),MAX(AUTOID) FROM DBA.PERSON WHERE LICENSNUMBER=" + SqlQuote(d.licenceNumber) +
                " AND COUNTRY=" + SqlQuote(d.country),
            true);
    int count = 0;
    int id = 0;
    if (!rs.IsEOF()) {
        rs.GetFieldValue(0, count);
        rs.GetFieldValue(1, id);
    }
    return {count, id};
}
} // namespace

int WritePerson(CKalveroDB* db, const ImportedPerson& d) {
    if (!d.licenceNumber.trimmed().isEmpty()) {
        const auto [count, id] = Matches(db, d);
        if (count > 1)
            throw TextException(QStringLiteral("Several persons have licence number %1 in country %2")
                                    .arg(d.licenceNumber, d.country));
        if (count == 1) {
            // COUNTRY is not set, because the row was found by that same country; $6 serves only
            // the club look-up.
            db->ExecuteSQL(QStringLiteral("UPDATE DBA.PERSON SET NAME=$1,LASTNAME=$2,LICENS=") + kLicens +
                               ",TRANSPONDER=$4,CLUB=" + kClub + ",TEAM=$7,EDITED=" + kPersonNow +
                               ",LATESTCLASS=$8,LATESTNUMBER=$9::integer WHERE AUTOID=" + QString::number(id),
                           Values(d));
            return id;
        }
    }
    const SqlParams values = Values(d);
    const auto q = [&](size_t i) { return values[i] ? SqlQuote(*values[i]) : QStringLiteral("NULL"); };
    // A record binds no values, so the texts go in as escaped literals.
    CKalveroRecord rs(db);
    const QString sql =
        "INSERT INTO DBA.PERSON (NAME,LASTNAME,LICENS,TRANSPONDER,CLUB,COUNTRY,TEAM,LATESTCLASS,LATESTNUMBER,"
        "LICENSNUMBER) VALUES (" +
        q(0) + "," + q(1) + ",(SELECT MIN(ID) FROM DBA.LICENS WHERE NAME=" + q(2) + ")," + q(3) +
        "::bigint,(SELECT MIN(ID) FROM DBA.CLUB WHERE NAME=" + q(4) + " AND COUNTRY=" + q(5) + ")," + q(5) +
        "," + q(6) + "," + q(7) + "," + q(8) + "::integer," +
        (d.licenceNumber.isEmpty() ? QStringLiteral("NULL") : SqlQuote(d.licenceNumber)) +
        ") RETURNING AUTOID";
    int id = 0;
    if (rs.Open(sql, true) && !rs.IsEOF())
        rs.GetFieldValue(0, id);
    // The id stays 0 when the insert gave no row back.
    if (id < 1)
        throw TextException(QStringLiteral("Couldn't create person"));
    return id;
}

bool Known(CKalveroDB* db, Register table, const QString& value) {
    QString sql;
    switch (table) {
    case Register::Club:
        sql = "SELECT 1 FROM DBA.CLUB WHERE NAME =" + SqlQuote(value);
        break;
    case Register::Country:
        sql = "SELECT 1 FROM DBA.COUNTRY WHERE ID =" + SqlQuote(value);
        break;
    case Register::LicenceClass:
        sql = "SELECT 1 FROM DBA.LICENS WHERE NAME =" + SqlQuote(value);
        break;
    }
    CKalveroRecord rs(db);
    return rs.Open(sql, true) && !rs.IsEOF();
}

} // namespace ImportSql
