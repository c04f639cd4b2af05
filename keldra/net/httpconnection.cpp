#include "keldra/net/httpconnection.h"

#include "keldra/util/debuglog.h"

#include <algorithm>
#include <cstring>
#include <poll.h>
#include <thread>

namespace {
constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr std::string_view kContentLength = "Content-Length: ";
constexpr std::string_view kTransferEncoding = "Transfer-Encoding: ";

// The text from pos up to the next CR; false when no CR follows within the text.
bool LineFrom(std::string_view text, size_t pos, std::string_view& line) {
    const size_t cr = text.find('\r', pos);
    if (cr == std::string_view::npos)
        return false;
    line = text.substr(pos, cr - pos);
    return true;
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
} // namespace

namespace http {
bool isChunkBased(std::string_view text) {
    const size_t at = text.find(kTransferEncoding);
    if (at == std::string_view::npos)
        return false;
    const size_t value = at + kTransferEncoding.size();
    const size_t cr = text.find('\r', value);
    return text.substr(value, cr == std::string_view::npos ? std::string_view::npos : cr - value) ==
           "chunked";
}

bool isChunkBased(const char* text) {
    return text && isChunkBased(std::string_view(text));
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
    const std::string_view received(ReceiveBuffer(), m_InLength);
    const size_t headerEnd = received.find(kHeaderEnd);
    if (headerEnd == std::string_view::npos)
        return 0;
    size_t bodyStart = headerEnd + kHeaderEnd.size();
    std::string_view number;
    uint64_t size = 0;
    if (const size_t at = received.find(kContentLength); at != std::string_view::npos) {
        if (!LineFrom(received, at + kContentLength.size(), number) || !ReadSize(number, 10, size))
            return 0;
    } else if (http::isChunkBased(received)) {
        // Only the first chunk is framed; what follows it is dropped with the connection.
        if (!LineFrom(received, bodyStart, number) || !ReadSize(number, 16, size))
            return 0;
        bodyStart += number.size() + 1;
        if (bodyStart < received.size() && received[bodyStart] == '\n')
            ++bodyStart;
    } else {
        return 0;
    }
    if (size == 0 || bodyStart + size > received.size())
        return 0;
    return uint32_t(bodyStart + size);
}

double HttpConnection::Exchange(const std::string& request) {
    using namespace std::chrono;
    // Whatever an earlier request left unsent must not go out in front of this one.
    m_OutPackets.clear();
    DiscardSendBuffer();
    AddPacketOut(request);
    SendPackets();
    const auto start = steady_clock::now();
    // A request too large for the send buffer was logged and dropped: there is nothing
    // to wait for, and a server would only wait for it in turn.
    if (SendLength() == 0)
        return 0;
    Startup();
    const auto deadline = start + m_ReplyTimeLimit;
    while (HandlingState()) {
        const auto now = steady_clock::now();
        if (now >= deadline || (m_WaitHook && !m_WaitHook())) {
            DisConnect();
            break;
        }
        WaitForSocket(std::min(milliseconds(10), duration_cast<milliseconds>(deadline - now)));
    }
    return double(duration_cast<milliseconds>(steady_clock::now() - start).count()) * 0.001;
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
