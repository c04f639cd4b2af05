#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

// Keeps the program to one running copy per user: a lock file that the system frees when the
// process ends, however it ends.
class SingleInstance {
public:
    // name: "QuorlinkMutex"; the lock lives in the runtime folder of the user.
    explicit SingleInstance(const QString& name, const QString& folder = QString());
    // False when another running copy holds the lock.
    bool Acquire();

private:
    std::unique_ptr<QLockFile> m_Lock;
};
