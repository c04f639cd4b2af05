#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the X2 client needs of the timing server's client library, and nothing more.
// Every callback comes from inside MessageQueueProcess, on the thread that calls it.
namespace x2 {

using Handle = uint32_t; // 0 means none
using Time = int64_t;    // UTC, microseconds

// Operations of loop and loop-trigger notifications.
namespace Operation {
constexpr int Select = 0;
constexpr int Insert = 1;
constexpr int Update = 2;
constexpr int Delete = 3;
constexpr int Clear = 4;
} // namespace Operation

// Keys of passing batches: resent history and live data.
namespace BatchKey {
constexpr int Resend = 0;
constexpr int Live = 1;
} // namespace BatchKey

// Object subscriptions of a connection and event subscriptions of an event-data handle.
namespace Subscription {
constexpr int Loops = 2;
constexpr int Transponders = 6;
constexpr int LoopTriggers = 3;
constexpr int Passings = 4;
} // namespace Subscription

// Connection states reported to the state callback.
namespace ConnectionState {
constexpr int Connecting = 1;
constexpr int Unreachable = 2;
constexpr int Authenticating = 3;
constexpr int AuthenticationFailed = 4;
constexpr int Streaming = 5;
constexpr int StreamingStopped = 6;
constexpr int Reconnecting = 7;
constexpr int ClosedByUser = 8;
constexpr int ClosedByServer = 9;
} // namespace ConnectionState

// The account as the server knows it; shown as the two texts one after the other.
struct User {
    std::string name;
    std::string detail;
};

struct Loop {
    uint32_t id = 0;
    std::string name;
    std::string description;
};

struct LoopTrigger {
    Time utc = 0;
    Time time = 0;
    uint32_t loopId = 0;
    int16_t strength = 0;    // hundredths of a dBm
    int16_t temperature = 0; // tenths of a degree Celsius
};

struct Passing {
    uint32_t transponderId = 0; // the library's id, not the number on the transponder
    Time utcTime = 0;
    uint32_t sequence = 0;
    uint32_t flags = 0;
    uint16_t hits = 0;
    uint16_t strength = 0;
};

struct Transponder {
    uint32_t id = 0;
    uint32_t number = 0;
};

// Passing flags the client reads.
constexpr uint32_t FlagLowBattery = 0x200;

// server: the server's text when the library gives one.
using ConnectCallback =
    std::function<void(Handle connection, bool connected, const std::optional<std::string>& server)>;
using ConnectionStateCallback = std::function<void(Handle connection, int state)>;
using LoopCallback = std::function<void(Handle connection, int operation, const std::vector<Loop>& loops)>;
using LoopTriggerCallback =
    std::function<void(Handle eventData, int operation, const std::vector<LoopTrigger>& triggers)>;
using PassingCallback = std::function<void(Handle eventData, int key, const std::vector<Passing>& passings)>;

class Sdk {
public:
    virtual ~Sdk() = default;

    virtual Handle SdkAlloc(const std::string& application, int flags) = 0;
    virtual void SdkDealloc(Handle sdk) = 0;
    virtual Handle HandleAlloc(Handle sdk, int flags) = 0;
    virtual void HandleDealloc(Handle sdk, Handle connection) = 0;
    // Live passings, with history from `from` resent first (0: none).
    virtual Handle EventDataHandleAllocLiveWithResend(Handle connection, Time from, int flags) = 0;
    // History between `from` and `to` only.
    virtual Handle EventDataHandleAllocResend(Handle connection, Time from, Time to, int flags) = 0;
    virtual void EventDataHandleDealloc(Handle connection, Handle eventData) = 0;

    virtual void NotifyConnect(Handle connection, ConnectCallback callback) = 0;
    virtual void NotifyConnectionState(Handle connection, ConnectionStateCallback callback) = 0;
    virtual void NotifyLoop(Handle connection, LoopCallback callback) = 0;
    virtual void NotifyLoopTrigger(Handle eventData, LoopTriggerCallback callback) = 0;
    virtual void NotifyPassing(Handle eventData, PassingCallback callback) = 0;
    virtual void ObjectDataSubscribe(Handle connection, int what) = 0;
    // count: the most passings to deliver (per batch for live data, in all for history).
    virtual void EventDataSubscribe(Handle eventData, int what, int count, int flags) = 0;

    virtual void Connect(Handle connection, const std::string& address, const std::string& user,
                         const std::string& password, int flags) = 0;
    virtual void Disconnect(Handle connection) = 0;
    // Delivers what is waiting, through the callbacks, for at most timeoutUs.
    virtual void MessageQueueProcess(Handle sdk, int flags, int64_t timeoutUs, int reserved) = 0;

    virtual Time TimeGetUtc(Handle connection) = 0;
    // Writes the time as text into buffer, always terminated, cut to size.
    virtual void GetTimeAsString(char* buffer, std::size_t size, Time time, int zone, int format) = 0;
    virtual std::optional<User> GetUser(Handle connection) = 0;
    virtual int GetConnectionErrorNumber(Handle connection) = 0;
    virtual std::string GetConnectionErrorString(Handle connection) = 0;
    // The connection an event-data handle belongs to.
    virtual Handle EventDataGetApplianceHandle(Handle eventData) = 0;
    virtual std::optional<Loop> LoopFind(Handle connection, uint32_t loopId) = 0;
    virtual std::optional<Transponder> TransponderFind(Handle connection, uint32_t transponderId) = 0;
};

// The library the program uses for the X2 link: the simulated server.
std::unique_ptr<Sdk> MakeSdk();

} // namespace x2
