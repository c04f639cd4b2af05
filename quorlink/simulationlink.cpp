#include "quorlink/simulationlink.h"

#include "keldra/util/debuglog.h"
#include "quorlink/decoderprotocol.h"
#include "quorlink/serialport.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace {
// The link check takes only a '#' status signal as a sign of life, and a real decoder sends one
// with its status in every dialect. The "szAMB130" and "szAMB20" status records carry none, so
// the simulated decoder adds the signal of decoder 20 (hexadecimal without tabs), the number its
// "AMB130_2" records name; without it every pause of the cars would look like a lost decoder.
QByteArray WithSignOfLife(QByteArray status) {
    if (!status.contains('#'))
        status += "#14\r\n";
    return status;
}
} // namespace

void SimulationServer::SendToAll(const QByteArray& text) {
    for (auto& connection : Connections())
        connection->AddPacketOut(text.toStdString());
}

SimulationLink::SimulationLink(SimulationFrame& frame) : m_Frame(frame) {}

SimulationLink::~SimulationLink() = default;

bool SimulationLink::StartServer(bool tcpLink, int pollRateMs) {
    if (m_Server)
        return true;
    DecoderProtocol* protocol = m_Frame.Protocol();
    if (!m_Simulate || !protocol || !tcpLink || pollRateMs == 0)
        return false;
    auto server = std::make_unique<SimulationServer>();
    const long port = m_PortOverride >= 0 ? m_PortOverride : protocol->TcpPort();
    if (!server->Startup() || !server->SetPort(port) || !server->StartListen()) {
        KELDRA_ERROR(QStringLiteral("CommunicationError.txt"),
                     QStringLiteral("Simulate TCP server can't listen on port =%1").arg(port), 0);
        return false;
    }
    m_Server = std::move(server);
    m_Frame.LogText(QStringLiteral("Simulate TCP server listning on port =%1\r\n").arg(m_Server->GetPort()));
    return true;
}

void SimulationLink::StopServer() {
    if (!m_Server)
        return;
    m_Server->StopListen();
    m_Server.reset();
    m_Frame.LogText(QStringLiteral("Simulating TCP server stopped\r\n"));
}

long SimulationLink::ServerPort() const {
    return m_Server ? m_Server->GetPort() : 0;
}

void SimulationLink::PollServer() {
    if (m_Server)
        m_Server->ListenServerNonBlockedHandler();
}

bool SimulationLink::DatabaseOpen() const {
    return m_Frame.DatabaseOpen();
}

void SimulationLink::SimulatedPassing(const Passing& passing, bool status) {
    if (!m_Simulate) {
        if (!status)
            m_Frame.QueuePassing(passing);
        return;
    }
    DecoderProtocol* protocol = m_Frame.Protocol();
    if (!protocol)
        return;
    QByteArray text = protocol->FormatPassing(passing, status);
    if (status)
        text = WithSignOfLife(text);
    if (m_Server) {
        m_Server->SendToAll(text);
        return;
    }
    SerialPort* port = m_Frame.SerialPortControl();
    if (port && port->PortOpen())
        WriteToSerial(*port, text);
}

void SimulationLink::WriteToSerial(SerialPort& port, const QByteArray& text) {
    port.Output(text);
    // A record made while an earlier one is still going out queues behind it; only the outer
    // call waits, so the waits never nest.
    if (m_Draining)
        return;
    m_Draining = true;
    QElapsedTimer waited;
    waited.start();
    while (port.PortOpen() && !port.OutputEmpty() && waited.elapsed() < SerialDrainLimitMs) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    m_Draining = false;
}
