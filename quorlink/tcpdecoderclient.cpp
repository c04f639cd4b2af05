/*
 * Keeps a link to a decoder and passes its lines on in order. Each Poll first moves the inherited
 * state machine along, then logs a change of the link, and only then hands the received packets to
 * the handler. The profile supplies the address at construction, and DisConnect writes back the
 * one that was reached. PollToEnd repeats Poll before a close until the socket holds nothing
 * unread.
 */
#include "quorlink/tcpdecoderclient.h"

#include "keldra/util/inifile.h"
#include "quorlink/x2commands.h"

#include <sys/ioctl.h>

namespace {
const QString kSystem = QStringLiteral("System");
const QString kIp = QStringLiteral("IP");
} // namespace

TcpDecoderClient::TcpDecoderClient(IniFile& profile, Clock clock)
    : ClientOpenConnection(SearchSubnets, true), m_Profile(profile), m_Clock(std::move(clock)) {
    const QString stored = m_Profile.GetProfileString(kSystem, kIp, QString::fromLatin1(DefaultIp));
    // Older profiles may hold "010": the resolver would read that as octal.
    const auto plain = X2Commands::NormalizeIp(stored);
    SetIP(plain ? *plain : stored.toStdString());
}

int64_t TcpDecoderClient::NowMs() const {
    if (!m_Clock)
        return ClientOpenConnection::NowMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_Clock().time_since_epoch()).count();
}

void TcpDecoderClient::FillCandidates(std::set<uint32_t>& candidates) {
    // A set that was given but is empty counts as set, so the search then has no candidates.
    if (m_Search)
        candidates = *m_Search;
    else
        ClientOpenConnection::FillCandidates(candidates);
}

bool TcpDecoderClient::ValidateFirstPacket() {
    // The packet is only looked at and stays in the queue, so Poll can still hand it over.
    return !m_InPackets.empty() && m_InPackets.front().find('#') != std::string::npos;
}

void TcpDecoderClient::DisConnect() {
    // Must come before the base call: the address is stored only while the link still counts as
    // connected.
    if (GetConnected() && !GetIP().empty())
        m_Profile.WriteProfileString(kSystem, kIp, QString::fromStdString(GetIP()));
    ClientOpenConnection::DisConnect();
}

int TcpDecoderClient::Poll(const LogLine& log, const PacketHandler& packet) {
    if (GetPort() == 0)
        return 0;
    HandlingState();
    // Up to eleven steps in one poll, fewer once the state reaches Linked.
    for (int extra = 0; extra < 10 && GetState() < Linked; ++extra)
        HandlingState();

    // Only the state after the steps is compared, so a link that drops and returns within one poll
    // logs nothing.
    if (GetConnected() != m_LastReported) {
        m_LastReported = GetConnected();
        const QString port = QString::number(GetPort());
        if (m_LastReported) {
            m_LastConnectedIp = GetIP();
            log(QStringLiteral("TCP connected to IP=") + QString::fromStdString(m_LastConnectedIp) +
                QStringLiteral(" Port=") + port + QStringLiteral("\r\n"));
        } else {
            log(QStringLiteral("TCP disconnected from IP=") + QString::fromStdString(m_LastConnectedIp) +
                QStringLiteral(" Port=") + port + QStringLiteral("\r\n"));
        }
    }

    // Whatever a server that never proved to be a decoder sent is not decoder text.
    if (!GetConnected()) {
        m_InPackets.clear();
        return 0;
    }
    int handled = 0;
    while (!m_InPackets.empty()) {
        // Taken off first: the handler may disconnect, which empties nothing but the buffer.
        const std::string text = std::move(m_InPackets.front());
        m_InPackets.pop_front();
        packet(text);
        ++handled;
    }
    return handled;
}

int TcpDecoderClient::PollToEnd(const LogLine& log, const PacketHandler& packet) {
    int handled = 0;
    for (int round = 0; round < kFinalRounds && GetConnected(); ++round) {
        handled += Poll(log, packet);
        int unread = 0;
        // FIONREAD gives the bytes that wait in the socket. The handler may have closed the link
        // during Poll, so the socket is tested before it is asked.
        if (m_Socket == kNoSocket || ioctl(m_Socket, FIONREAD, &unread) != 0 || unread == 0)
            break;
    }
    return handled;
}
