#include "quorlink/singleinstance.h"

#include <QDir>
#include <QStandardPaths>

SingleInstance::SingleInstance(const QString& name, const QString& folder) {
    QString dir = folder;
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    m_Lock = std::make_unique<QLockFile>(QDir(dir).filePath(name + QStringLiteral(".lock")));
    // A lock is never stale while its process lives; a dead owner's lock is taken over.
    m_Lock->setStaleLockTime(0);
}

bool SingleInstance::Acquire() {
    return m_Lock->isLocked() || m_Lock->tryLock(0);
}
