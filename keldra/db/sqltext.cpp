#include "keldra/db/sqltext.h"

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
