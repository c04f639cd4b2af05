#pragma once

#include "quorlink/passing.h"
#include "quorlink/x2sdk.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

class IniFile;

// Where the X2 pump hands over: the frame's log queue and passing queue.
class X2FrameSink {
public:
    virtual ~X2FrameSink() = default;
    virtual bool LogQueueEmpty() const = 0;
    virtual void AppendLog(const std::string& line) = 0;
    virtual bool PassingQueueEmpty() const = 0;
    virtual void AppendPassing(const Passing& passing) = 0;
};

// A sink on two plain queues, as the frame holds them.
class X2QueueSink : public X2FrameSink {
public:
    X2QueueSink(std::deque<std::string>& log, PassingQueue& passings) : m_Log(log), m_Passings(passings) {}
    bool LogQueueEmpty() const override { return m_Log.empty(); }
    void AppendLog(const std::string& line) override { m_Log.push_back(line); }
    bool PassingQueueEmpty() const override { return m_Passings.empty(); }
    void AppendPassing(const Passing& passing) override { m_Passings.push_back(passing); }

private:
    std::deque<std::string>& m_Log;
    PassingQueue& m_Passings;
};

// Client of the X2 timing server: turns its passings into passing records and its events into
// log texts. The library calls back only inside Pump, so nothing here needs a lock.
class X2Client {
public:
    static constexpr const char* Section = "MyLapsX2";
    static constexpr const char* DefaultIp = "127.0.0.1";
    static constexpr const char* DefaultUser = "Pavik";
    static constexpr const char* DefaultPassword = "Pavik";
    static constexpr const char* HandlesFailed = "Failed to get the necessary handles to the MTA\n";

    // Reads IP, user and password from the profile (none: the defaults).
    X2Client(std::unique_ptr<x2::Sdk> sdk, IniFile* profile);
    ~X2Client();
    X2Client(const X2Client&) = delete;
    X2Client& operator=(const X2Client&) = delete;

    // Port open: allocates the handles, registers and subscribes, and asks the library to connect.
    void Connect();
    // Timer 8. Lets the library deliver, then hands over what waits when the frame's queues are
    // empty. Answers whether the server is connected.
    bool Pump(X2FrameSink& sink);
    // Before the link closes: one last delivery, and everything that waits goes to the sink,
    // after what the sink holds.
    void PumpToEnd(X2FrameSink& sink);
    // Dialog 301 (minutesLater above 0: history only) and dialog 302 (0: history, then live).
    bool RequestResend(int maxPassings, int minutesBack, int minutesLater);
    void Disconnect();

    bool IsConnected() const { return m_Connected; }
    // While only resent history is taken, live passings are dropped.
    bool IsHistoryOnly() const { return m_AcceptedKeys == std::vector<int>{x2::BatchKey::Resend}; }
    const std::vector<int>& AcceptedKeys() const { return m_AcceptedKeys; }

    const std::string& Ip() const { return m_Ip; }
    const std::string& User() const { return m_User; }
    const std::string& Password() const { return m_Password; }
    // Each stores the value in the profile and the client and drops the connection; the new value
    // takes effect at the next port open.
    void SetIp(const std::string& ip);
    void SetUser(const std::string& user);
    void SetPassword(const std::string& password);

    // Texts and passings the pump has not yet handed to the frame.
    const std::deque<std::string>& PendingMessages() const { return m_Messages; }
    const PassingQueue& PendingPassings() const { return m_Passings; }

    // The record a library passing becomes, its transponder number already looked up.
    static Passing ToPassingRecord(const x2::Passing& passing, uint32_t transponderNumber);
    // The text for connection state 9, by the library's error number.
    static std::string ServerCloseReason(int errorNumber);

private:
    void OnConnect(x2::Handle connection, bool connected, const std::optional<std::string>& server);
    void OnConnectionState(x2::Handle connection, int state);
    void OnLoops(int operation, const std::vector<x2::Loop>& loops);
    void OnLoopTriggers(x2::Handle eventData, int operation, const std::vector<x2::LoopTrigger>& triggers);
    void OnPassings(x2::Handle eventData, int key, const std::vector<x2::Passing>& passings);
    // The delivery of Pump; all: into queues that hold something too.
    void HandOver(X2FrameSink& sink, bool all);
    std::string TimeText(x2::Time time);
    void Store(const char* key, const std::string& value);

    std::string m_Ip;
    std::string m_User;
    std::string m_Password;
    x2::Handle m_SdkHandle = 0;
    x2::Handle m_Connection = 0;
    x2::Handle m_EventData = 0;

    // Shared with the callbacks.
    bool m_Connected = false;
    std::deque<std::string> m_Messages;
    PassingQueue m_Passings;
    std::vector<int> m_AcceptedKeys;

    IniFile* m_Profile;
    std::unique_ptr<x2::Sdk> m_Sdk;
};
