#include "keldra/net/listenserver.h"
#include "tests/net/listenfixture.h"
#include "tests/net/logcapture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer keeps its own heap, which the C library's figures do not see.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace loopback;

namespace {
std::string Packet(int n) {
    return "<root>lap " + std::to_string(n) + "</root>\n";
}

// Bytes the program has taken from the heap.
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

// True when the peer has closed; never waits.
bool ClosedByPeer(int s) {
    pollfd p{s, POLLIN, 0};
    char c;
    return poll(&p, 1, 0) > 0 && recv(s, &c, 1, MSG_DONTWAIT) <= 0;
}

// Lowers the process's handle limit to the handles it holds and takes every free number below
// it, so that nothing more can be opened until it goes; the limit is restored then.
class NoFreeHandles {
public:
    NoFreeHandles() {
        getrlimit(RLIMIT_NOFILE, &m_Old);
        int highest = 0;
        if (DIR* d = opendir("/proc/self/fd")) {
            while (const dirent* e = readdir(d))
                if (e->d_name[0] != '.')
                    highest = std::max(highest, std::atoi(e->d_name));
            closedir(d);
        }
        rlimit low = m_Old;
        low.rlim_cur = rlim_t(highest) + 1;
        m_Lowered = setrlimit(RLIMIT_NOFILE, &low) == 0;
        for (int h; m_Lowered && (h = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            m_Ballast.push_back(h);
    }
    ~NoFreeHandles() {
        for (const int h : m_Ballast)
            ::close(h);
        setrlimit(RLIMIT_NOFILE, &m_Old);
    }
    bool Active() const {
        const int h = m_Lowered ? ::open("/dev/null", O_RDONLY | O_CLOEXEC) : -1;
        if (h >= 0)
            ::close(h);
        return m_Lowered && h < 0 && errno == EMFILE;
    }

private:
    rlimit m_Old{};
    bool m_Lowered = false;
    std::vector<int> m_Ballast;
};

class ListenLimitsTest : public ListeningServerTest {
protected:
    void SetUp() override {
        ListeningServerTest::SetUp();
        m_Reader = Connect(Port());
        ASSERT_GE(m_Reader, 0);
        ASSERT_TRUE(PollUntil([&] { return Count() == 1; }, [&] { Poll(); }));
        m_Expected = kGreeting;
    }
    void TearDown() override {
        Close(m_Reader);
        ListeningServerTest::TearDown();
    }
    uint16_t Port() const { return uint16_t(m_Server.GetPort()); }
    // A client waits to be accepted.
    bool Pending() const {
        pollfd p{m_Server.GetListeningSocket(), POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }
    bool Poll() { return m_Server.ListenServerNonBlockedHandler(); }
    // One more lap for every connected client; the reader must get each of them.
    void Lap() {
        const std::string packet = Packet(++m_Laps);
        for (auto& c : m_Server.Connections())
            c->AddPacketOut(packet);
        m_Expected += packet;
    }
    // A poll with a lap, as the program's timer does it while a race runs.
    void Step() {
        Lap();
        Poll();
        Read(m_Reader, m_Read);
    }
    static void Read(int s, std::string& text) {
        char buffer[65536];
        for (ssize_t n; (n = recv(s, buffer, sizeof(buffer), MSG_DONTWAIT)) > 0;)
            text.append(buffer, size_t(n));
    }
    // True once the reader has had the greeting and every lap so far, in order.
    bool ReaderHasAll() {
        return PollUntil([&] { return m_Read.size() >= m_Expected.size(); },
                         [&] {
                             Poll();
                             Read(m_Reader, m_Read);
                         }) &&
               m_Read == m_Expected;
    }
    // A new client is greeted and gets the next lap.
    void NewClientGetsGreetingAndLaps() {
        int late = Connect(Port());
        ASSERT_GE(late, 0);
        const size_t before = Count();
        ASSERT_TRUE(PollUntil([&] { return Count() == before + 1; }, [&] { Poll(); }));
        Lap();
        std::string got;
        ASSERT_TRUE(PollUntil([&] { return got.size() >= kGreeting.size() + Packet(m_Laps).size(); },
                              [&] {
                                  Poll();
                                  Read(late, got);
                              }));
        EXPECT_EQ(got, kGreeting + Packet(m_Laps));
        Close(late);
        ASSERT_TRUE(PollUntil([&] { return Count() == before; }, [&] { Poll(); }));
    }

    int m_Reader = -1;
    int m_Laps = 0;
    std::string m_Expected;
    std::string m_Read;
};
} // namespace

// Clients that connect and never send fill the server up to its cap and no further: each one
// beyond it is closed at once, a timing program beside them gets every lap, and once they go their
// handles and memory are given back and a new timing program is served.
TEST_F(ListenLimitsTest, IdleClientsBeyondTheCapAreRefusedAndGiveEverythingBackWhenTheyGo) {
    LogCapture log;
    const int handlesBefore = OpenHandles();
    const size_t heapBefore = HeapInUse();
    while (Count() < ListenServerArrayConnections::kMaxConnections) {
        m_Clients.push_back(Connect(Port()));
        ASSERT_GE(m_Clients.back(), 0);
        const size_t before = Count();
        ASSERT_TRUE(PollUntil([&] { return Count() > before; }, [&] { Step(); }));
    }
    ASSERT_TRUE(ReaderHasAll());
    // A quiet client costs the program little: its buffers take memory only while used.
    EXPECT_LT((HeapInUse() - std::min(HeapInUse(), heapBefore)) / Count(), 8192u);

    for (int i = 0; i < 3; ++i) {
        int extra = Connect(Port());
        ASSERT_GE(extra, 0);
        ASSERT_TRUE(PollUntil([&] { return ClosedByPeer(extra); }, [&] { Step(); }));
        Close(extra);
        EXPECT_EQ(Count(), ListenServerArrayConnections::kMaxConnections);
    }
    ASSERT_EQ(log.Lines().filter("refused").size(), 1) << log.Lines().join('\n').toStdString();
    EXPECT_TRUE(log.Lines()[0].contains(
        QStringLiteral("refused: %1 clients connected").arg(ListenServerArrayConnections::kMaxConnections)));

    for (int& s : m_Clients)
        Close(s);
    ASSERT_TRUE(PollUntil([&] { return Count() == 1; }, [&] { Step(); }));
    // Clients that come and go at once leave nothing behind either.
    for (int i = 0; i < 50; ++i) {
        int s = Connect(Port());
        Close(s);
        Step();
    }
    ASSERT_TRUE(PollUntil([&] { return Count() == 1 && !Pending(); }, [&] { Step(); }));
    NewClientGetsGreetingAndLaps();
    EXPECT_EQ(log.Lines().filter("2 more clients refused").size(), 1) << log.Lines().join('\n').toStdString();
    EXPECT_TRUE(ReaderHasAll());
    EXPECT_EQ(OpenHandles(), handlesBefore);
    EXPECT_LT(HeapInUse() - std::min(HeapInUse(), heapBefore), 64u * 1024);
}

// With every handle of the process in use, clients waiting to be accepted are turned away instead
// of waiting for good, the clients already connected are still served and dropped when they go,
// and once handles are free again a new timing program is greeted and gets its laps.
TEST_F(ListenLimitsTest, NoFreeHandleStopsNeitherServingNorDroppingAndClientsWaitingAreTurnedAway) {
    LogCapture log;
    int gone = Connect(Port());
    ASSERT_GE(gone, 0);
    ASSERT_TRUE(PollUntil([&] { return Count() == 2; }, [&] { Step(); }));
    const int handlesBefore = OpenHandles();
    for (int i = 0; i < 3; ++i) {
        m_Clients.push_back(Connect(Port()));
        ASSERT_GE(m_Clients.back(), 0);
    }
    {
        NoFreeHandles exhausted;
        ASSERT_TRUE(exhausted.Active());
        // Each poll that turns a client away still sends the lap queued before it.
        for (const int waiting : m_Clients)
            ASSERT_TRUE(PollUntil([&] { return ClosedByPeer(waiting); },
                                  [&] {
                                      Step();
                                      EXPECT_FALSE(m_Server.HaveAnyConnectionPacketsOut());
                                  }));
        EXPECT_EQ(Count(), 2u);
        EXPECT_TRUE(ReaderHasAll());
        Close(gone);
        ASSERT_TRUE(PollUntil([&] { return Count() == 1; }, [&] { Step(); }));
        EXPECT_TRUE(ReaderHasAll());
    }
    const QStringList refused = log.Lines().filter("refused");
    ASSERT_EQ(refused.size(), 1) << log.Lines().join('\n').toStdString();
    EXPECT_TRUE(refused[0].contains("refused: no free handle (Too many open files)"))
        << refused[0].toStdString();
    for (int& s : m_Clients)
        Close(s);

    NewClientGetsGreetingAndLaps();
    EXPECT_EQ(log.Lines().filter("2 more clients refused").size(), 1) << log.Lines().join('\n').toStdString();
    EXPECT_TRUE(ReaderHasAll());
    // The two ends of the one that went are closed.
    EXPECT_EQ(OpenHandles(), handlesBefore - 2);
}
