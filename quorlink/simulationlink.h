#pragma once

#include "keldra/net/listenserver.h"
#include "quorlink/simulation.h"

#include <QByteArray>
#include <QString>
#include <memory>

class DecoderProtocol;
class SerialPort;

// A TCP listen server that behaves like a network decoder: it greets each client with "#ssss\n"
// and sends it the simulated decoder text.
class SimulationServer : public ListenServerArrayConnections {
public:
    std::string GetFirstPacket() override { return "#ssss\n"; }
    // Queues the text on every connection.
    void SendToAll(const QByteArray& text);
};

// What the simulation reaches in the frame window. Window thread only.
class SimulationFrame {
public:
    virtual ~SimulationFrame() = default;
    virtual bool DatabaseOpen() const = 0;
    // The decoder protocol object of the open link; null when there is none.
    virtual DecoderProtocol* Protocol() = 0;
    // The serial-port control; null when there is none.
    virtual SerialPort* SerialPortControl() = 0;
    // Appends the passing to the passing queue and processes passings.
    virtual void QueuePassing(const Passing& passing) = 0;
    // Text for the log view, written as it is.
    virtual void LogText(const QString& text) = 0;
};

// The frame's half of the simulation: the simulate flag, the simulation server and the entry for
// simulated passings. With the flag off a passing goes straight into the passing queue; with it on
// it becomes decoder text of the current decoder type, sent to the simulation server's clients or
// out of the open serial port, so that the normal decoder input reads it back.
class SimulationLink : public SimulationHost {
public:
    // The longest wait for the serial port to send a simulated record.
    static constexpr int SerialDrainLimitMs = 5000;

    explicit SimulationLink(SimulationFrame& frame);
    ~SimulationLink() override;

    bool Simulate() const { return m_Simulate; }
    // Only the flag; the caller starts or stops the server and stores "Simulate".
    void SetSimulate(bool on) { m_Simulate = on; }

    // Starts the server when simulating, a decoder protocol object exists, the link is "TCPIP" and
    // the poll rate (general setting 31) is not 0; it listens on the protocol's TCP port unless
    // SetServerPort chose another. True when the server runs afterwards.
    bool StartServer(bool tcpLink, int pollRateMs);
    // Logs "Simulating TCP server stopped" when a server was running.
    void StopServer();
    bool ServerRunning() const { return m_Server != nullptr; }
    // The port the server listens on; 0 when it is not running.
    long ServerPort() const;
    // 0 lets the system choose a free port.
    void SetServerPort(long port) { m_PortOverride = port; }
    SimulationServer* Server() { return m_Server.get(); }
    // One poll of the server: accepts, greets, sends and receives (the frame's timer 4).
    void PollServer();

    bool DatabaseOpen() const override;
    void SimulatedPassing(const Passing& passing, bool status) override;

private:
    void WriteToSerial(SerialPort& port, const QByteArray& text);

    SimulationFrame& m_Frame;
    bool m_Simulate = false;
    std::unique_ptr<SimulationServer> m_Server;
    long m_PortOverride = -1;
    bool m_Draining = false;
};
