#pragma once

#include <QString>
#include <QTemporaryDir>

// A scratch folder that lives for one test.
class TempDir {
public:
    TempDir();
    QString Path() const { return m_Dir.path(); }
    QString File(const QString& name) const { return m_Dir.filePath(name); }
    void Write(const QString& name, const QByteArray& bytes) const;
    QByteArray Read(const QString& name) const;

private:
    QTemporaryDir m_Dir;
};
