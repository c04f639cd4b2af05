#include "keldra/net/httpconnection.h"

#include "keldra/util/debuglog.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <poll.h>
#include <thread>

namespace {
constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr std::string_view kCrLf = "\r\n";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool SameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The whole text as a number of that base; anything else (empty, signs, blanks) is no number.
// Values past the buffer's size can never be framed and are capped there.
bool ReadSize(std::string_view text, int base, uint64_t& value) {
    if (text.empty())
        return false;
    value = 0;
    for (const char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        value = std::min<uint64_t>(value * uint64_t(base) + uint64_t(digit), uint64_t(1) << 40);
    }
    return true;
}

struct ChunkWalk {
    size_t length = 0;      // up to and with the blank line that ends the body; 0 while not all there
    bool malformed = false; // no more bytes can make it whole
};

// Walks a chunked body from its first size line; body (when given) gets the data of every
// whole chunk walked.
ChunkWalk WalkChunks(std::string_view chunks, std::string* body) {
    size_t pos = 0;
    for (;;) {
        const size_t lineEnd = chunks.find(kCrLf, pos);
        if (lineEnd == std::string_view::npos)
            return {};
        std::string_view line = chunks.substr(pos, lineEnd - pos);
        line = Trimmed(line.substr(0, line.find(';'))); // chunk extensions are ignored
        uint64_t size = 0;
        if (!ReadSize(line, 16, size))
            return {0, true};
        pos = lineEnd + kCrLf.size();
        if (size == 0) {
            // Trailer lines, if any, up to the blank line.
            if (chunks.substr(pos, kCrLf.size()) == kCrLf)
                return {pos + kCrLf.size()};
            const size_t end = chunks.find(kHeaderEnd, pos);
            return {end == std::string_view::npos ? 0 : end + kHeaderEnd.size()};
        }
        if (size > chunks.size() - pos)
            return {};
        if (body)
            body->append(chunks.substr(pos, size_t(size)));
        pos += size_t(size);
        if (chunks.size() - pos < kCrLf.size())
            return {};
        if (chunks.substr(pos, kCrLf.size()) != kCrLf)
            return {0, true};
        pos += kCrLf.size();
    }
}

struct Framing {
    size_t length = 0; // of the whole reply; 0 while it is not all there
    HttpConnection::ReplyFault fault = HttpConnection::ReplyFault::None;
};

// The received bytes as a reply: its length when whole, or what keeps them from ever being one.
Framing FrameReply(std::string_view received) {
    using Fault = HttpConnection::ReplyFault;
    const size_t headerEnd = received.find(kHeaderEnd);
    if (headerEnd == std::string_view::npos)
        return {};
    const size_t bodyStart = headerEnd + kHeaderEnd.size();
    // Chunks frame the body whatever length is given besides.
    if (http::isChunkBased(received)) {
        const ChunkWalk walk = WalkChunks(received.substr(bodyStart), nullptr);
        if (walk.malformed)
            return {0, Fault::BadChunk};
        return {walk.length == 0 ? 0 : bodyStart + walk.length};
    }
    std::string_view number;
    uint64_t size = 0;
    if (!http::HeaderValue(received, "Content-Length", number) || !ReadSize(number, 10, size) || size == 0 ||
        bodyStart + size > SocketPackets::kBufferSize)
        return {0, Fault::NoLength};
    if (bodyStart + size > received.size())
        return {};
    return {size_t(bodyStart + size)};
}
} // namespace

namespace http {
bool HeaderValue(std::string_view message, std::string_view name, std::string_view& value) {
    const size_t headEnd = message.find(kHeaderEnd);
    const std::string_view head =
        message.substr(0, headEnd == std::string_view::npos ? message.size() : headEnd);
    for (size_t pos = 0; pos < head.size();) {
        const size_t cr = head.find(kCrLf, pos);
        const std::string_view line =
            head.substr(pos, cr == std::string_view::npos ? std::string_view::npos : cr - pos);
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos && SameWord(line.substr(0, colon), name)) {
            value = Trimmed(line.substr(colon + 1));
            return true;
        }
        if (cr == std::string_view::npos)
            break;
        pos = cr + kCrLf.size();
    }
    return false;
}

bool isChunkBased(std::string_view text) {
    std::string_view value;
    if (!HeaderValue(text, "Transfer-Encoding", value))
        return false;
    // The last coding applied is the one the framing follows.
    const size_t comma = value.rfind(',');
    return SameWord(Trimmed(comma == std::string_view::npos ? value : value.substr(comma + 1)), "chunked");
}

bool isChunkBased(const char* text) {
    return text && isChunkBased(std::string_view(text));
}

bool ReplyBody(std::string_view reply, std::string& body) {
    body.clear();
    const size_t headerEnd = reply.find(kHeaderEnd);
    if (headerEnd == std::string_view::npos)
        return false;
    const std::string_view rest = reply.substr(headerEnd + kHeaderEnd.size());
    if (!isChunkBased(reply)) {
        body = rest;
        return true;
    }
    // A reply cut short keeps its whole chunks; one without a single whole chunk nor an end has none.
    return WalkChunks(rest, &body).length != 0 || !body.empty();
}
} // namespace http

HttpConnection::HttpConnection(const std::string& host) : ClientOpenConnection(FixedAddress, false) {
    SetIP(host);
    SetPort(kPort);
}

HttpConnection::~HttpConnection() = default;

std::string HttpConnection::HtmlPost(const char* path, const std::string& body) const {
    if (DebugLog::GetDebugLevel() & DebugLevel::Entry)
        OutPutToDebugFile(QStringLiteral("HttpConnection"), __LINE__, QStringLiteral("HtmlPost"),
                          DebugLevel::Entry, 0);
    std::string request;
    request.reserve(body.size() + 256);
    request += "POST ";
    request += path ? path : "";
    request += " HTTP/1.1\r\n";
    request += "Host: " + m_IP + "\r\n";
    request += "User-Agent: Quorlap\r\n";
    request += "Accept: */*\r\n";
    request += "Vary:Accept-Encoding\r\n";
    request += "Connection: close\r\n";
    request += "Content-Type: application/x-www-form-urlencoded\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    request += body;
    return request;
}

uint32_t HttpConnection::getPacketReadOffset() const {
    return uint32_t(FrameReply(std::string_view(ReceiveBuffer(), m_InLength)).length);
}

void HttpConnection::DisConnect() {
    // The bytes go with the link: what they lacked is told now or never. Any byte is the
    // server's answer, a head cut short as much as a body: asking again would only cost the wait again.
    if (m_InLength > 0 && m_ReplyFault == ReplyFault::None) {
        const Framing framing = FrameReply(std::string_view(ReceiveBuffer(), m_InLength));
        m_ReplyFault = framing.fault != ReplyFault::None ? framing.fault : ReplyFault::CutShort;
    }
    ClientOpenConnection::DisConnect();
}

double HttpConnection::Exchange(const std::string& request) {
    using namespace std::chrono;
    // Whatever an earlier request left unsent must not go out in front of this one.
    m_OutPackets.clear();
    m_ReplyFault = ReplyFault::None;
    DiscardSendBuffer();
    // A caller that has given up (its user cancelled) starts no new request.
    if (m_WaitHook && !m_WaitHook())
        return 0;
    AddPacketOut(request);
    SendPackets();
    const int64_t start = NowMs();
    // A request too large for the send buffer was logged and dropped: there is nothing
    // to wait for, and a server would only wait for it in turn.
    if (SendLength() == 0)
        return 0;
    Startup();
    const int64_t deadline = start + m_ReplyTimeLimit.count();
    while (HandlingState()) {
        const int64_t now = NowMs();
        if (now >= deadline || (m_WaitHook && !m_WaitHook())) {
            DisConnect();
            break;
        }
        // A reply that no more bytes can mend is not waited on.
        if (m_InLength > 0 &&
            FrameReply(std::string_view(ReceiveBuffer(), m_InLength)).fault != ReplyFault::None) {
            DisConnect();
            break;
        }
        WaitForSocket(milliseconds(std::min<int64_t>(10, deadline - now)));
    }
    return double(NowMs() - start) * 0.001;
}

void HttpConnection::WaitForSocket(std::chrono::milliseconds most) const {
    const int state = GetState();
    if (m_Socket == kNoSocket || (state != Linked && state != WaitConnect)) {
        std::this_thread::sleep_for(std::min(most, std::chrono::milliseconds(1)));
        return;
    }
    short events = POLLIN;
    if (state == WaitConnect || SendBufferPending() || !m_OutPackets.empty())
        events |= POLLOUT;
    pollfd p{m_Socket, events, 0};
    ::poll(&p, 1, int(most.count()));
}

int64_t HttpConnection::NowMs() const {
    return m_Clock ? m_Clock() : ClientOpenConnection::NowMs();
}

MiCDateTime HttpConnection::Now() const {
    return MiCDateTime();
}

bool HttpConnection::IsConnected() const {
    if (m_FailureLog.size() < 5)
        return true;
    const int64_t now = Now().GetSeconds();
    if (now - m_LastSuccess.GetSeconds() <= 60)
        return now - m_FailureLog.back().GetSeconds() > 5;
    return now - m_LastFailure.GetSeconds() > 60;
}

void HttpConnection::SetConnectionOk() {
    m_LastSuccess = Now();
    m_FailureLog.clear();
}

void HttpConnection::SetConnectionFailed() {
    m_LastFailure = Now();
    m_FailureLog.push_back(m_LastFailure);
}

void HttpConnection::Disconnect() {
    m_LastFailure = Now();
    m_FailureLog.insert(m_FailureLog.end(), 5, m_LastFailure);
}
