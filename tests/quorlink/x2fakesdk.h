#pragma once

#include "quorlink/x2sdk.h"

#include <deque>
#include <map>
#include <string>
#include <thread>
#include <vector>

// Records every call as text ("Name(arg,arg)") and delivers scripted events only inside
// MessageQueueProcess, on the calling thread, to the callbacks registered at that moment.
class X2FakeSdk : public x2::Sdk {
public:
    // Handles it gives out; set one to 0 to make that allocation fail.
    x2::Handle sdkHandle = 10;
    x2::Handle connectionHandle = 20;
    x2::Handle eventDataHandle = 30; // the next event-data handle; each allocation adds 1

    // Answers of the look-ups.
    x2::Time utcNow = 0;
    std::optional<x2::User> user;
    int errorNumber = 0;
    std::string errorString;
    std::map<uint32_t, x2::Loop> loops;
    std::map<uint32_t, uint32_t> transponders; // id -> number

    std::vector<std::string> calls;
    // Calls whose name is in names, in order.
    std::vector<std::string> CallsNamed(std::initializer_list<const char*> names) const;
    // Calls other than the look-ups made from inside callbacks.
    std::vector<std::string> Commands() const;

    void ScriptConnect(bool connected, std::optional<std::string> server);
    void ScriptState(int state);
    void ScriptLoops(int operation, std::vector<x2::Loop> loops);
    void ScriptTriggers(int operation, std::vector<x2::LoopTrigger> triggers);
    void ScriptPassings(int key, std::vector<x2::Passing> passings);
    std::size_t Scripted() const { return m_Script.size(); }
    // Whether every callback so far ran inside MessageQueueProcess on its caller's thread.
    bool DeliveredOnlyInsideProcess() const { return m_DeliveredOutside == 0; }

    x2::Handle SdkAlloc(const std::string& application, int flags) override;
    void SdkDealloc(x2::Handle sdk) override;
    x2::Handle HandleAlloc(x2::Handle sdk, int flags) override;
    void HandleDealloc(x2::Handle sdk, x2::Handle connection) override;
    x2::Handle EventDataHandleAllocLiveWithResend(x2::Handle connection, x2::Time from, int flags) override;
    x2::Handle EventDataHandleAllocResend(x2::Handle connection, x2::Time from, x2::Time to,
                                          int flags) override;
    void EventDataHandleDealloc(x2::Handle connection, x2::Handle eventData) override;
    void NotifyConnect(x2::Handle connection, x2::ConnectCallback callback) override;
    void NotifyConnectionState(x2::Handle connection, x2::ConnectionStateCallback callback) override;
    void NotifyLoop(x2::Handle connection, x2::LoopCallback callback) override;
    void NotifyLoopTrigger(x2::Handle eventData, x2::LoopTriggerCallback callback) override;
    void NotifyPassing(x2::Handle eventData, x2::PassingCallback callback) override;
    void ObjectDataSubscribe(x2::Handle connection, int what) override;
    void EventDataSubscribe(x2::Handle eventData, int what, int count, int flags) override;
    void Connect(x2::Handle connection, const std::string& address, const std::string& user,
                 const std::string& password, int flags) override;
    void Disconnect(x2::Handle connection) override;
    void MessageQueueProcess(x2::Handle sdk, int flags, int64_t timeoutUs, int reserved) override;
    x2::Time TimeGetUtc(x2::Handle connection) override;
    // Writes "T" and the time, so a test sees which time was formatted.
    void GetTimeAsString(char* buffer, std::size_t size, x2::Time time, int zone, int format) override;
    std::optional<x2::User> GetUser(x2::Handle connection) override;
    int GetConnectionErrorNumber(x2::Handle connection) override;
    std::string GetConnectionErrorString(x2::Handle connection) override;
    x2::Handle EventDataGetApplianceHandle(x2::Handle eventData) override;
    std::optional<x2::Loop> LoopFind(x2::Handle connection, uint32_t loopId) override;
    std::optional<x2::Transponder> TransponderFind(x2::Handle connection, uint32_t transponderId) override;

private:
    template <typename... Args> void Record(const char* name, const Args&... args);
    void Deliver(const std::function<void()>& event);

    std::deque<std::function<void()>> m_Script;
    x2::Handle m_Connection = 0;
    x2::Handle m_EventData = 0; // the live one, latest allocated
    std::map<x2::Handle, x2::Handle> m_EventConnection;
    x2::ConnectCallback m_OnConnect;
    x2::ConnectionStateCallback m_OnState;
    x2::LoopCallback m_OnLoops;
    std::map<x2::Handle, x2::LoopTriggerCallback> m_OnTriggers;
    std::map<x2::Handle, x2::PassingCallback> m_OnPassings;
    bool m_InProcess = false;
    std::thread::id m_ProcessThread;
    int m_DeliveredOutside = 0;
};
