/*
 * Builds the statements for new register rows and for handing out transponders, but runs none of
 * them. Values from the caller go through BoundSql::Bind, whose result is set into the text; the
 * activity id list is the exception and is filtered instead.
 */
#include "keldra/db/registersql.h"

#include "keldra/db/sqltext.h"

#include <QRegularExpression>

namespace RegisterSql {

QString LicensInsert() {
    return QStringLiteral("INSERT INTO DBA.LICENS (ID,NAME) VALUES (DEFAULT,'')");
}

BoundSql CountryInsert(const QString& text) {
    BoundSql out;
    const QString value = out.Bind(text);
    out.sql = "INSERT INTO DBA.COUNTRY (ID,NAME,EDITED) VALUES (" + value + "," + value + "," + SqlNow + ")";
    return out;
}

BoundSql RuleInsert(const QString& name) {
    BoundSql out;
    out.sql = "INSERT INTO DBA.RULE (NAME) VALUES (" + out.Bind(name) + ")";
    return out;
}

QString TransponderInsert() {
    // The two maxima are taken separately: a highest number of 12 and a highest code of 5000 give
    // 13 and 5001, whichever rows hold them. An empty table gives number 1 and code 0, which
    // Transponder::AddAllTransponders skips.
    return QStringLiteral(
        "INSERT INTO DBA.TRANSPONDER (ID,NUMBER,TRANSPONDER,USED) VALUES (DEFAULT,"
        "(SELECT CASE WHEN MAX(NUMBER) IS NULL THEN 1 ELSE MAX(NUMBER)+1 END FROM DBA.TRANSPONDER),"
        "(SELECT CASE WHEN MAX(NUMBER) IS NULL THEN 0 ELSE MAX(TRANSPONDER)+1 END FROM DBA.TRANSPONDER),1)");
}

BoundSql TransponderMark(uint32_t code) {
    BoundSql out;
    out.sql = "UPDATE DBA.TRANSPONDER SET MARKED=1 WHERE TRANSPONDER=" + out.Bind(QString::number(code));
    return out;
}

BoundSql ParticipantTransponder(uint32_t code, int person, const QString& activityIds) {
    // The id list is the program's own; anything but digits and commas is dropped.
    static const QRegularExpression notIdList("[^0-9,]");
    QString ids = activityIds;
    ids.remove(notIdList);
    // An empty list would make IN(), which is not valid SQL, so 0 takes its place.
    if (ids.isEmpty())
        ids = QStringLiteral("0");
    BoundSql out;
    const QString value = out.Bind(QString::number(code));
    out.sql = QStringLiteral("UPDATE DBA.PARTICIPANT SET \"edited\"=") + SqlNow + ",TRANSPONDER=" + value +
              " WHERE PERSON=" + out.Bind(QString::number(person)) + " AND ACTIVITY IN(" + ids + ")";
    return out;
}

} // namespace RegisterSql
