#pragma once

#include "quorlink/x2sdk.h"

#include <cstddef>
#include <functional>
#include <map>
#include <random>

namespace x2 {

// An X2 server inside the process, for tracks and demonstrations without one: a few karts lap
// one loop, and every passing since an hour before start can be resent. The world moves on only
// inside MessageQueueProcess, up to the clock's time.
class SimulatedServer : public Sdk {
public:
    using Clock = std::function<Time()>;
    static constexpr int Karts = 8;
    static constexpr uint32_t FirstTransponderId = 101; // ids of the library, numbers 1 to Karts
    static constexpr uint32_t LoopId = 1;
    static constexpr Time HistoryUs = 60LL * 60'000'000; // made before the first connection
    static constexpr Time TriggerEveryUs = 5LL * 60'000'000;
    static Time SystemClock();

    explicit SimulatedServer(Clock clock = SystemClock, uint32_t seed = 1);

    Handle SdkAlloc(const std::string& application, int flags) override;
    void SdkDealloc(Handle sdk) override;
    Handle HandleAlloc(Handle sdk, int flags) override;
    void HandleDealloc(Handle sdk, Handle connection) override;
    Handle EventDataHandleAllocLiveWithResend(Handle connection, Time from, int flags) override;
    Handle EventDataHandleAllocResend(Handle connection, Time from, Time to, int flags) override;
    void EventDataHandleDealloc(Handle connection, Handle eventData) override;
    void NotifyConnect(Handle connection, ConnectCallback callback) override;
    void NotifyConnectionState(Handle connection, ConnectionStateCallback callback) override;
    void NotifyLoop(Handle connection, LoopCallback callback) override;
    void NotifyLoopTrigger(Handle eventData, LoopTriggerCallback callback) override;
    void NotifyPassing(Handle eventData, PassingCallback callback) override;
    void ObjectDataSubscribe(Handle connection, int what) override;
    void EventDataSubscribe(Handle eventData, int what, int count, int flags) override;
    void Connect(Handle connection, const std::string& address, const std::string& user,
                 const std::string& password, int flags) override;
    void Disconnect(Handle connection) override;
    void MessageQueueProcess(Handle sdk, int flags, int64_t timeoutUs, int reserved) override;
    Time TimeGetUtc(Handle connection) override;
    void GetTimeAsString(char* buffer, std::size_t size, Time time, int zone, int format) override;
    std::optional<User> GetUser(Handle connection) override;
    int GetConnectionErrorNumber(Handle connection) override;
    std::string GetConnectionErrorString(Handle connection) override;
    Handle EventDataGetApplianceHandle(Handle eventData) override;
    std::optional<Loop> LoopFind(Handle connection, uint32_t loopId) override;
    std::optional<Transponder> TransponderFind(Handle connection, uint32_t transponderId) override;

    // Every passing made so far, in time order.
    const std::vector<Passing>& History() const { return m_History; }

private:
    enum class Link { Idle, Requested, Connected, Refused };
    struct ConnectionRecord {
        Handle sdk = 0;
        Link link = Link::Idle;
        std::string address;
        std::string user;
        bool loopsSubscribed = false;
        ConnectCallback onConnect;
        ConnectionStateCallback onState;
        LoopCallback onLoops;
    };
    struct EventData {
        Handle connection = 0;
        Time from = 0;            // history from here; 0: none
        Time to = 0;              // history-only handles end here
        bool live = true;         // go on with live passings after the history
        std::size_t next = 0;     // next passing of m_History to look at
        std::size_t liveFrom = 0; // passings from here on are live
        bool started = false;     // the first delivery placed the cursors
        int maxPassings = 0;      // live: per batch; history: in all (0: no limit)
        int resent = 0;
        bool passingsSubscribed = false;
        bool triggersSubscribed = false;
        std::size_t nextTrigger = 0;
        PassingCallback onPassings;
        LoopTriggerCallback onTriggers;
    };
    struct Kart {
        Time next = 0;
        Time lapUs = 0;
        int laps = 0;
    };

    Handle NewHandle() { return ++m_LastHandle; }
    void AdvanceTo(Time now);
    void Deliver(Handle connection, ConnectionRecord& c);
    void DeliverPassings(Handle eventData, EventData& e);
    void DeliverTriggers(Handle eventData, EventData& e);

    Clock m_Clock;
    std::mt19937 m_Random;
    Handle m_LastHandle = 0;
    std::map<Handle, bool> m_Sdks;
    std::map<Handle, ConnectionRecord> m_Connections;
    std::map<Handle, EventData> m_EventData;
    std::vector<Kart> m_Karts;
    std::vector<Passing> m_History;
    std::vector<LoopTrigger> m_Triggers;
    Time m_NextTrigger = 0;
    Time m_MadeUntil = 0;
    uint32_t m_Sequence = 0;
};

} // namespace x2
