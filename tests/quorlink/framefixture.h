#pragma once

#include "keldra/util/inifile.h"
#include "quorlink/mainframe.h"
#include "tests/quorlink/scriptasker.h"
#include "tests/quorlink/waitfor.h"
#include "tests/support/dbfixture.h"
#include "tests/support/privatecluster.h"
#include "tests/support/recordingprompter.h"
#include "tests/support/tempdir.h"

// A decoder on the network at ip, fixed there or searched for from it.
inline void WriteTcpDecoder(IniFile& profile, const QString& ip = QStringLiteral("127.0.0.1"),
                            bool staticIp = true) {
    profile.WriteProfileString("System", "szTCPIP_RS232", "TCPIP");
    profile.WriteProfileInt("System", "TCPStaticIp", staticIp ? 1 : 0);
    profile.WriteProfileString("System", "IP", ip);
}

// The frame's timers whose ticks count periods (log-on tries, keep-alives, the decoder link's
// seconds, insertion retries, refresh stamps, heat ends). In tests they tick only when the test
// calls them, so what they count follows the test's clock, never the real time the run takes.
// The timers that only poll sockets (lap server, TCP decoder, X2) run for real.
inline std::set<int> CountingFrameTimers() {
    std::set<int> ids{FrameTimer::LogOn, FrameTimer::KeepAlive, FrameTimer::LinkStatus,
                      FrameTimer::InsertRetry, FrameTimer::Refresh};
    for (int id = FrameTimer::FirstHeatEnd; id <= FrameTimer::LastHeatEnd; ++id)
        ids.insert(id);
    return ids;
}

// A fresh database on a server of the test's own, which the test may stop.
class PrivateDbTest : public ::testing::Test {
protected:
    PrivateCluster m_Cluster;
    TestDatabase m_Db{m_Cluster.Cluster()};
};

// The program's window against a fresh database, with nobody at the screen: questions are
// answered by a script, boxes by the test prompter. Each test has a profile of its own, empty
// until it says which decoder the program talks to.
template <class Database = DbTest> class FrameFixture : public Database {
protected:
    FrameFixture() : m_Profile(m_Dir.File("Quorlink.INI")) {
        TestPrompter().Clear();
        // The lap server takes any free port; tests run side by side.
        this->m_Db.Exec("UPDATE generalsetting SET value = '0' WHERE autoid = 30");
    }
    // After the frame of the derived fixture is gone, with whatever it showed.
    ~FrameFixture() override { TestPrompter().Clear(); }

    void UseTcpDecoder(const QString& ip = QStringLiteral("127.0.0.1"), bool staticIp = true) {
        WriteTcpDecoder(m_Profile, ip, staticIp);
    }
    void UseSerialDecoder(const QString& device) {
        m_Profile.WriteProfileString("System", "szTCPIP_RS232", "RS232");
        m_Profile.WriteProfileString("System", "COM1", device);
    }
    // A window that went waits until its log-on is gone, or the next would find it still there.
    void WaitLoggedOff() {
        ASSERT_TRUE(WaitFor([this] {
            return this->m_Db.Value("SELECT count(*) FROM pg_stat_activity WHERE upper(usename::text) = "
                                    "'ZENDOR' AND datname = current_database()") == "0";
        }));
    }
    // The options of a frame on this profile and asker; decoderPort as FrameOptions takes it.
    FrameOptions Options(int decoderPort = 0) {
        FrameOptions options;
        options.profilePath = m_Profile.Path();
        options.asker = &m_Asker;
        options.decoderPort = decoderPort;
        options.heldTimers = CountingFrameTimers();
        return options;
    }

    TempDir m_Dir;
    IniFile m_Profile;
    ScriptAsker m_Asker;
};
