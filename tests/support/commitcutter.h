#pragma once

#include "tests/support/dbfixture.h"
#include "tests/support/tempdir.h"

#include <atomic>
#include <thread>

// A socket between the program and the test cluster that passes everything on, except that once
// armed it lets the next COMMIT reach the server, waits for the server's answer and then ends the
// connection instead of passing the answer on: the transaction is stored, but the program sees a
// lost connection. Connections made after that pass as they are.
class CommitCutter {
public:
    explicit CommitCutter(const TestCluster& cluster);
    ~CommitCutter();
    CommitCutter(const CommitCutter&) = delete;
    CommitCutter& operator=(const CommitCutter&) = delete;

    // The DATABASE_SERVER text that leads through it.
    QString Server() const;
    void Arm() { m_Armed = true; }
    bool Cut() const { return m_Cut; }

private:
    void Run();
    // Passes one connection on until either side ends it.
    void Serve(int client);

    TestCluster m_Cluster;
    TempDir m_Dir;
    int m_Listen = -1;
    int m_Wake[2] = {-1, -1};
    std::atomic<bool> m_Armed{false};
    std::atomic<bool> m_Cut{false};
    std::thread m_Thread;
};
