/*
 * Turns menu commands into tab-separated lines for the timing decoder. OnCommand maps an id to a
 * command text, asking the user first where a value is needed, and Send wraps it with the decoder
 * number and passes it to the TCP client or the serial port. The link supplies protocol, log and
 * both connections, so nothing is sent while it has no protocol.
 */
#include "quorlink/decodercommands.h"

#include "keldra/util/inifile.h"
#include "keldra/util/prompter.h"
#include "quorlink/decoderprotocol.h"
#include "quorlink/serialport.h"
#include "quorlink/tcpdecoderclient.h"
#include "quorlink/x2commands.h"

namespace {
const QString kSystem = QStringLiteral("System");
} // namespace

DecoderCommands::DecoderCommands(DecoderCommandLink& link, IniFile& profile, X2Asker& asker)
    : m_Link(link), m_Profile(profile), m_Asker(asker) {}

QByteArray DecoderCommands::CommandLine(int decoder, const QByteArray& command) {
    // For decoder 3 the fields read ?, 3, 0 and then the command. The hex escape ends at the
    // question mark; a hex digit in its place would be taken into the escape.
    return QByteArray("\x01?\t") + QByteArray::number(decoder) + "\t0\t" + command + "\t\r\n";
}

void DecoderCommands::Send(const QByteArray& command) {
    DecoderProtocol* protocol = m_Link.Protocol();
    if (!protocol)
        return;
    m_Link.ShowStatus(QStringLiteral("Sending"));
    const QByteArray line = CommandLine(protocol->GetDecoderNumber(), command);
    if (m_Link.LogFlag())
        m_Link.LogText(QString::fromLatin1(line));
    // A connected TCP client takes precedence over the serial port. With neither connected the
    // line is dropped without a message, although status and log have already shown it.
    if (m_Link.TcpClient().GetConnected()) {
        m_Link.TcpClient().AddPacketOut(line.toStdString());
        return;
    }
    SerialPort* port = m_Link.SerialPortControl();
    if (port && port->PortOpen())
        port->Output(line);
}

// True means the id belongs here, even if the user cancelled the question.
bool DecoderCommands::OnCommand(int id) {
    using namespace DecoderCommand;
    switch (id) {
    case SetIp:
        SetAddress("67\t1\t", QStringLiteral("IP"), QStringLiteral("IP"),
                   QString::fromLatin1(TcpDecoderClient::DefaultIp), '\t', true);
        return true;
    case SetSubnetmask:
        SetAddress("68\t1\t", QStringLiteral("Subnetmask"), QStringLiteral("Subnetmask"),
                   QStringLiteral("255.255.0.0"), '\t', false);
        return true;
    // The gateway's groups are joined by semicolons, those of the IP and the mask by tabs.
    case SetGateway:
        SetAddress("70\t1\t", QStringLiteral("Gateway"), QStringLiteral("Gateway"), QStringLiteral("0.0.0.0"),
                   ';', false);
        return true;
    // The Get commands use the number of the matching Set command, with no address after it.
    case GetIp:
        Send("67\t1\t");
        return true;
    case GetSubnetmask:
        Send("68\t1\t");
        return true;
    case GetGateway:
        Send("70\t1\t");
        return true;
    case SwitchProtocol:
        OnSwitchProtocol();
        return true;
    case Reset:
        Send("0\t0\t");
        return true;
    case ResendRecord:
        Send("1\t0\t0");
        return true;
    case ClearPassing:
        Send("12\t0\t");
        return true;
    case AskVersion:
        Send("33\t0\t");
        return true;
    case TimeReset:
        Send("11\t0\t");
        return true;
    default:
        return false;
    }
}

bool DecoderCommands::AskAddress(const QString& title, const QString& key, const QString& def,
                                 QString& address) {
    // The stored value is only a proposal and is checked like typed text. On false, address stays
    // untouched.
    const auto text = m_Asker.AskText(title, m_Profile.GetProfileString(kSystem, key, def));
    if (!text)
        return false;
    // Only four plain decimal groups: a tab or line break would add fields or whole commands,
    // and a leading zero would be read as octal when connecting.
    const auto plain = X2Commands::NormalizeIp(*text);
    if (!plain) {
        KMessageBox(QStringLiteral("Not a valid IP address: ") + *text,
                    MessageBox::MB_OK | MessageBox::MB_ICONERROR);
        return false;
    }
    address = QString::fromStdString(*plain);
    return true;
}

void DecoderCommands::SetAddress(const QByteArray& command, const QString& title, const QString& key,
                                 const QString& def, char separator, bool storeAsIp) {
    QString address;
    if (!AskAddress(title, key, def, address))
        return;
    // Only the decoder's own IP is stored and given to the TCP client; mask and gateway are just
    // sent.
    if (storeAsIp) {
        m_Profile.WriteProfileString(kSystem, QStringLiteral("IP"), address);
        m_Link.TcpClient().SetIP(address.toStdString());
    }
    Send(command + address.toLatin1().replace('.', separator));
}

void DecoderCommands::OnSwitchProtocol() {
    const auto text = m_Asker.AskText(QStringLiteral("Switch Protocol"), QStringLiteral("0"));
    if (!text)
        return;
    const QString choice = text->trimmed();
    // Anything but 1 or 2, an empty answer included, sends 0; only cancelling sends nothing.
    Send(choice == QLatin1String("1")   ? QByteArray("37\t1\t")
         : choice == QLatin1String("2") ? QByteArray("37\t2\t")
                                        : QByteArray("37\t0\t"));
}
