#include "tests/support/privatecluster.h"

#include <stdexcept>

// Making a cluster and loading its database takes minutes on a loaded machine: the waits end
// when the script does, and the test's own time limit stops one that hangs.
PrivateCluster::PrivateCluster() {
    const std::unique_ptr<QProcess> start = Begin(QStringLiteral("start"));
    if (!start->waitForFinished(-1) || start->exitStatus() != QProcess::NormalExit || start->exitCode() != 0)
        throw std::runtime_error("private cluster did not start: " + start->readAll().toStdString());
    m_Cluster = TestCluster::Load(m_State.File(QStringLiteral("env")));
}

PrivateCluster::~PrivateCluster() {
    const std::unique_ptr<QProcess> stop = Begin(QStringLiteral("stop"));
    stop->waitForFinished(-1);
}

std::unique_ptr<QProcess> PrivateCluster::Begin(const QString& command) const {
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(QStringLiteral("bash"), {QStringLiteral(KELDRA_PGTEST_SCRIPT), command, m_State.Path()});
    return process;
}
