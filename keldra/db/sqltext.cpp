/*
 * Turns values into pieces of SQL text; literals, identifiers and timestamps all get their escape
 * from Quoted.
 */
#include "keldra/db/sqltext.h"

#include "keldra/util/debuglog.h"
#include "keldra/util/micdatetime.h"

#include <QStringList>

namespace {
QString Quoted(QString text, QChar quote) {
    text.remove(QChar(0));
    text.replace(quote, QString(2, quote));
    return quote + text + quote;
}
} // namespace

QString SqlQuote(const QString& text) {
    return Quoted(text, QLatin1Char('\''));
}

QString SqlIdentifier(const QString& name) {
    return Quoted(name, QLatin1Char('"'));
}

QString SqlTime(const MiCDateTime& time) {
    return SqlQuote(time.GetAsString());
}

// TRUNC cuts toward zero, so 1.9 seconds give 1, where the cast alone would round to 2.
QString SqlSeconds(const QString& from, const QString& to) {
    return "TRUNC(EXTRACT(EPOCH FROM (" + to + ")-(" + from + ")))::integer";
}

QString SqlForLog(const QString& sql) {
    return MaskPasswords(sql);
}

// An empty list gives an empty text, which IN () does not accept.
QString JoinIds(const std::vector<int>& ids) {
    QStringList parts;
    for (int id : ids)
        parts << QString::number(id);
    return parts.join(QLatin1Char(','));
}
