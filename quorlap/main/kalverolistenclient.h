#pragma once

#include "keldra/net/clientopenconnection.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

class CGeneralKalveroDialog;
class IniFile;

// The timing program's end of the link to the communication program: finds it (the address
// that answered last first, then the local subnets), keeps only a peer whose greeting names
// our database, and reads what it sends. The main window drives it from a timer.
class KalveroListenClient : public ClientOpenConnection {
public:
    // Tried first when the profile remembers no address.
    static constexpr const char* DefaultIp = "127.0.0.1";
    // Base steps a tick may add while not linked, so connecting and searching move quickly.
    static constexpr int MoreStepsPerTick = 100;

    // profile may be null: nothing is remembered then.
    KalveroListenClient(CGeneralKalveroDialog* mainWindow, IniFile* profile);
    ~KalveroListenClient() override;

    // Remembers the address when connected, then closes the link.
    void DisConnect() override;
    // One tick: true when at least one lap was handed on.
    bool HandlingState() override;
    bool ValidateFirstPacket() override;
    // Queues the request that the communication program forget its last passings.
    void SendReset();

    // The greeting check on its own: root text "ZENDOR", and a "DBN" child naming
    // databaseName; without "DBN" only while databaseName is the setting's default.
    static bool IsAcceptedGreeting(const std::string& packet, const QString& databaseName);

    // Base steps run by the last tick (tests look at it).
    int LastTickSteps() const { return m_LastTickSteps; }
    // Addresses one search pass tries instead of the machine's subnets (tests, a fixed site).
    void SetSearchAddresses(std::optional<std::set<uint32_t>> addresses) {
        m_SearchAddresses = std::move(addresses);
    }

protected:
    void FillCandidates(std::set<uint32_t>& candidates) override;
    // Reads the waiting packets; true when a lap was handed to the main window.
    virtual bool GotMessage();

    CGeneralKalveroDialog* m_pMainWindow;
    IniFile* m_pProfile;

private:
    int m_LastTickSteps = 0;
    std::optional<std::set<uint32_t>> m_SearchAddresses;
};
