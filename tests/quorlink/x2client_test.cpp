/*
 * Drives X2Client against a fake library that records calls as text and holds scripted events
 * until the client pumps its message queue. A test connects, scripts events, calls Pump with a
 * sink over two local queues, then compares the recorded calls, the message texts and the
 * passings. The handle numbers in the expected calls show the chain: library 10, connection 20,
 * event data 30, and 31 after a resend. Connect must come before Pump, since a pump without a
 * library processes nothing, and a sink queue must be empty before the next pump can fill it.
 */
#include "keldra/util/inifile.h"
#include "quorlink/x2client.h"
#include "tests/quorlink/commlog.h"
#include "tests/quorlink/x2fakesdk.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

using Calls = std::vector<std::string>;
using Texts = std::deque<std::string>;

namespace {
// The time is in microseconds, which the client turns into milliseconds. The id is the library's
// own number, not the transponder number that ends up in the record; the fixture maps 7 to 4711
// and 8 to 4712.
x2::Passing LibPassing(uint32_t id, x2::Time time, uint32_t sequence, uint32_t flags = 0, uint16_t hits = 30,
                       uint16_t strength = 120) {
    return x2::Passing{id, time, sequence, flags, hits, strength};
}
} // namespace

// Gives each test a client that is not yet connected, over its own fake library and a profile
// without settings. SetUp may be called again within a test for a new pair, but it leaves log and
// passings as they are.
class X2ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto fake = std::make_unique<X2FakeSdk>();
        // Taken before the move hands the fake to the client; the pointer dangles once that client
        // is reset or replaced.
        sdk = fake.get();
        sdk->transponders = {{7, 4711}, {8, 4712}};
        client = std::make_unique<X2Client>(std::move(fake), &profile);
    }
    // Connected, with the calls and texts so far forgotten.
    void ConnectLive() {
        // Connect only starts the attempt: IsConnected turns true when Pump delivers the scripted
        // connect event. The log must be emptied afterwards, because a later pump hands messages
        // over only to an empty queue.
        client->Connect();
        sdk->ScriptConnect(true, "srv");
        client->Pump(sink);
        sdk->calls.clear();
        log.clear();
    }
    Texts Pumped() {
        client->Pump(sink);
        // Swapping takes the texts out and leaves log empty, so the next pump can deliver again.
        // Passings are left in their own queue.
        Texts out;
        out.swap(log);
        return out;
    }

    // Members are destroyed in reverse order, so the client goes before the profile it points to,
    // and the profile before the directory that holds its file.
    TempDir dir;
    IniFile profile{dir.File("Quorlink.INI")};
    X2FakeSdk* sdk = nullptr; // owned by the client
    std::unique_ptr<X2Client> client;
    Texts log;
    PassingQueue passings;
    // Refers to the two queues above, so whatever Pump hands over shows up directly in log and
    // passings.
    X2QueueSink sink{log, passings};
};

TEST_F(X2ClientTest, ConnectAllocatesRegistersSubscribesThenConnects) {
    profile.WriteProfileString("MyLapsX2", "IP", "10.1.2.3");
    profile.WriteProfileString("MyLapsX2", "User", "anna");
    profile.WriteProfileString("MyLapsX2", "Password", "secret, with comma");
    auto fake = std::make_unique<X2FakeSdk>();
    X2FakeSdk& f = *fake;
    X2Client c(std::move(fake), &profile);
    c.Connect();
    // The whole list is compared, so the order counts: callbacks and subscriptions are in place
    // before the library is told to connect. The password must come through the profile whole,
    // comma included.
    EXPECT_EQ(f.calls,
              (Calls{"SdkAlloc(C: Loop,0)", "HandleAlloc(10,0)", "EventDataHandleAllocLiveWithResend(20,0,0)",
                     "NotifyLoop(20)", "ObjectDataSubscribe(20,2)", "ObjectDataSubscribe(20,6)",
                     "NotifyConnect(20)", "NotifyConnectionState(20)", "NotifyLoopTrigger(30)",
                     "EventDataSubscribe(30,3,0,0)", "NotifyPassing(30)", "EventDataSubscribe(30,4,100,0)",
                     "Connect(20,10.1.2.3,anna,secret, with comma,1)"}));
    // Key 1 is the live one, so history is refused until a resend asks for it. The client is not
    // connected yet because no connect event has been pumped.
    EXPECT_EQ(c.AcceptedKeys(), std::vector<int>{1});
    EXPECT_FALSE(c.IsConnected());
    EXPECT_FALSE(c.IsHistoryOnly());
}

TEST_F(X2ClientTest, ProfileDefaultsWhenSectionIsMissing) {
    EXPECT_EQ(client->Ip(), "127.0.0.1");
    EXPECT_EQ(client->User(), "Pavik");
    EXPECT_EQ(client->Password(), "Pavik");
    client->Connect();
    EXPECT_EQ(sdk->CallsNamed({"Connect"}), Calls{"Connect(20,127.0.0.1,Pavik,Pavik,1)"});
}

TEST_F(X2ClientTest, SettingsAreStoredInTheProfileAndDropTheConnection) {
    ConnectLive();
    client->SetIp("192.168.1.10");
    // Changing one setting is enough to close the link and free all three handles.
    EXPECT_EQ(sdk->calls, (Calls{"Disconnect(20)", "EventDataHandleDealloc(20,30)", "HandleDealloc(10,20)",
                                 "SdkDealloc(10)"}));
    EXPECT_FALSE(client->IsConnected());
    client->SetUser("bo");
    client->SetPassword("pw");
    // The profile finds section and key whatever their case, so these lower-case names read what
    // was stored under MyLapsX2.
    EXPECT_EQ(profile.GetProfileString("mylapsx2", "ip"), "192.168.1.10");
    EXPECT_EQ(profile.GetProfileString("MyLapsX2", "User"), "bo");
    EXPECT_EQ(profile.GetProfileString("MyLapsX2", "Password"), "pw");
    // Taken at the next open, not before.
    EXPECT_EQ(sdk->CallsNamed({"Connect", "SdkAlloc"}), Calls{});
    client->Connect();
    EXPECT_EQ(sdk->CallsNamed({"Connect"}), Calls{"Connect(20,192.168.1.10,bo,pw,1)"});
}

// Which handle fails decides how far the connect goes; the disconnect frees only what was made.
TEST_F(X2ClientTest, FailedHandlesStopTheConnectAndAreFreedAtDisconnect) {
    // A handle of 0 means that the library could not provide it. The first three values are what
    // the fake returns, the two lists are the calls expected from Connect and from the Disconnect
    // after it.
    struct Case {
        x2::Handle sdk, connection, eventData;
        Calls connect;
        Calls disconnect;
    };
    // Connect stops at the first 0. In the second case only library 10 exists, so SdkDealloc(10)
    // is the one call to undo it. In the third, connection 20 exists as well, so it is
    // disconnected and freed first, although the library's Connect was never reached.
    const std::vector<Case> cases = {
        {0, 20, 30, {"SdkAlloc(C: Loop,0)"}, {}},
        {10, 0, 30, {"SdkAlloc(C: Loop,0)", "HandleAlloc(10,0)"}, {"SdkDealloc(10)"}},
        {10,
         20,
         0,
         {"SdkAlloc(C: Loop,0)", "HandleAlloc(10,0)", "EventDataHandleAllocLiveWithResend(20,0,0)"},
         {"Disconnect(20)", "HandleDealloc(10,20)", "SdkDealloc(10)"}},
    };
    for (const Case& c : cases) {
        auto fake = std::make_unique<X2FakeSdk>();
        X2FakeSdk& f = *fake;
        f.sdkHandle = c.sdk;
        f.connectionHandle = c.connection;
        f.eventDataHandle = c.eventData;
        X2Client x(std::move(fake), nullptr);
        // GoogleTest allows one stderr capture at a time, so GetCapturedStderr has to end this one
        // before the next round. The same text is also queued for the frame and stays pending here
        // because nothing pumps.
        testing::internal::CaptureStderr();
        x.Connect();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to get the necessary handles to the MTA\n");
        EXPECT_EQ(f.calls, c.connect);
        EXPECT_EQ(x.PendingMessages(), Texts{"Failed to get the necessary handles to the MTA\n"});
        f.calls.clear();
        x.Disconnect();
        EXPECT_EQ(f.calls, c.disconnect);
        f.calls.clear();
        // The handles are forgotten once freed, so a second Disconnect must not reach the library
        // at all.
        x.Disconnect();
        EXPECT_TRUE(f.calls.empty());
    }
}

TEST_F(X2ClientTest, DisconnectFreesEverythingInOrderOnce) {
    ConnectLive();
    EXPECT_TRUE(client->IsConnected());
    client->Disconnect();
    // Event data 30 belongs to connection 20 and the connection to library 10, so each handle is
    // released before its owner.
    EXPECT_EQ(sdk->calls, (Calls{"Disconnect(20)", "EventDataHandleDealloc(20,30)", "HandleDealloc(10,20)",
                                 "SdkDealloc(10)"}));
    EXPECT_FALSE(client->IsConnected());
    sdk->calls.clear();
    client->Disconnect();
    EXPECT_TRUE(sdk->calls.empty());
    // A pump without a library lets nothing be processed.
    EXPECT_FALSE(client->Pump(sink));
    EXPECT_TRUE(sdk->calls.empty());
}

TEST_F(X2ClientTest, ASecondConnectFreesTheFirstHandles) {
    client->Connect();
    sdk->calls.clear();
    client->Connect();
    // All four releases must come before the new SdkAlloc; otherwise the first set of handles
    // would never be freed.
    const Calls first(sdk->calls.begin(), sdk->calls.begin() + 5);
    EXPECT_EQ(first, (Calls{"Disconnect(20)", "EventDataHandleDealloc(20,30)", "HandleDealloc(10,20)",
                            "SdkDealloc(10)", "SdkAlloc(C: Loop,0)"}));
}

TEST_F(X2ClientTest, EventsArriveOnlyInsideThePump) {
    client->Connect();
    sdk->user = x2::User{"Anna", " Berg"};
    // The fake only holds what is scripted here. The client's state and queues may not change
    // until Pump calls MessageQueueProcess, so callers know the one point at which events take
    // effect.
    sdk->ScriptState(x2::ConnectionState::Connecting);
    sdk->ScriptConnect(true, "x2.track");
    sdk->ScriptPassings(x2::BatchKey::Live, {LibPassing(7, 5'000'000, 1)});
    EXPECT_TRUE(client->PendingMessages().empty());
    EXPECT_FALSE(client->IsConnected());
    sdk->calls.clear();
    EXPECT_TRUE(client->Pump(sink));
    EXPECT_EQ(sdk->Commands(), Calls{"MessageQueueProcess(10,1,100000,0)"});
    EXPECT_TRUE(sdk->DeliveredOnlyInsideProcess());
    // The two parts of the user are joined without a separator: the space comes from " Berg"
    // itself.
    EXPECT_EQ(log, (Texts{"Trying to connect to the server\n", "User Anna Berg connected to x2.track"}));
    ASSERT_EQ(passings.size(), 1u);
    EXPECT_EQ(passings.front().transponder, 4711u);
}

TEST_F(X2ClientTest, ConnectAndDisconnectTexts) {
    client->Connect();
    sdk->user = x2::User{"Anna", "@club"};
    sdk->ScriptConnect(true, "srv");
    sdk->ScriptConnect(false, "srv");
    // The server name can be absent. The connect text then ends after "to ", while the disconnect
    // text drops "from" as well.
    sdk->ScriptConnect(true, std::nullopt);
    sdk->ScriptConnect(false, std::nullopt);
    client->Pump(sink);
    EXPECT_EQ(log, (Texts{"User Anna@club connected to srv", "Disconnected from srv",
                          "User Anna@club connected to ", "Disconnected"}));
    EXPECT_FALSE(client->IsConnected());
}

TEST_F(X2ClientTest, ConnectionStateTexts) {
    sdk->errorString = "kicked";
    const std::vector<std::pair<int, std::vector<std::string>>> cases = {
        {0, {}},
        {1, {"Trying to connect to the server\n"}},
        {2, {"The connection failed to establish (end-point)\n"}},
        {3, {"The connection is opened, trying to authenticate the user\n"}},
        {4, {"Failed to authenticate the user\n"}},
        {5, {"The client receives streaming data\n"}},
        {6, {"The client stopped receiving streaming data\n"}},
        {7, {"Trying to reconnect to the server\n"}},
        {8, {"The user explicitly killed the connection\n"}},
        {9, {"Server forced a connection close. Reason: The reason is unknown kicked"}},
        {10, {}},
    };
    client->Connect();
    // 77 is not a known reason, so state 9 reads as unknown, followed by a space and the library's
    // own text "kicked". States 0 and 10 produce no text.
    sdk->errorNumber = 77;
    for (const auto& [state, texts] : cases) {
        sdk->ScriptState(state);
        // Pumped empties the log in each round, so the texts of one state cannot be counted for
        // the next.
        const Texts got = Pumped();
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), texts) << "state " << state;
    }
}

TEST(X2Client, ServerCloseReasons) {
    // 0 gives an empty text, while the numbers tried outside 0 to 4, a negative one included, fall
    // back to the unknown reason.
    const std::vector<std::pair<int, std::string>> cases = {
        {0, ""},
        {1, "The maximum number of allowed connections has been reached"},
        {2, "The version of the SDK client is too old"},
        {3, "The server the client is trying to connect to, is under maintenance"},
        {4, "The account used for authentication is disabled"},
        {5, "The reason is unknown"},
        {-1, "The reason is unknown"},
    };
    for (const auto& [number, text] : cases)
        EXPECT_EQ(X2Client::ServerCloseReason(number), text) << number;
}

TEST_F(X2ClientTest, ServerCloseAsksTheLibraryForNumberAndText) {
    client->Connect();
    // Number 3 selects the maintenance sentence and the library's string is added after a space.
    // Both are asked for once, with the connection handle.
    sdk->errorNumber = 3;
    sdk->errorString = "(503)";
    sdk->ScriptState(x2::ConnectionState::ClosedByServer);
    EXPECT_EQ(Pumped(),
              Texts{"Server forced a connection close. Reason: The server the client is trying to connect "
                    "to, is under maintenance (503)"});
    EXPECT_EQ(sdk->CallsNamed({"GetConnectionErrorNumber", "GetConnectionErrorString"}),
              (Calls{"GetConnectionErrorNumber(20)", "GetConnectionErrorString(20)"}));
}

TEST_F(X2ClientTest, LoopInfoTexts) {
    client->Connect();
    const std::vector<x2::Loop> loops = {{1, "SF", "Start finish"}, {12, "Pit", ""}};
    sdk->ScriptLoops(x2::Operation::Select, loops);
    sdk->ScriptLoops(x2::Operation::Delete, {loops[1]});
    // Select and Delete give one text for each loop of the batch, Clear gives a single text even
    // though two loops come with it.
    sdk->ScriptLoops(x2::Operation::Clear, loops);
    EXPECT_EQ(Pumped(), (Texts{"SEL Loop info 1 Loop name SF Loop Description Start finish",
                               "SEL Loop info 12 Loop name Pit Loop Description ",
                               "DEL Loop info 12 Loop name Pit Loop Description ", "[CLR] Loop info\n"}));
}

TEST_F(X2ClientTest, LoopTriggerTexts) {
    client->Connect();
    sdk->loops[3] = x2::Loop{3, "Finish", "line"};
    // Strength comes in hundredths and temperature in tenths: -6525 prints as -65.25, 215 as 21.5
    // and -40 as -4. The library does not know loop 99; its trigger is still reported, with an
    // empty name, unlike a passing of an unknown transponder, which is skipped.
    sdk->ScriptTriggers(x2::Operation::Insert,
                        {x2::LoopTrigger{1000, 2000, 3, -6525, 215}, x2::LoopTrigger{5, 6, 99, 0, -40}});
    sdk->ScriptTriggers(x2::Operation::Clear, {});
    EXPECT_EQ(Pumped(),
              (Texts{"Loop trigger received [Loop: FinishUTC:T1000Time:T2000Temperature:21.5Celcius "
                     "Strength: -65.25 << dBm]\n",
                     "Loop trigger received [Loop: UTC:T5Time:T6Temperature:-4Celcius "
                     "Strength: 0 << dBm]\n",
                     "[CLR] Loop-trigger info\n"}));
    // The appliance handle is fetched once for the batch of two triggers; then each trigger looks
    // up its loop and formats its two times. The clear event makes none of these calls.
    EXPECT_EQ(sdk->CallsNamed({"EventDataGetApplianceHandle", "LoopFind", "GetTimeAsString"}),
              (Calls{"EventDataGetApplianceHandle(30)", "LoopFind(20,3)", "GetTimeAsString(32,1000,0,4)",
                     "GetTimeAsString(32,2000,0,4)", "LoopFind(20,99)", "GetTimeAsString(32,5,0,4)",
                     "GetTimeAsString(32,6,0,4)"}));
}

TEST(X2Client, PassingBecomesARecord) {
    struct Case {
        uint32_t flags;
        int32_t flag;
    };
    // Low battery is bit 0; bits 13 and 14 become bits 1 and 2; nothing else passes.
    const std::vector<Case> cases = {{0, 0},      {0x200, 1},  {0x2000, 2}, {0x4000, 4},
                                     {0x6200, 7}, {0x1000, 0}, {0x8000, 0}, {0xFFFFFFFF, 7}};
    // 0x6200 has all three known bits set and gives 1 + 2 + 4 = 7. 0x1000 and 0x8000 lie just
    // beside bits 13 and 14 and must be masked out.
    for (const Case& c : cases) {
        const Passing p = X2Client::ToPassingRecord(LibPassing(1, 0, 0, c.flags), 9);
        EXPECT_EQ(p.flag, c.flag) << std::hex << c.flags;
    }
    // The transponder number is the second argument, not the id 1. Microseconds are cut, not
    // rounded: 1,234,567,890 becomes 1,234,567 milliseconds. The largest 32-bit sequence must stay
    // positive, so the record needs a wider signed field for it.
    const Passing p =
        X2Client::ToPassingRecord(LibPassing(1, 1'234'567'890, 0xFFFFFFFF, 0, 65535, 65534), 4711);
    EXPECT_EQ(p.passingTime, 1'234'567);
    EXPECT_EQ(p.sequence, 4294967295LL);
    EXPECT_EQ(p.transponder, 4711u);
    EXPECT_EQ(p.hits, 65535u);
    EXPECT_EQ(p.strength, 65534u);
    // Microseconds of today's clock fit: no wrap at 32 bits.
    EXPECT_EQ(X2Client::ToPassingRecord(LibPassing(1, 1'765'000'000'123'999, 1), 1).passingTime,
              1'765'000'000'123LL);
}

TEST_F(X2ClientTest, LowBatteryPassingWarnsOnce) {
    ConnectLive();
    // Flag 0x200 on the first passing causes the warning, which names transponder 4711 and not the
    // library's id 7. The second passing has no flag and adds no text.
    sdk->ScriptPassings(x2::BatchKey::Live,
                        {LibPassing(7, 1'000'000, 5, 0x200), LibPassing(8, 2'000'000, 6)});
    EXPECT_EQ(Pumped(), Texts{"Low battery warning 4711"});
    ASSERT_EQ(passings.size(), 2u);
    EXPECT_EQ(passings[0].flag, 1);
    EXPECT_EQ(passings[1].flag, 0);
    // One appliance handle serves the whole batch, while each id is looked up separately on
    // connection 20.
    EXPECT_EQ(sdk->CallsNamed({"EventDataGetApplianceHandle", "TransponderFind"}),
              (Calls{"EventDataGetApplianceHandle(30)", "TransponderFind(20,7)", "TransponderFind(20,8)"}));
}

TEST_F(X2ClientTest, UnknownTransponderIsSkippedAndLogged) {
    CommLogCapture logs;
    ConnectLive();
    // The unknown id also carries the low battery flag, yet no warning appears, because a passing
    // that cannot be resolved is dropped first. Its neighbours keep their order.
    sdk->ScriptPassings(
        x2::BatchKey::Live,
        {LibPassing(7, 1'000'000, 1), LibPassing(555, 2'000'000, 2, 0x200), LibPassing(8, 3'000'000, 3)});
    EXPECT_TRUE(Pumped().empty());
    ASSERT_EQ(passings.size(), 2u);
    EXPECT_EQ(passings[0].transponder, 4711u);
    EXPECT_EQ(passings[1].transponder, 4712u);
    EXPECT_TRUE(logs.Text().contains("X2 passing of unknown transponder id 555 skipped"))
        << logs.Text().toStdString();
}

// Which batch keys are taken in each mode.
TEST_F(X2ClientTest, BatchesOutsideTheAcceptedKeysAreDropped) {
    struct Case {
        const char* mode;
        int minutesLater; // of the resend asked for; -1: none
        std::vector<int> keys;
        bool historyOnly;
        std::vector<uint32_t> taken; // sequences of the batches keyed 0 (seq 1), 1 (seq 2), 2 (seq 3)
    };
    // The minutes later decide the mode: 10 asks for a closed window, so live batches are refused,
    // and 0 lets the history run on into live. Key 2 is taken in no mode.
    const std::vector<Case> cases = {
        {"live", -1, {1}, false, {2}},
        {"history", 10, {0}, true, {1}},
        {"history and live", 0, {0, 1}, false, {1, 2}},
    };
    for (const Case& c : cases) {
        // Each mode needs a new client, since a resend changes the accepted keys. Passings left
        // from the round before would keep Pump from handing over the new ones, so they are
        // cleared too.
        SetUp();
        passings.clear();
        ConnectLive();
        if (c.minutesLater >= 0) {
            ASSERT_TRUE(client->RequestResend(100, 10, c.minutesLater));
        }
        EXPECT_EQ(client->AcceptedKeys(), c.keys) << c.mode;
        EXPECT_EQ(client->IsHistoryOnly(), c.historyOnly) << c.mode;
        // The sequence is the key plus one, so the sequences that arrive tell which batches got
        // through: 1 and 2 stand for keys 0 and 1.
        for (int key = 0; key <= 2; ++key)
            sdk->ScriptPassings(key, {LibPassing(7, 1000, static_cast<uint32_t>(key + 1))});
        client->Pump(sink);
        std::vector<uint32_t> taken;
        for (const Passing& p : passings)
            taken.push_back(static_cast<uint32_t>(p.sequence));
        EXPECT_EQ(taken, c.taken) << c.mode;
    }
}

TEST_F(X2ClientTest, ResendHistoryOnlyWindow) {
    ConnectLive();
    sdk->utcNow = 10'000'000'000'000;
    ASSERT_TRUE(client->RequestResend(500, 30, 10));
    // The last argument counts from the start of the window, not from now. With 30 and 10 the
    // window opens 1,800,000,000 microseconds ago and closes 600,000,000 later, which is 20
    // minutes ago.
    const x2::Time from = 10'000'000'000'000 - 30LL * 60'000'000;
    const x2::Time to = from + 10LL * 60'000'000;
    // The old event data handle is freed before the new one is allocated. Callback and
    // subscription were tied to handle 30, so they are made again on 31, now with the requested
    // 500 passings in place of the 100 used at connect.
    EXPECT_EQ(
        sdk->calls,
        (Calls{"TimeGetUtc(20)", "GetTimeAsString(32," + std::to_string(from) + ",0,4)",
               "GetTimeAsString(32," + std::to_string(to) + ",0,4)", "EventDataHandleDealloc(20,30)",
               "EventDataHandleAllocResend(20," + std::to_string(from) + "," + std::to_string(to) + ",0)",
               "NotifyPassing(31)", "EventDataSubscribe(31,4,500,0)"}));
    EXPECT_EQ(client->PendingMessages(),
              (Texts{"Request passings from 30 minutes ago and 10 minutes later (history only)",
                     "From (UTC): T" + std::to_string(from), "To   (UTC): T" + std::to_string(to)}));
    EXPECT_TRUE(client->IsHistoryOnly());
    // The new handle is the one freed at the end.
    sdk->calls.clear();
    client->Disconnect();
    EXPECT_EQ(sdk->CallsNamed({"EventDataHandleDealloc"}), Calls{"EventDataHandleDealloc(20,31)"});
}

TEST_F(X2ClientTest, ResendAndContinueWindow) {
    ConnectLive();
    sdk->utcNow = 7'200'000'000;
    ASSERT_TRUE(client->RequestResend(1000, 30, 0));
    // Zero minutes later means no end: the window starts at 5,400,000,000 and the allocation is
    // the same live call that Connect makes with start 0. No end time is formatted or logged.
    const x2::Time from = 7'200'000'000 - 1'800'000'000;
    EXPECT_EQ(sdk->calls, (Calls{"TimeGetUtc(20)", "GetTimeAsString(32," + std::to_string(from) + ",0,4)",
                                 "EventDataHandleDealloc(20,30)",
                                 "EventDataHandleAllocLiveWithResend(20," + std::to_string(from) + ",0)",
                                 "NotifyPassing(31)", "EventDataSubscribe(31,4,1000,0)"}));
    EXPECT_EQ(client->PendingMessages(),
              (Texts{"Request passings from 30 minutes ago and 0 minutes later (history only)",
                     "From (UTC): T" + std::to_string(from)}));
    EXPECT_EQ(client->AcceptedKeys(), (std::vector<int>{0, 1}));
}

TEST_F(X2ClientTest, ResendWithoutNewHandleFails) {
    ConnectLive();
    // From here on the fake refuses a new event data handle.
    sdk->eventDataHandle = 0;
    EXPECT_FALSE(client->RequestResend(1000, 5, 5));
    EXPECT_EQ(client->PendingMessages().back(), "Failed to get the necessary handles to the MTA\n");
    EXPECT_TRUE(sdk->CallsNamed({"NotifyPassing", "EventDataSubscribe"}).empty());
    // Handle 30 was given up before the failed allocation, so Disconnect has no event data left to
    // free, but it still releases connection and library.
    sdk->calls.clear();
    client->Disconnect();
    EXPECT_EQ(sdk->calls, (Calls{"Disconnect(20)", "HandleDealloc(10,20)", "SdkDealloc(10)"}));
}

TEST_F(X2ClientTest, ResendWithoutConnectionAsksNothing) {
    // Connect was not called, so there is no connection to ask for the time, and the request is
    // refused before it touches the library.
    EXPECT_FALSE(client->RequestResend(1000, 5, 5));
    EXPECT_TRUE(sdk->calls.empty());
}

TEST_F(X2ClientTest, QueuesAreHandedOverOnlyWhenTheFramesAreEmpty) {
    ConnectLive();
    // One entry in each of the frame's queues is enough to hold the client's back. The events are
    // still processed and wait in the pending queues.
    log.push_back("frame's own");
    passings.emplace_back(99, 1, 1, 0, 0, 0);
    sdk->ScriptState(x2::ConnectionState::Streaming);
    sdk->ScriptPassings(x2::BatchKey::Live, {LibPassing(7, 1000, 1)});
    client->Pump(sink);
    EXPECT_EQ(log, Texts{"frame's own"});
    EXPECT_EQ(passings.size(), 1u);
    EXPECT_EQ(client->PendingMessages().size(), 1u);
    EXPECT_EQ(client->PendingPassings().size(), 1u);

    // Messages wait while the passings move on, and the other way round.
    log.clear();
    sdk->ScriptState(x2::ConnectionState::StreamingStopped);
    sdk->ScriptPassings(x2::BatchKey::Live, {LibPassing(8, 2000, 2)});
    // Each queue is judged by itself: log is empty and receives both waiting texts in order, while
    // passing 99 still blocks sequences 1 and 2.
    client->Pump(sink);
    EXPECT_EQ(log, (Texts{"The client receives streaming data\n",
                          "The client stopped receiving streaming data\n"}));
    EXPECT_EQ(passings.size(), 1u);
    passings.clear();
    client->Pump(sink);
    ASSERT_EQ(passings.size(), 2u);
    EXPECT_EQ(passings[0].sequence, 1);
    EXPECT_EQ(passings[1].sequence, 2);
    EXPECT_TRUE(client->PendingPassings().empty());
}

TEST_F(X2ClientTest, PassingsNeverHandedOverAreLoggedAtClose) {
    CommLogCapture logs;
    ConnectLive();
    // This entry keeps passing 42 inside the client, so it is still pending when the client is
    // destroyed. The destructor has to write it to the log or it would be lost; 3,000,000
    // microseconds show there as 3000.
    passings.emplace_back(99, 1, 1, 0, 0, 0);
    sdk->ScriptPassings(x2::BatchKey::Live, {LibPassing(7, 3'000'000, 42)});
    client->Pump(sink);
    client.reset();
    EXPECT_TRUE(logs.Text().contains("X2 passings not handed over at close"));
    EXPECT_TRUE(logs.Text().contains("Transponder = 4711 Passingtime =3000 sequence=42"))
        << logs.Text().toStdString();
}
