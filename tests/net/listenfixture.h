#pragma once

#include "keldra/net/listenserver.h"
#include "tests/net/loopback.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace loopback {
inline const std::string kGreeting = "<root>hello</root>\n";

// A lap-style server that greets each client and reads its clock from the test.
class GreetingServer : public ListenServerArrayConnections {
public:
    std::string GetFirstPacket() override { return kGreeting; }
    int64_t m_Now = 0;

protected:
    int64_t NowMs() const override { return m_Now; }
};

// A listening server on a free loopback port; the clients a test connects are closed after it.
class ListeningServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Server.Startup());
        m_Server.SetPort(0);
        ASSERT_TRUE(m_Server.StartListen());
    }
    void TearDown() override {
        for (int& s : m_Clients)
            Close(s);
    }
    size_t Count() const { return m_Server.Connections().size(); }

    GreetingServer m_Server;
    std::vector<int> m_Clients;
};
} // namespace loopback
