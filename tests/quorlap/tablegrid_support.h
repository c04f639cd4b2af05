/*
 * Table grids are tested here against a real database, over a connection that logs each statement
 * before passing it on. The fixture opens that connection as a newly created user, hands it to a
 * fake main window and builds the grid control on a temporary ini file. Tests seed and check rows
 * through m_Db, so the recorded list holds what the code under test sent.
 */
#pragma once

#include "keldra/db/kalverodb.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/inifile.h"
#include "keldra/util/paths.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/programprofile.h"
#include "quorlap/views/tablegrid.h"
#include "tests/db/racerows.h"
#include "tests/quorlap/fakemainwindow.h"
#include "tests/support/dbfixture.h"
#include "tests/support/recordingprompter.h"
#include "tests/support/tempdir.h"

#include <QCoreApplication>
#include <functional>
#include <gtest/gtest.h>

// A connection that records every statement with its bound values, and can act before one.
class RecordingDB : public CKalveroDB {
public:
    struct Statement {
        QString sql;
        SqlParams params;
    };
    std::vector<Statement> statements;
    std::function<void(const QString&)> before;

    int Count(const QString& start) const {
        int n = 0;
        for (const auto& s : statements)
            n += s.sql.startsWith(start) ? 1 : 0;
        return n;
    }
    // The targets of each UPDATE's SET list, without the EDITED stamp.
    std::vector<QStringList> UpdateTargets() const {
        std::vector<QStringList> out;
        for (const auto& s : statements) {
            if (!s.sql.startsWith("UPDATE"))
                continue;
            QStringList targets;
            // For UPDATE T SET "name"=$1,"edited"=now() WHERE K=$2 this cuts out
            // "name"=$1,"edited"=now(), splits it at the comma and keeps name alone.
            for (const QString& set : s.sql.section(" SET ", 1).section(" WHERE ", 0, 0).split(',')) {
                const QString target = set.section('=', 0, 0).remove('"');
                if (target != "edited")
                    targets << target;
            }
            out.push_back(targets);
        }
        return out;
    }
    bool AnyContains(const QString& text) const {
        for (const auto& s : statements)
            if (s.sql.contains(text, Qt::CaseInsensitive))
                return true;
        return false;
    }

protected:
    // Forwards to the overload below, so a statement without parameters is recorded once, with an
    // empty list.
    PgResult RunStatement(const QString& sql) override { return RunStatement(sql, {}); }
    PgResult RunStatement(const QString& sql, const SqlParams& params) override {
        // Recorded ahead of the hook and the call, so a statement that fails still counts.
        statements.push_back({sql, params});
        if (before)
            before(sql);
        return CKalveroDB::RunStatement(sql, params);
    }
};

// A fresh database, a logged-on race administrator, the program's profile and language,
// and a stand-in main window that owns the connection.
class TableGridTest : public ::testing::Test {
protected:
    // m_Conn is declared before m_Main and so is set by the time the main window wraps it.
    TableGridTest() : m_Conn(new RecordingDB), m_Main(std::unique_ptr<CKalveroDB>(m_Conn)) {}
    void SetUp() override {
        ASSERT_TRUE(CMiString::LoadFromFile(InstallFolder() + "/en.lang"));
        SetProgramProfile(&m_Ini);
        // The empty deleter keeps the shared pointer from deleting an object it does not own.
        InstallPrompter(std::shared_ptr<Prompter>(&TestPrompter(), [](Prompter*) {}));
        TestPrompter().Clear();
        RaceRows{m_Db}.RootUser();
        ASSERT_TRUE(m_Conn->Open(m_Db.CreateUser("TABLES", "pw", true), "pw"));
        m_Grid = std::make_unique<CKalveroGridCtrl>(&m_Ini, nullptr);
    }
    void TearDown() override {
        // The grid control uses the ini file, so it goes while the profile is still set.
        m_Grid.reset();
        ResetProgramProfile();
    }
    // Hands over events queued for the main window without running an event loop.
    void Deliver() { QCoreApplication::sendPostedEvents(&m_Main); }
    QString V(const QString& sql) const { return m_Db.Value(sql); }

    TestDatabase m_Db;
    TempDir m_Dir;
    IniFile m_Ini{m_Dir.File("QUORLAP.INI")};
    RecordingDB* m_Conn; // owned by the main window
    FakeMainWindow m_Main;
    std::unique_ptr<CKalveroGridCtrl> m_Grid;
};
