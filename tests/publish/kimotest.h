#pragma once

#include "keldra/publish/kimoapi.h"
#include "keldra/util/publishaccount.h"
#include "tests/net/httpserver.h"
#include "tests/support/patience.h"

#include <gtest/gtest.h>

// The publishing account pointed at a local server that plays the service. A request waits for
// its reply with the suite's patience; tests of a service that never answers give a short limit.
struct KimoTest : ::testing::Test {
    static constexpr std::chrono::milliseconds kShortLimit{300};

    loopback::HttpServer server;
    PublishAccount saved = GetPublishAccount();

    KimoTest() { SetPublishAccount({{"127.0.0.1"}, "track@example.com", "4711"}); }
    ~KimoTest() override { SetPublishAccount(saved); }

    void PointAt(Kimo::Api& api,
                 std::chrono::milliseconds replyLimit = std::chrono::milliseconds(kPatienceMs)) {
        for (HttpConnection* c : api.GetConnections()) {
            c->SetPort(server.Port());
            c->SetReplyTimeLimit(replyLimit);
        }
    }

    static std::vector<std::string> Drain(Kimo::Messages& messages) {
        std::vector<std::string> lines;
        for (; !messages.empty(); messages.pop())
            lines.push_back(messages.front());
        return lines;
    }
};
