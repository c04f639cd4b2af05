/*
 * Scans the file itself for header lines and collects their names; a file that cannot be opened
 * gives an empty list.
 */
#include "keldra/util/inisections.h"

#include "keldra/util/inifile.h"

#include <QFile>
#include <algorithm>

QStringList IniSections(const IniFile& ini) {
    QFile file(ini.Path());
    QStringList names;
    if (!file.open(QIODevice::ReadOnly))
        return names;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const int end = line.indexOf(']');
        // A header needs its closing bracket, and text behind it is ignored: "[ Heat ] x" gives
        // "Heat".
        if (!line.startsWith('[') || end <= 0)
            continue;
        const QString name = line.mid(1, end - 1).trimmed();
        if (std::none_of(names.begin(), names.end(),
                         [&](const QString& n) { return n.compare(name, Qt::CaseInsensitive) == 0; }))
            names << name;
    }
    return names;
}
