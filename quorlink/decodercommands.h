#pragma once

#include <QByteArray>
#include <QString>

class DecoderProtocol;
class IniFile;
class SerialPort;
class TcpDecoderClient;
class X2Asker;

// Menu ids of the decoder commands.
namespace DecoderCommand {
constexpr int SetIp = 32808;
constexpr int SetSubnetmask = 32809;
constexpr int SetGateway = 32810;
constexpr int GetIp = 32811;
constexpr int GetSubnetmask = 32812;
constexpr int GetGateway = 32813;
constexpr int SwitchProtocol = 32818;
constexpr int Reset = 32819;
constexpr int ResendRecord = 32820;
constexpr int ClearPassing = 32821;
constexpr int AskVersion = 32824;
constexpr int TimeReset = 32825;
} // namespace DecoderCommand

// What a decoder command needs of the frame window.
class DecoderCommandLink {
public:
    virtual ~DecoderCommandLink() = default;
    // Null when no decoder link was opened.
    virtual DecoderProtocol* Protocol() = 0;
    virtual TcpDecoderClient& TcpClient() = 0;
    // Null when there is none.
    virtual SerialPort* SerialPortControl() = 0;
    virtual void ShowStatus(const QString& text) = 0;
    // The "Log" flag: sent command lines are shown too.
    virtual bool LogFlag() const = 0;
    // Text for the log view, written as it is.
    virtual void LogText(const QString& text) = 0;
};

// The commands the program sends to a decoder, over TCP when that link is up, else out of the
// open serial port. Window thread only.
class DecoderCommands {
public:
    DecoderCommands(DecoderCommandLink& link, IniFile& profile, X2Asker& asker);

    // The bytes of one command line for the decoder numbered decoder.
    static QByteArray CommandLine(int decoder, const QByteArray& command);

    // Runs the menu command; false when the id is not a decoder command.
    bool OnCommand(int id);
    // Sends the command text; dropped without a protocol object or an open link.
    void Send(const QByteArray& command);

private:
    // Asks for an address; nothing when cancelled or refused (a message says why).
    bool AskAddress(const QString& title, const QString& key, const QString& def, QString& address);
    void SetAddress(const QByteArray& command, const QString& title, const QString& key, const QString& def,
                    char separator, bool storeAsIp);
    void OnSwitchProtocol();

    DecoderCommandLink& m_Link;
    IniFile& m_Profile;
    X2Asker& m_Asker;
};
