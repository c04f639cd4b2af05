/*
 * Fetches the wizards' language texts, fills in their placeholders and converts between numbers
 * and the entries of a selection list. FormatChecked compares placeholders and arguments itself,
 * so a mismatched text gives readable output instead of a bad format call.
 */
#include "quorlap/wizard/wizardtext.h"

#include "keldra/util/cmistring.h"

#include <QRegularExpression>

QString WizText(int n) {
    return CMiString::GetLangString(n);
}

QString FormatChecked(const QString& pattern, const QStringList& args) {
    // Other forms, such as %5d or %x, stay in the text and use up no argument.
    static const QRegularExpression placeholder(QStringLiteral("%(%|l?[disu])"));
    QString out;
    int from = 0;
    int used = 0;
    bool ok = true;
    auto it = placeholder.globalMatch(pattern);
    while (it.hasNext()) {
        const auto m = it.next();
        out += pattern.mid(from, m.capturedStart() - from);
        from = m.capturedEnd();
        const QString spec = m.captured(1);
        if (spec == QLatin1String("%")) {
            out += QLatin1Char('%');
            continue;
        }
        if (used >= args.size()) {
            ok = false;
            break;
        }
        const QString& arg = args[used++];
        if (spec != QLatin1String("s")) {
            bool number = false;
            arg.toLongLong(&number);
            if (!number) {
                ok = false;
                break;
            }
        }
        out += arg;
    }
    // Arguments left over count as a mismatch too.
    if (ok && used == args.size())
        return out + pattern.mid(from);
    // "%d laps" with the argument "ten" becomes "%d laps ten".
    QString plain = pattern;
    for (const QString& arg : args)
        plain += QLatin1Char(' ') + arg;
    return plain;
}

QStringList NumberRange(int first, int last, int step) {
    QStringList list;
    // step must be positive, or the loop does not advance. 5 to 20 in steps of 10 gives 5 and 15.
    for (int n = first; n <= last; n += step)
        list << QString::number(n);
    return list;
}

int SelectNumber(const QStringList& entries, int& value, int fallback) {
    if (entries.isEmpty())
        return -1;
    const int at = entries.indexOf(QString::number(value));
    if (at >= 0)
        return at;
    // fallback must not be negative; one past the end becomes the first entry. Value 7 in {5, 10}
    // with fallback 4 selects index 0 and becomes 5.
    const int index = fallback < entries.size() ? fallback : 0;
    value = entries[index].toInt();
    return index;
}
