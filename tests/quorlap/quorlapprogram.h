#pragma once

// Timing programs and the communication program as a race day runs them, in one test process:
// each main window keeps its own model and its own cache of change stamps, its statements can be
// interrupted, and the communication program reads a decoder on the network.
#include "keldra/db/currentracerecord.h"
#include "keldra/db/kalverodb.h"
#include "keldra/util/inifile.h"
#include "quorlap/main/activitymodel.h"
#include "quorlap/main/kalverodlg.h"
#include "quorlap/main/kalverodlgids.h"
#include "quorlink/logview.h"
#include "quorlink/mainframe.h"
#include "tests/net/loopback.h"
#include "tests/quorlink/passingstream.h"
#include "tests/quorlink/scriptasker.h"
#include "tests/quorlink/waitfor.h"
#include "tests/support/tempdir.h"

#include <QEvent>
#include <functional>
#include <memory>
#include <set>
#include <utility>

// What a program keeps once per process: its model and its cache of change stamps. The program
// whose turn it is has them in the process's places; the others keep theirs here.
class ProgramState {
public:
    // Makes this program's state the process's; returns the program that had it.
    ProgramState* Enter() {
        ProgramState* previous = s_Current;
        if (previous == this)
            return previous;
        if (previous)
            previous->Trade();
        Trade();
        s_Current = this;
        return previous;
    }
    static void Restore(ProgramState* previous) {
        if (s_Current == previous)
            return;
        if (s_Current)
            s_Current->Trade();
        s_Current = nullptr;
        if (previous)
            previous->Enter();
    }

private:
    void Trade() {
        ActivityModel& m = TheActivityModel();
        std::swap(m.activities, m_Model.activities);
        std::swap(m.schedule, m_Model.schedule);
        std::swap(m.heats, m_Model.heats);
        std::swap(m.running, m_Model.running);
        std::swap(m.newestActivityEdited, m_Model.newestActivityEdited);
        std::swap(m.newestLapEdited, m_Model.newestLapEdited);
        std::swap(m.progress, m_Model.progress);
        std::swap(m.busy, m_Model.busy);
        std::swap(m.cancelled, m_Model.cancelled);
        std::swap(m.views, m_Model.views);
        CCurrentRaceRecord::SwapCache(m_Refresh, m_ServerTime);
    }

    ActivityModel m_Model;
    CCurrentRaceRecord::RefreshItems m_Refresh;
    MiCDateTime m_ServerTime{0};
    static inline ProgramState* s_Current = nullptr;
};

// The program's turn for the scope.
class AsProgram {
public:
    explicit AsProgram(ProgramState& state) : m_Previous(state.Enter()) {}
    ~AsProgram() { ProgramState::Restore(m_Previous); }
    AsProgram(const AsProgram&) = delete;
    AsProgram& operator=(const AsProgram&) = delete;

private:
    ProgramState* m_Previous;
};

// A connection whose statements the test can watch: before runs ahead of each statement (it may
// end the connection under it), after once the server has done it.
class WatchedDB : public CKalveroDB {
public:
    std::function<void(const QString&)> before;
    std::function<void(const QString&)> after;

protected:
    using CKalveroDB::RunStatement;
    PgResult RunStatement(const QString& sql, const SqlParams& params) override {
        if (before)
            before(sql);
        PgResult result = CKalveroDB::RunStatement(sql, params);
        if (after)
            after(sql);
        return result;
    }
};

// The real main window; every event it gets runs in its own program's turn. Its refresh poll and
// idle minutes tick only when the test calls them; its link ticks by itself while a communication
// program is there to link to.
class ProgramWindow : public CKalveroDlg {
public:
    enum class Link { Ticks, Held };
    ProgramWindow(ProgramState& state, std::unique_ptr<CKalveroDB> db, Link link = Link::Ticks)
        : CKalveroDlg(nullptr, std::move(db)), m_State(state) {
        std::set<int> held{KalveroTimer::Poll, KalveroTimer::Idle};
        if (link == Link::Held)
            held.insert(KalveroTimer::Link);
        HoldTimers(std::move(held));
    }
    bool event(QEvent* e) override {
        AsProgram turn(m_State);
        return CKalveroDlg::event(e);
    }
    ProgramState& State() { return m_State; }
    using CKalveroDlg::RefreshTree;

private:
    ProgramState& m_State;
};

// The communication program reading "AMB130_2" records from a decoder on the network, with its
// lap server on the port that setting 30 names.
class CommProgram {
public:
    explicit CommProgram(int decoderPort) : m_DecoderPort(decoderPort) {
        IniFile profile(m_Dir.File("Quorlink.INI"));
        profile.WriteProfileString("System", "szTCPIP_RS232", "TCPIP");
        profile.WriteProfileInt("System", "TCPStaticIp", 1);
        profile.WriteProfileString("System", "IP", "127.0.0.1");
    }
    // False when it could not log on.
    bool Start() {
        FrameOptions options;
        options.profilePath = m_Dir.File("Quorlink.INI");
        options.asker = &m_Asker;
        options.decoderPort = m_DecoderPort;
        frame = std::make_unique<CMainFrame>(std::move(options));
        frame->OnTimer(FrameTimer::LogOn);
        return frame->Db().IsOpen();
    }
    void Stop() { frame.reset(); }
    // Where the lap server listens once logged on; 0 before.
    int LapPort() const { return frame ? int(frame->GetLapServer().GetPort()) : 0; }
    QString Log() const { return frame ? frame->GetLog().Text() : QString(); }

    std::unique_ptr<CMainFrame> frame;

private:
    TempDir m_Dir;
    ScriptAsker m_Asker;
    int m_DecoderPort;
};
