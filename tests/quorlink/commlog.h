#pragma once

#include "keldra/util/debuglog.h"
#include "tests/support/tempdir.h"

#include <QFile>
#include <QStringList>

// Sends the logs of one test to a scratch folder and reads back the communication error log.
class CommLogCapture {
public:
    CommLogCapture() : m_OldDir(DebugLog::GetDebugDirectory()) {
        DebugLog::SetDebugDirectory(m_Dir.Path());
        DebugLog::ResetRunForTests();
    }
    ~CommLogCapture() {
        DebugLog::SetDebugDirectory(m_OldDir);
        DebugLog::ResetRunForTests();
    }
    QStringList Lines() const {
        QFile f(DebugLog::PathFor(QStringLiteral("CommunicationError.txt")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    QString Text() const { return Lines().join('\n'); }

private:
    TempDir m_Dir;
    QString m_OldDir;
};
