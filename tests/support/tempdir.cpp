/*
 * Reads and writes whole files in a folder deleted with its object; writing replaces old content,
 * and an unopenable file reads as empty.
 */
#include "tests/support/tempdir.h"

#include <QFile>

TempDir::TempDir() {
    m_Dir.setAutoRemove(true);
}

void TempDir::Write(const QString& name, const QByteArray& bytes) const {
    QFile f(File(name));
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

QByteArray TempDir::Read(const QString& name) const {
    QFile f(File(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
