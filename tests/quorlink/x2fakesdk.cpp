/*
 * Stands in for the X2 SDK: each override first records its call as text, and the ones that return
 * something answer from the public fields or from the handles given out so far. The Script methods
 * queue closures that run when the client calls MessageQueueProcess, so a test decides what
 * arrives and in which order. A closure looks up its callback and handle when it runs, not when it
 * is queued, so a script can be written before the client has allocated or registered. An event
 * without a registered callback is dropped silently.
 */
#include "tests/quorlink/x2fakesdk.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace {
// Ends the recursion of the template below. It has to come first, because the template finds names
// of this namespace only if they are declared before it.
void Append(std::ostringstream&) {}
template <typename T, typename... Rest>
void Append(std::ostringstream& out, const T& first, const Rest&... rest) {
    out << first;
    // The comma goes in only while arguments remain, so 20 and 1 give "20,1" with none at the end.
    if constexpr (sizeof...(rest) > 0)
        out << ',';
    Append(out, rest...);
}

// Queries that Commands leaves out. TimeGetUtc and GetTimeAsString are not among them, so those
// calls still count as commands.
const char* const LookUps[] = {
    "GetUser",  "GetConnectionErrorNumber", "GetConnectionErrorString", "EventDataGetApplianceHandle",
    "LoopFind", "TransponderFind"};
} // namespace

template <typename... Args> void X2FakeSdk::Record(const char* name, const Args&... args) {
    std::ostringstream out;
    out << name << '(';
    Append(out, args...);
    out << ')';
    calls.push_back(out.str());
}

// The added "(" makes the match exact: "NotifyConnect" does not pick up
// "NotifyConnectionState(20)". The order is that of calls, not of names; a name given twice yields
// its calls twice.
std::vector<std::string> X2FakeSdk::CallsNamed(std::initializer_list<const char*> names) const {
    std::vector<std::string> out;
    for (const std::string& c : calls)
        for (const char* n : names)
            if (c.rfind(std::string(n) + "(", 0) == 0)
                out.push_back(c);
    return out;
}

std::vector<std::string> X2FakeSdk::Commands() const {
    std::vector<std::string> out;
    for (const std::string& c : calls) {
        const std::string name = c.substr(0, c.find('('));
        if (std::none_of(std::begin(LookUps), std::end(LookUps), [&](const char* l) { return name == l; }))
            out.push_back(c);
    }
    return out;
}

// Checks flag and thread before running the event, so a delivery in the wrong place is counted
// even if the callback then throws. The count is never reset.
void X2FakeSdk::Deliver(const std::function<void()>& event) {
    if (!m_InProcess || std::this_thread::get_id() != m_ProcessThread)
        ++m_DeliveredOutside;
    event();
}

// The arguments are captured by value because the closure outlives this call; m_Connection is read
// through this at delivery.
void X2FakeSdk::ScriptConnect(bool connected, std::optional<std::string> server) {
    m_Script.push_back([this, connected, server] {
        if (m_OnConnect)
            Deliver([&] { m_OnConnect(m_Connection, connected, server); });
    });
}

void X2FakeSdk::ScriptState(int state) {
    m_Script.push_back([this, state] {
        if (m_OnState)
            Deliver([&] { m_OnState(m_Connection, state); });
    });
}

void X2FakeSdk::ScriptLoops(int operation, std::vector<x2::Loop> given) {
    m_Script.push_back([this, operation, given] {
        if (m_OnLoops)
            Deliver([&] { m_OnLoops(m_Connection, operation, given); });
    });
}

// Trigger and passing callbacks are kept per event-data handle, and the event goes to the latest
// one allocated. Once that handle is deallocated the event is dropped, even if an older handle
// still has a callback.
void X2FakeSdk::ScriptTriggers(int operation, std::vector<x2::LoopTrigger> triggers) {
    m_Script.push_back([this, operation, triggers] {
        auto it = m_OnTriggers.find(m_EventData);
        if (it != m_OnTriggers.end())
            Deliver([&] { it->second(m_EventData, operation, triggers); });
    });
}

void X2FakeSdk::ScriptPassings(int key, std::vector<x2::Passing> passings) {
    m_Script.push_back([this, key, passings] {
        auto it = m_OnPassings.find(m_EventData);
        if (it != m_OnPassings.end())
            Deliver([&] { it->second(m_EventData, key, passings); });
    });
}

x2::Handle X2FakeSdk::SdkAlloc(const std::string& application, int flags) {
    Record("SdkAlloc", application, flags);
    return sdkHandle;
}

void X2FakeSdk::SdkDealloc(x2::Handle sdk) {
    Record("SdkDealloc", sdk);
}

// Keeps the handle because the scripted connection events pass it to their callbacks.
x2::Handle X2FakeSdk::HandleAlloc(x2::Handle sdk, int flags) {
    Record("HandleAlloc", sdk, flags);
    m_Connection = connectionHandle;
    return connectionHandle;
}

void X2FakeSdk::HandleDealloc(x2::Handle sdk, x2::Handle connection) {
    Record("HandleDealloc", sdk, connection);
}

x2::Handle X2FakeSdk::EventDataHandleAllocLiveWithResend(x2::Handle connection, x2::Time from, int flags) {
    Record("EventDataHandleAllocLiveWithResend", connection, from, flags);
    // A zero handle is the scripted failure: the counter stays at 0, so later allocations fail
    // too, and m_EventData still names the previous allocation.
    if (!eventDataHandle)
        return 0;
    // Post-increment gives out the current value: the first allocation gets 30 and the next 31,
    // with live and resend sharing the counter.
    m_EventData = eventDataHandle++;
    m_EventConnection[m_EventData] = connection;
    return m_EventData;
}

x2::Handle X2FakeSdk::EventDataHandleAllocResend(x2::Handle connection, x2::Time from, x2::Time to,
                                                 int flags) {
    Record("EventDataHandleAllocResend", connection, from, to, flags);
    if (!eventDataHandle)
        return 0;
    m_EventData = eventDataHandle++;
    m_EventConnection[m_EventData] = connection;
    return m_EventData;
}

// Only the callbacks go; m_EventConnection keeps its entry, so EventDataGetApplianceHandle still
// answers for this handle.
void X2FakeSdk::EventDataHandleDealloc(x2::Handle connection, x2::Handle eventData) {
    Record("EventDataHandleDealloc", connection, eventData);
    m_OnPassings.erase(eventData);
    m_OnTriggers.erase(eventData);
}

// There is one slot, whatever the connection, so a second registration replaces the first.
void X2FakeSdk::NotifyConnect(x2::Handle connection, x2::ConnectCallback callback) {
    Record("NotifyConnect", connection);
    m_OnConnect = std::move(callback);
}

void X2FakeSdk::NotifyConnectionState(x2::Handle connection, x2::ConnectionStateCallback callback) {
    Record("NotifyConnectionState", connection);
    m_OnState = std::move(callback);
}

void X2FakeSdk::NotifyLoop(x2::Handle connection, x2::LoopCallback callback) {
    Record("NotifyLoop", connection);
    m_OnLoops = std::move(callback);
}

void X2FakeSdk::NotifyLoopTrigger(x2::Handle eventData, x2::LoopTriggerCallback callback) {
    Record("NotifyLoopTrigger", eventData);
    m_OnTriggers[eventData] = std::move(callback);
}

void X2FakeSdk::NotifyPassing(x2::Handle eventData, x2::PassingCallback callback) {
    Record("NotifyPassing", eventData);
    m_OnPassings[eventData] = std::move(callback);
}

void X2FakeSdk::ObjectDataSubscribe(x2::Handle connection, int what) {
    Record("ObjectDataSubscribe", connection, what);
}

void X2FakeSdk::EventDataSubscribe(x2::Handle eventData, int what, int count, int flags) {
    Record("EventDataSubscribe", eventData, what, count, flags);
}

// Has no effect beyond the record; the outcome reaches the client through ScriptConnect and
// ScriptState.
void X2FakeSdk::Connect(x2::Handle connection, const std::string& address, const std::string& userName,
                        const std::string& password, int flags) {
    Record("Connect", connection, address, userName, password, flags);
}

void X2FakeSdk::Disconnect(x2::Handle connection) {
    Record("Disconnect", connection);
}

// Runs the script until it is empty, including events that callbacks add meanwhile, and returns
// without waiting: the timeout is only recorded.
void X2FakeSdk::MessageQueueProcess(x2::Handle sdk, int flags, int64_t timeoutUs, int reserved) {
    Record("MessageQueueProcess", sdk, flags, timeoutUs, reserved);
    m_InProcess = true;
    m_ProcessThread = std::this_thread::get_id();
    while (!m_Script.empty()) {
        // Taken off the queue before it runs, so Scripted() seen from a callback no longer counts
        // the current event.
        auto event = std::move(m_Script.front());
        m_Script.pop_front();
        event();
    }
    m_InProcess = false;
}

x2::Time X2FakeSdk::TimeGetUtc(x2::Handle connection) {
    Record("TimeGetUtc", connection);
    return utcNow;
}

void X2FakeSdk::GetTimeAsString(char* buffer, std::size_t size, x2::Time time, int zone, int format) {
    Record("GetTimeAsString", size, time, zone, format);
    const std::string text = "T" + std::to_string(time);
    std::strncpy(buffer, text.c_str(), size);
    // strncpy writes no terminator when the text fills the buffer. With size 4 and time 12345 it
    // copies "T123", and this line makes it "T12"; size must be at least 1.
    buffer[size - 1] = '\0';
}

std::optional<x2::User> X2FakeSdk::GetUser(x2::Handle connection) {
    Record("GetUser", connection);
    return user;
}

int X2FakeSdk::GetConnectionErrorNumber(x2::Handle connection) {
    Record("GetConnectionErrorNumber", connection);
    return errorNumber;
}

std::string X2FakeSdk::GetConnectionErrorString(x2::Handle connection) {
    Record("GetConnectionErrorString", connection);
    return errorString;
}

x2::Handle X2FakeSdk::EventDataGetApplianceHandle(x2::Handle eventData) {
    Record("EventDataGetApplianceHandle", eventData);
    auto it = m_EventConnection.find(eventData);
    // An event-data handle that was never given out answers 0.
    return it == m_EventConnection.end() ? 0 : it->second;
}

std::optional<x2::Loop> X2FakeSdk::LoopFind(x2::Handle connection, uint32_t loopId) {
    Record("LoopFind", connection, loopId);
    auto it = loops.find(loopId);
    return it == loops.end() ? std::nullopt : std::optional<x2::Loop>(it->second);
}

std::optional<x2::Transponder> X2FakeSdk::TransponderFind(x2::Handle connection, uint32_t transponderId) {
    Record("TransponderFind", connection, transponderId);
    auto it = transponders.find(transponderId);
    if (it == transponders.end())
        return std::nullopt;
    // The map holds only the number, so the id is taken from the request.
    return x2::Transponder{transponderId, it->second};
}
