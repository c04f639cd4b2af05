#pragma once

#include "tests/support/dbfixture.h"
#include "tests/support/tempdir.h"

#include <QProcess>
#include <memory>

// A PostgreSQL cluster of one test alone, made by scripts/pgtest.sh like the run's own, so that
// the test may stop and start its server while other tests use theirs.
class PrivateCluster {
public:
    // Creates and starts it; throws when that fails.
    PrivateCluster();
    ~PrivateCluster();
    PrivateCluster(const PrivateCluster&) = delete;
    PrivateCluster& operator=(const PrivateCluster&) = delete;

    const TestCluster& Cluster() const { return m_Cluster; }
    // Stops (or starts again) the server without waiting: the process ends when that is done, and
    // its exit code tells whether it worked.
    std::unique_ptr<QProcess> Halt() const { return Begin(QStringLiteral("halt")); }
    std::unique_ptr<QProcess> Resume() const { return Begin(QStringLiteral("resume")); }

private:
    std::unique_ptr<QProcess> Begin(const QString& command) const;

    TempDir m_State;
    TestCluster m_Cluster;
};
