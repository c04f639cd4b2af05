/*
 * Plays a timing server inside the process: kart passings and loop triggers are made up to the
 * clock's time and handed out through the registered callbacks. AdvanceTo appends to two shared
 * lists, m_History and m_Triggers, and each event-data handle reads them through its own cursors.
 * A client allocates an sdk, a connection and an event-data handle, registers callbacks and
 * subscribes, then calls Connect; nothing is answered until MessageQueueProcess runs. That call
 * advances the world, answers pending connects and then delivers passings and triggers.
 * Registrations on an unknown handle are dropped silently.
 */
#include "quorlink/x2simulatedserver.h"

#include <QDateTime>
#include <algorithm>
#include <chrono>
#include <cstring>

namespace x2 {

namespace {
constexpr Time BaseLapUs = 38'000'000;
// Kart 7, the last, has a base lap of 38.0 + 7 * 0.6 = 42.2 s.
constexpr Time LapStepUs = 600'000;    // each kart a little slower than the one before
// Must stay below the shortest base lap: 38.0 - 1.2 = 36.8 s is still positive, so every passing
// moves its kart forward and the loop in AdvanceTo ends.
constexpr int JitterUs = 1'200'000;    // plus or minus
constexpr Time StartGapUs = 2'500'000; // between the karts' first passings
// An index into m_Karts, not a transponder id: index 7 has id 108 and number 8.
constexpr int LowBatteryKart = SimulatedServer::Karts - 1;
constexpr int LowBatteryEvery = 20; // laps

const Loop TheLoop{SimulatedServer::LoopId, "Start/Finish", "Finish line loop (simulated)"};
} // namespace

Time SimulatedServer::SystemClock() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Starts the world an hour in the past and runs it up to now, so history exists before the first
// client connects. Kart i first passes i * 2.5 s after the start, kart 7 at 17.5 s.
SimulatedServer::SimulatedServer(Clock clock, uint32_t seed) : m_Clock(std::move(clock)), m_Random(seed) {
    const Time start = m_Clock() - HistoryUs;
    for (int i = 0; i < Karts; ++i)
        m_Karts.push_back(Kart{start + i * StartGapUs, BaseLapUs + i * LapStepUs, 0});
    m_NextTrigger = start + TriggerEveryUs;
    m_MadeUntil = start;
    AdvanceTo(m_Clock());
}

// Makes all passings and triggers up to and including now. The kart with the earliest next passing
// is taken each time, so m_History stays sorted by time across karts; the binary search in
// DeliverPassings depends on that.
void SimulatedServer::AdvanceTo(Time now) {
    // A clock that stands still or steps back adds nothing, and what was made before stays.
    if (now <= m_MadeUntil)
        return;
    std::uniform_int_distribution<int> jitter(-JitterUs, JitterUs);
    std::uniform_int_distribution<int> hits(20, 60);
    std::uniform_int_distribution<int> strength(90, 160);
    for (;;) {
        auto kart = std::min_element(m_Karts.begin(), m_Karts.end(),
                                     [](const Kart& a, const Kart& b) { return a.next < b.next; });
        if (kart->next > now)
            break;
        const int index = static_cast<int>(kart - m_Karts.begin());
        Passing p;
        p.transponderId = FirstTransponderId + index;
        p.utcTime = kart->next;
        p.sequence = ++m_Sequence;
        // laps is read before it is raised, so the flag first falls on the kart's 20th passing
        // (laps is 19), then on the 40th.
        if (index == LowBatteryKart && kart->laps % LowBatteryEvery == LowBatteryEvery - 1)
            p.flags |= FlagLowBattery;
        p.hits = static_cast<uint16_t>(hits(m_Random));
        p.strength = static_cast<uint16_t>(strength(m_Random));
        m_History.push_back(p);
        ++kart->laps;
        // For kart 0 the next passing comes 36.8 to 39.2 s later.
        kart->next += kart->lapUs + jitter(m_Random);
    }
    // In the units of LoopTrigger this is -70 to -50 dBm, and below 15.0 to 25.0 degrees.
    std::uniform_int_distribution<int> triggerStrength(-7000, -5000);
    std::uniform_int_distribution<int> temperature(150, 250);
    // A loop rather than a single step, since one long gap between calls can span several trigger
    // times.
    for (; m_NextTrigger <= now; m_NextTrigger += TriggerEveryUs)
        m_Triggers.push_back(LoopTrigger{m_NextTrigger, m_NextTrigger, LoopId,
                                         static_cast<int16_t>(triggerStrength(m_Random)),
                                         static_cast<int16_t>(temperature(m_Random))});
    m_MadeUntil = now;
}

// Sdk, connection and event-data handles come from one counter that starts at 1, so their numbers
// differ and 0 stays free for "none".
Handle SimulatedServer::SdkAlloc(const std::string&, int) {
    const Handle h = NewHandle();
    m_Sdks[h] = true;
    return h;
}

void SimulatedServer::SdkDealloc(Handle sdk) {
    m_Sdks.erase(sdk);
    for (auto it = m_Connections.begin(); it != m_Connections.end();) {
        if (it->second.sdk == sdk)
            it = m_Connections.erase(it);
        else
            ++it;
    }
}

Handle SimulatedServer::HandleAlloc(Handle sdk, int) {
    if (!m_Sdks.count(sdk))
        return 0;
    const Handle h = NewHandle();
    m_Connections[h].sdk = sdk;
    return h;
}

// Takes the connection's event-data handles along, so their callbacks are not called again.
void SimulatedServer::HandleDealloc(Handle, Handle connection) {
    m_Connections.erase(connection);
    std::erase_if(m_EventData, [connection](const auto& e) { return e.second.connection == connection; });
}

Handle SimulatedServer::EventDataHandleAllocLiveWithResend(Handle connection, Time from, int) {
    if (!m_Connections.count(connection))
        return 0;
    const Handle h = NewHandle();
    EventData& e = m_EventData[h];
    e.connection = connection;
    e.from = from;
    e.live = true;
    return h;
}

// Refuses a range that ends before it starts. Equal ends are accepted and match passings at
// exactly that time.
Handle SimulatedServer::EventDataHandleAllocResend(Handle connection, Time from, Time to, int) {
    if (!m_Connections.count(connection) || to < from)
        return 0;
    const Handle h = NewHandle();
    EventData& e = m_EventData[h];
    e.connection = connection;
    e.from = from;
    e.to = to;
    e.live = false;
    return h;
}

void SimulatedServer::EventDataHandleDealloc(Handle, Handle eventData) {
    m_EventData.erase(eventData);
}

void SimulatedServer::NotifyConnect(Handle connection, ConnectCallback callback) {
    if (auto it = m_Connections.find(connection); it != m_Connections.end())
        it->second.onConnect = std::move(callback);
}

void SimulatedServer::NotifyConnectionState(Handle connection, ConnectionStateCallback callback) {
    if (auto it = m_Connections.find(connection); it != m_Connections.end())
        it->second.onState = std::move(callback);
}

void SimulatedServer::NotifyLoop(Handle connection, LoopCallback callback) {
    if (auto it = m_Connections.find(connection); it != m_Connections.end())
        it->second.onLoops = std::move(callback);
}

void SimulatedServer::NotifyLoopTrigger(Handle eventData, LoopTriggerCallback callback) {
    if (auto it = m_EventData.find(eventData); it != m_EventData.end())
        it->second.onTriggers = std::move(callback);
}

void SimulatedServer::NotifyPassing(Handle eventData, PassingCallback callback) {
    if (auto it = m_EventData.find(eventData); it != m_EventData.end())
        it->second.onPassings = std::move(callback);
}

// Has to come before the delivery that answers Connect, because the loop list is sent there and
// not again until another Connect.
void SimulatedServer::ObjectDataSubscribe(Handle connection, int what) {
    if (auto it = m_Connections.find(connection); it != m_Connections.end() && what == Subscription::Loops)
        it->second.loopsSubscribed = true;
}

void SimulatedServer::EventDataSubscribe(Handle eventData, int what, int count, int) {
    auto it = m_EventData.find(eventData);
    if (it == m_EventData.end())
        return;
    if (what == Subscription::Passings) {
        it->second.passingsSubscribed = true;
        // A negative count becomes 0, which means no limit.
        it->second.maxPassings = std::max(count, 0);
    } else if (what == Subscription::LoopTriggers) {
        it->second.triggersSubscribed = true;
    }
}

// Records the request and calls nothing back; Deliver answers it. The password is tested for being
// empty and not kept.
void SimulatedServer::Connect(Handle connection, const std::string& address, const std::string& user,
                              const std::string& password, int) {
    auto it = m_Connections.find(connection);
    if (it == m_Connections.end())
        return;
    it->second.address = address;
    it->second.user = user;
    // Only an empty account is refused; the answer comes with the next delivery.
    it->second.link = (user.empty() || password.empty()) ? Link::Refused : Link::Requested;
}

// Makes no state callback. Event-data handles keep their cursors, so passings made while
// disconnected arrive as live ones after a new Connect.
void SimulatedServer::Disconnect(Handle connection) {
    if (auto it = m_Connections.find(connection); it != m_Connections.end())
        it->second.link = Link::Idle;
}

// Returns without waiting, whatever the timeout. Connections are answered before events are handed
// out, so a connection accepted in this call gets its passings in the same call.
void SimulatedServer::MessageQueueProcess(Handle sdk, int, int64_t, int) {
    if (!m_Sdks.count(sdk))
        return;
    AdvanceTo(m_Clock());
    // Callbacks may call back in; walk copies of the handles and look each up again.
    std::vector<Handle> connections;
    for (const auto& [h, c] : m_Connections)
        if (c.sdk == sdk)
            connections.push_back(h);
    for (Handle h : connections)
        if (auto it = m_Connections.find(h); it != m_Connections.end())
            Deliver(h, it->second);

    std::vector<Handle> events;
    for (const auto& [h, e] : m_EventData)
        events.push_back(h);
    for (Handle h : events) {
        auto it = m_EventData.find(h);
        if (it == m_EventData.end())
            continue;
        auto c = m_Connections.find(it->second.connection);
        if (c == m_Connections.end() || c->second.sdk != sdk || c->second.link != Link::Connected)
            continue;
        DeliverPassings(h, it->second);
        // The passing callback may have freed this handle, which would leave the iterator invalid.
        if ((it = m_EventData.find(h)) != m_EventData.end())
            DeliverTriggers(h, it->second);
    }
}

// Answers one pending Connect and does nothing for other link states.
void SimulatedServer::Deliver(Handle connection, ConnectionRecord& c) {
    if (c.link != Link::Requested && c.link != Link::Refused)
        return;
    const bool refused = c.link == Link::Refused;
    // Set before the callbacks run, so GetUser already works inside onConnect, and a Connect made
    // from a callback is kept for the next delivery.
    c.link = refused ? Link::Idle : Link::Connected;
    // Copies: a callback may free the connection.
    const auto onState = c.onState;
    const auto onConnect = c.onConnect;
    const auto onLoops = c.loopsSubscribed ? c.onLoops : LoopCallback();
    const std::string address = c.address;
    if (onState) {
        onState(connection, ConnectionState::Connecting);
        onState(connection, ConnectionState::Authenticating);
    }
    if (refused) {
        if (onState)
            onState(connection, ConnectionState::AuthenticationFailed);
        return;
    }
    if (onConnect)
        onConnect(connection, true, address);
    if (onState)
        onState(connection, ConnectionState::Streaming);
    if (onLoops)
        onLoops(connection, Operation::Select, {TheLoop});
}

// Cursors are moved and batches filled before the first callback, and e is not touched after it.
void SimulatedServer::DeliverPassings(Handle eventData, EventData& e) {
    if (!e.passingsSubscribed || !e.onPassings)
        return;
    if (!e.started) {
        // What exists at the first delivery is history; what comes later is live.
        e.started = true;
        e.liveFrom = m_History.size();
        e.next = e.liveFrom;
        if (e.from != 0) {
            // Finds the first passing at or after `from`; a time later than all history gives the
            // end, so nothing is resent.
            auto first = std::lower_bound(m_History.begin(), m_History.end(), e.from,
                                          [](const Passing& p, Time t) { return p.utcTime < t; });
            e.next = static_cast<std::size_t>(first - m_History.begin());
        }
    }
    const auto callback = e.onPassings; // the callback may free this handle
    std::vector<Passing> batch;
    if (!e.live) {
        // History only: every passing up to `to`, also those made after the request.
        while (e.next < m_History.size() && m_History[e.next].utcTime <= e.to &&
               (e.maxPassings == 0 || e.resent < e.maxPassings)) {
            batch.push_back(m_History[e.next++]);
            ++e.resent;
        }
        if (!batch.empty())
            callback(eventData, BatchKey::Resend, batch);
        return;
    }
    while (e.next < e.liveFrom && (e.maxPassings == 0 || e.resent < e.maxPassings)) {
        batch.push_back(m_History[e.next++]);
        ++e.resent;
    }
    // Skips history the limit left out. With 700 passings, a start at 650 and a limit of 30, 650
    // to 679 are resent, 680 to 699 are dropped and live data begins at 700.
    e.next = std::max(e.next, e.liveFrom);
    std::vector<std::vector<Passing>> live;
    // Splits live data by the limit: 25 new passings with a limit of 10 go out as 10, 10 and 5.
    while (e.next < m_History.size()) {
        if (live.empty() || (e.maxPassings > 0 && static_cast<int>(live.back().size()) >= e.maxPassings))
            live.emplace_back();
        live.back().push_back(m_History[e.next++]);
    }
    if (!batch.empty())
        callback(eventData, BatchKey::Resend, batch);
    for (const auto& b : live)
        callback(eventData, BatchKey::Live, b);
}

// Triggers have no history: the first call places the cursor at the end. With 12 triggers it
// stores 13; once a 13th exists, the slice starts at index 12 and 14 is stored.
void SimulatedServer::DeliverTriggers(Handle eventData, EventData& e) {
    if (!e.triggersSubscribed || !e.onTriggers || !e.live)
        return;
    if (e.nextTrigger == 0)
        e.nextTrigger = m_Triggers.size() + 1; // stored one past, so 0 means not yet placed
    if (e.nextTrigger - 1 >= m_Triggers.size())
        return;
    std::vector<LoopTrigger> fresh(m_Triggers.begin() + static_cast<std::ptrdiff_t>(e.nextTrigger - 1),
                                   m_Triggers.end());
    e.nextTrigger = m_Triggers.size() + 1;
    const auto callback = e.onTriggers;
    callback(eventData, Operation::Insert, fresh);
}

Time SimulatedServer::TimeGetUtc(Handle) {
    return m_Clock();
}

// Writes UTC whatever zone and format say, with microseconds cut to milliseconds. The full text
// has 23 characters and needs a buffer of 24; a size of 11 leaves just the date.
void SimulatedServer::GetTimeAsString(char* buffer, std::size_t size, Time time, int, int) {
    if (!buffer || size == 0)
        return;
    const QByteArray text = QDateTime::fromMSecsSinceEpoch(time / 1000, Qt::UTC)
                                .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
                                .toLatin1();
    const std::size_t n = std::min(size - 1, static_cast<std::size_t>(text.size()));
    std::memcpy(buffer, text.constData(), n);
    buffer[n] = '\0';
}

std::optional<User> SimulatedServer::GetUser(Handle connection) {
    auto it = m_Connections.find(connection);
    if (it == m_Connections.end() || it->second.link != Link::Connected)
        return std::nullopt;
    return User{it->second.user, " (simulated server)"};
}

// Stays 0 after a refused login too; the state callback reports that.
int SimulatedServer::GetConnectionErrorNumber(Handle) {
    return 0;
}

std::string SimulatedServer::GetConnectionErrorString(Handle) {
    return {};
}

Handle SimulatedServer::EventDataGetApplianceHandle(Handle eventData) {
    auto it = m_EventData.find(eventData);
    return it == m_EventData.end() ? 0 : it->second.connection;
}

std::optional<Loop> SimulatedServer::LoopFind(Handle connection, uint32_t loopId) {
    if (!m_Connections.count(connection) || loopId != LoopId)
        return std::nullopt;
    return TheLoop;
}

// Ids 101 to 108 are known; 103 gives number 3.
std::optional<Transponder> SimulatedServer::TransponderFind(Handle connection, uint32_t transponderId) {
    if (!m_Connections.count(connection) || transponderId < FirstTransponderId ||
        transponderId >= FirstTransponderId + Karts)
        return std::nullopt;
    return Transponder{transponderId, transponderId - FirstTransponderId + 1};
}

std::unique_ptr<Sdk> MakeSdk() {
    return std::make_unique<SimulatedServer>();
}

} // namespace x2
