#pragma once

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>

// Readable QString values in assertion messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// The throwaway cluster of the test run, started by scripts/pgtest.sh (a CTest fixture
// does that before the tests): its socket folder, port and the delivered database
// that every test database is copied from.
struct TestCluster {
    QString host;
    QString port;
    QString templateName;
    // The cluster of the run: reads its state file; throws when no test cluster runs.
    static const TestCluster& Get();
    // A cluster described by a state file that scripts/pgtest.sh wrote; throws when it is missing.
    static TestCluster Load(const QString& stateFile);
};

// A fresh database made from the delivered one, for one test, dropped at the end.
// QUORLAP.INI of the test's configuration folder points the connection at it, so
// CKalveroDB::Open and OpenZendor log on to it.
class TestDatabase {
public:
    explicit TestDatabase(const TestCluster& cluster = TestCluster::Get());
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    const QString& Name() const { return m_Name; }
    // The DATABASE_SERVER text: socket folder and port.
    QString Server() const;

    // As the cluster's superuser on this database, for set-up and checks.
    void Exec(const QString& sql) const;
    // First column of the first row; empty when there is no row or it is NULL.
    QString Value(const QString& sql) const;
    QStringList Column(const QString& sql) const;
    // Runs steps(day), day the server's current_date, again until the server's day after them is
    // still the one they began on: for steps whose program SQL reads current_date, which no seam
    // holds, so that midnight never falls between them.
    template <class Steps> void OnOneServerDay(Steps steps) const {
        QString day;
        do {
            day = Value("SELECT current_date");
            steps(day);
        } while (Value("SELECT current_date") != day);
    }

    // A log-on user of the system (log-in role in NORMALUSER with a GRANTEDUSER row).
    // Roles belong to the whole cluster, so the name gets this process's id: returns it.
    QString CreateUser(const QString& base, const QString& password = "pw", bool raceAdmin = false) const;
    // A name for a role that is unique to this test process ("ANNA_1234").
    static QString UniqueRole(const QString& base);
    // Ends a connection the way the server does when it goes away.
    void Terminate(int backendPid) const;
    // Refuses (or allows again) new connections to this database, as a stopped server would.
    void AllowConnections(bool allow) const;

private:
    TestCluster m_Cluster;
    QString m_Name;
};

// A gtest fixture with a fresh database.
class DbTest : public ::testing::Test {
protected:
    TestDatabase m_Db;
};

// The lines of a log file of this run ("dberror.txt").
QStringList LogLines(const QString& baseName);
