#pragma once

#include "keldra/net/listenserver.h"
#include "quorlink/lappackets.h"

#include <QString>

// What a timing program may ask of the communication program over the lap link.
class LapClientRequests {
public:
    virtual ~LapClientRequests() = default;
    // Forget the stored last passings and tell the decoder to clear its own.
    virtual void ResetPassings() = 0;
};

// The server the timing programs connect to: greets each with the database name
// and sends every stored lap to every connected client.
class LapServer : public ListenServerArrayConnections, public LapPacketSink {
public:
    explicit LapServer(const QString& databaseName = QStringLiteral("PASSING"));

    // Used from the next connection and the next lap on.
    void SetDatabaseName(const QString& databaseName) { m_DatabaseName = databaseName; }
    QString GetDatabaseName() const { return m_DatabaseName; }

    std::string GetFirstPacket() override;
    // Queues the lap packet on every open connection, in connection order.
    void SendLap(const LapPacketData& lap) override;
    // Handles the first waiting client packet (one per call); anything but a reset
    // request is dropped. True when a packet was taken.
    bool HandleClientPackets(LapClientRequests& requests);

private:
    QString m_DatabaseName;
};
