#pragma once

#include "keldra/util/debuglog.h"
#include "tests/support/tempdir.h"

#include <QFile>
#include <QStringList>

// Sends the logs of one test into a scratch folder and reads them back.
class LogCapture {
public:
    LogCapture() : m_OldDir(DebugLog::GetDebugDirectory()) {
        DebugLog::SetDebugDirectory(m_Dir.Path());
        DebugLog::ResetRunForTests();
    }
    ~LogCapture() { DebugLog::SetDebugDirectory(m_OldDir); }

    QStringList Lines(const QString& base = QStringLiteral("CommunicationError.txt")) const {
        QFile f(DebugLog::PathFor(base));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    TempDir m_Dir;
    QString m_OldDir;
};
