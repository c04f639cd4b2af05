#pragma once

#include "keldra/publish/kimoapi.h"
#include "keldra/util/publishaccount.h"
#include "tests/net/httpserver.h"

#include <gtest/gtest.h>

// The publishing account pointed at a local server that plays the service; requests
// that get no reply give up after a short limit.
struct KimoTest : ::testing::Test {
    static constexpr std::chrono::milliseconds kShortLimit{300};

    loopback::HttpServer server;
    PublishAccount saved = GetPublishAccount();

    KimoTest() { SetPublishAccount({{"127.0.0.1"}, "track@example.com", "4711"}); }
    ~KimoTest() override { SetPublishAccount(saved); }

    void PointAt(Kimo::Api& api) {
        for (HttpConnection* c : api.GetConnections()) {
            c->SetPort(server.Port());
            c->SetReplyTimeLimit(kShortLimit);
        }
    }

    static std::vector<std::string> Drain(Kimo::Messages& messages) {
        std::vector<std::string> lines;
        for (; !messages.empty(); messages.pop())
            lines.push_back(messages.front());
        return lines;
    }
};
