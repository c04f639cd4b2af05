/*
 * Builds the window's menus and carries out what is chosen from them. Each command entry is tied
 * to an id in m_Actions, and choosing it calls OnCommand, which hands decoder and X2 ids to their
 * own command objects and does the rest here. Check marks and enabled states are worked out afresh
 * by UpdateCommands from the link, the profile, the debug level and the inserter, before a main
 * menu opens and after a command has run. Choices are stored in the profile or in the database's
 * general settings; commands that use the database are turned away while it is busy.
 */
#include "keldra/db/dbbusy.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/paths.h"
#include "keldra/util/prompter.h"
#include "quorlink/commsettingsdlg.h"
#include "quorlink/decoderprotocol.h"
#include "quorlink/mainframe.h"
#include "quorlink/serialport.h"
#include "quorlink/simulationdlg.h"
#include "quorlink/x2client.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QVBoxLayout>

namespace {
const QString kSystem = QStringLiteral("System");
using namespace FrameCommand;

// Radio items: each stores its value under its key of the profile's section "System".
struct RadioItem {
    int id;
    const char* key;
    const char* value;
};
// Items with the same key exclude one another, because storing one value replaces the other: three
// share the link key, three the decoder key.
constexpr RadioItem kRadioItems[] = {
    {LinkRs232, "szTCPIP_RS232", "RS232"}, {LinkTcpip, "szTCPIP_RS232", "TCPIP"},
    {LinkX2, "szTCPIP_RS232", "MylapsX2"}, {DecoderAmb20, "System", "szAMB20"},
    {DecoderAmb130, "System", "szAMB130"}, {DecoderAmb130_2, "System", "AMB130_2"},
};

const RadioItem* FindRadioItem(int id) {
    for (const RadioItem& item : kRadioItems)
        if (item.id == id)
            return &item;
    return nullptr;
}

// InputLen (32774) is tested by itself because PortOpen (32775) and Rs232Settings (32776) lie
// between it and the range. The range runs from RThreshold (32779) to DsrHolding (32785); a new id
// inside it would be handled as a serial property.
bool IsSerialPropertyCommand(int id) {
    return id == InputLen || (id >= RThreshold && id <= DsrHolding);
}

bool IsDecoderCommand(int id) {
    return (id >= DecoderCommand::SetIp && id <= DecoderCommand::GetGateway) ||
           (id >= DecoderCommand::SwitchProtocol && id <= DecoderCommand::ClearPassing) ||
           id == DecoderCommand::AskVersion || id == DecoderCommand::TimeReset;
}

// Commands that read or write settings in the database.
bool UsesDatabase(int id) {
    // PortOpen and Simulate are listed because both can reach StartSimulationServer, which reads
    // setting 31; closing the port also inserts passings. ConnectedClients is left out: it reads
    // the lap server's list of connections and no setting.
    switch (id) {
    case PortOpen:
    case Simulate:
    case BufferPassings:
    case NewParticipantActive:
    case ListeningPort:
    case ListenerRate:
    case ClientListenerRate:
        return true;
    default:
        return false;
    }
}
} // namespace

// Refreshed each time the menu is about to open, because the link, the serial port and the Shift
// key can change between two openings without a command.
QMenu* CMainFrame::AddMenu(const QString& title) {
    QMenu* menu = menuBar()->addMenu(title);
    connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommands);
    return menu;
}

// Qt flips a checkable action by itself before it emits triggered; the UpdateCommands at the end
// of OnCommand puts the mark back in line with the real state. The setChecked there does not emit
// triggered, so refreshing marks runs no command.
QAction* CMainFrame::AddCommand(QMenu* menu, const QString& text, int id, bool checkable) {
    QAction* action = menu->addAction(text);
    action->setCheckable(checkable);
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    m_Actions[id] = action;
    return action;
}

void CMainFrame::BuildMenus() {
    QMenu* port = AddMenu(QStringLiteral("&Port"));
    AddCommand(port, QStringLiteral("&Port Open"), PortOpen);
    AddCommand(port, QStringLiteral("RS232 Settings"), Rs232Settings);
    AddCommand(port, QStringLiteral("Send characters"), SendCharacters);
    AddCommand(port, QStringLiteral("Simulation"), SimulationDialog);
    QMenu* properties = port->addMenu(QStringLiteral("RS232 &Properties"));
    connect(properties, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommands);
    AddCommand(properties, QStringLiteral("InputLen"), InputLen);
    AddCommand(properties, QStringLiteral("RThreshold"), RThreshold);
    AddCommand(properties, QStringLiteral("SThreshold"), SThreshold);
    AddCommand(properties, QStringLiteral("ParityReplace"), ParityReplace);
    AddCommand(properties, QStringLiteral("&DTR Enable"), DtrEnable, true);
    AddCommand(properties, QStringLiteral("CDHolding"), CdHolding);
    AddCommand(properties, QStringLiteral("CTSHolding"), CtsHolding);
    AddCommand(properties, QStringLiteral("DSRHolding"), DsrHolding);
    port->addSeparator();
    // Exit has no id and is not in m_Actions: it goes straight to close, and so through the
    // questions of closeEvent.
    port->addAction(QStringLiteral("E&xit"), this, &QWidget::close);

    QMenu* transponder = AddMenu(QStringLiteral("&Transponder"));
    AddCommand(transponder, QStringLiteral("AMB&20"), DecoderAmb20, true);
    AddCommand(transponder, QStringLiteral("AMB&130 A Tranx-1"), DecoderAmb130, true);
    AddCommand(transponder, QStringLiteral("AMB130 B Enhanced"), DecoderAmb130_2, true);
    transponder->addSeparator();
    AddCommand(transponder, QStringLiteral("RS232"), LinkRs232, true);
    AddCommand(transponder, QStringLiteral("TCP/IP"), LinkTcpip, true);
    AddCommand(transponder, QStringLiteral("MyLaps X2"), LinkX2, true);
    AddCommand(transponder, QStringLiteral("Static IP"), StaticIp, true);
    QMenu* tcp = transponder->addMenu(QStringLiteral("TCPIP Settings"));
    AddCommand(tcp, QStringLiteral("Set IP"), DecoderCommand::SetIp);
    AddCommand(tcp, QStringLiteral("Set Subnetmask"), DecoderCommand::SetSubnetmask);
    AddCommand(tcp, QStringLiteral("Set Gateway"), DecoderCommand::SetGateway);
    AddCommand(tcp, QStringLiteral("Get IP"), DecoderCommand::GetIp);
    AddCommand(tcp, QStringLiteral("Get Subnetmask"), DecoderCommand::GetSubnetmask);
    AddCommand(tcp, QStringLiteral("Get Gateway"), DecoderCommand::GetGateway);
    AddCommand(transponder, QStringLiteral("SwitchProtocol"), DecoderCommand::SwitchProtocol);
    AddCommand(transponder, QStringLiteral("Reset"), DecoderCommand::Reset);
    AddCommand(transponder, QStringLiteral("Resend Record"), DecoderCommand::ResendRecord);
    AddCommand(transponder, QStringLiteral("Clear Passing"), DecoderCommand::ClearPassing);
    AddCommand(transponder, QStringLiteral("Ask Version"), DecoderCommand::AskVersion);
    AddCommand(transponder, QStringLiteral("Time Reset"), DecoderCommand::TimeReset);
    QMenu* x2 = transponder->addMenu(QStringLiteral("My Laps X2 Settings"));
    connect(x2, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommands);
    AddCommand(x2, QStringLiteral("Set IP"), X2Command::SetIp);
    AddCommand(x2, QStringLiteral("Set User"), X2Command::SetUser);
    AddCommand(x2, QStringLiteral("Set Password"), X2Command::SetPassword);
    AddCommand(x2, QStringLiteral("Resend passings"), X2Command::Resend);
    AddCommand(x2, QStringLiteral("Resend passings and continue"), X2Command::ResendContinue);

    QMenu* settings = AddMenu(QStringLiteral("&Settings"));
    AddCommand(settings, QStringLiteral("Log"), Log, true);
    AddCommand(settings, QStringLiteral("Simulate"), Simulate, true);
    AddCommand(settings, QStringLiteral("View all communication"), ViewAllCommunication, true);
    AddCommand(settings, QStringLiteral("View SQL"), ViewSql, true);
    AddCommand(settings, QStringLiteral("Buffer passings until next heat starts"), BufferPassings, true);
    AddCommand(settings, QStringLiteral("New participant active"), NewParticipantActive, true);
    settings->addSeparator();
    AddCommand(settings, QStringLiteral("Set Listning Port"), ListeningPort);
    AddCommand(settings, QStringLiteral("Set listener rate"), ListenerRate);
    AddCommand(settings, QStringLiteral("Set Client Listener rate"), ClientListenerRate);
    AddCommand(settings, QStringLiteral("Connected Clients"), ConnectedClients);

    QMenu* help = AddMenu(QStringLiteral("&Help"));
    AddCommand(help, QStringLiteral("&About Quorlink..."), About);
}

void CMainFrame::UpdateCommands() {
    for (auto& [id, action] : m_Actions) {
        action->setEnabled(IsCommandEnabled(id));
        if (action->isCheckable())
            action->setChecked(IsCommandChecked(id));
    }
    m_Actions[PortOpen]->setText(LinkOpen() ? QStringLiteral("&Port Close") : QStringLiteral("&Port Open"));
}

// A busy database comes first and overrules the rest. The serial properties need a control, open
// or not, and EnsureSerialPort makes one on the first serial open or visit to the settings.
bool CMainFrame::IsCommandEnabled(int id) const {
    if (UsesDatabase(id) && DatabaseBusy::IsBusy())
        return false;
    if (IsSerialPropertyCommand(id))
        return m_Serial != nullptr;
    const bool closed = !LinkOpen();
    switch (id) {
    case Rs232Settings:
        return closed;
    case SimulationDialog:
        // The keys are read when the menu is refreshed, so Shift has to be down as the menu opens.
        // An open serial port bars the dialog; an open TCP or X2 link does not.
        return (QApplication::keyboardModifiers() & Qt::ShiftModifier) && !(m_Serial && m_Serial->PortOpen());
    // OpenLink takes the link and decoder type from the profile, and LinkOpen asks the link type
    // chosen there, so a change while the link is open would make it look at another link.
    case Log:
    case Simulate:
    case LinkRs232:
    case LinkTcpip:
    case LinkX2:
    case DecoderAmb20:
    case DecoderAmb130:
    case DecoderAmb130_2:
        return closed;
    default:
        break;
    }
    if (id >= X2Command::SetIp && id <= X2Command::ResendContinue)
        return X2Commands::IsEnabled(id, !closed);
    return true;
}

bool CMainFrame::IsCommandChecked(int id) const {
    switch (id) {
    case Log:
        return m_LogFlag;
    case Simulate:
        return m_Simulation.Simulate();
    case ViewAllCommunication:
        return m_ViewAllCommunication;
    case ViewSql:
        return (DebugLog::GetDebugLevel() & DebugLevel::Sql) != 0;
    case BufferPassings:
        return m_Inserter.Settings().bufferPassings;
    case NewParticipantActive:
        return m_Inserter.Settings().newParticipantsActive;
    case LinkRs232:
        // Any value but the other two is the serial link.
        return LinkType() != QLatin1String("TCPIP") && LinkType() != QLatin1String("MylapsX2");
    case LinkTcpip:
    case LinkX2:
        return LinkType() == QLatin1String(FindRadioItem(id)->value);
    case DecoderAmb20:
    case DecoderAmb130:
    case DecoderAmb130_2:
        return DecoderType() == QLatin1String(FindRadioItem(id)->value);
    case StaticIp:
        return m_Profile.GetProfileInt(kSystem, QStringLiteral("TCPStaticIp"), 0) != 0;
    case DtrEnable:
        return m_Serial && m_Serial->DTREnable();
    default:
        return false;
    }
}

void CMainFrame::OnCommand(int id) {
    // A reconnect wait handles events, menus included; the connection is half-way meanwhile.
    if (UsesDatabase(id) && DatabaseBusy::IsBusy())
        return;
    // The first test that matches takes the id, and the switch gets what is left. Exceptions end
    // here because the caller is a Qt signal: a database error goes to the log view, while another
    // std::exception is shown in a box.
    try {
        if (IsDecoderCommand(id)) {
            m_Commands.OnCommand(id);
        } else if (id >= X2Command::SetIp && id <= X2Command::ResendContinue) {
            m_X2Commands->OnCommand(id);
        } else if (IsSerialPropertyCommand(id)) {
            RunSerialPropertyCommand(id);
        } else if (const RadioItem* item = FindRadioItem(id)) {
            SetRadioItem(item->key, item->value);
        } else {
            switch (id) {
            case PortOpen:
                // Decided by whether the link is open now, not by the entry's text. A TCP client
                // still searching for its decoder counts as not open, so choosing the entry again
                // starts the link over; OpenLink closes the old attempt first.
                if (LinkOpen()) {
                    CloseLink();
                    // What the link read as it closed.
                    ProcessPassings();
                } else {
                    OpenLink();
                }
                break;
            case Rs232Settings:
                OpenCommSettings();
                break;
            case SimulationDialog:
                OpenSimulationDialog();
                break;
            case ViewAllCommunication:
                m_ViewAllCommunication = !m_ViewAllCommunication;
                // Switching on sets the Entry bit, with which the socket layer writes its packets
                // to the debug log; switching off clears it together with bit value 1 and leaves
                // the Sql bit. The level changes in memory and is not stored here.
                if (m_ViewAllCommunication) {
                    DebugLog::SetDebugLevel(DebugLog::GetDebugLevel() | DebugLevel::Entry);
                    KMessageBox(QStringLiteral("Debug is on"));
                } else {
                    DebugLog::SetDebugLevel(DebugLog::GetDebugLevel() & ~(1 | DebugLevel::Entry));
                    KMessageBox(QStringLiteral("Debug is off"));
                }
                break;
            case ViewSql:
                // There is no flag of its own: the Sql bit is the state. Switching off also clears
                // Entry, even while view all communication is on, a case TraceReceived allows for.
                if (DebugLog::GetDebugLevel() & DebugLevel::Sql) {
                    KMessageBox(QStringLiteral("SQL Debug is off"));
                    DebugLog::SetDebugLevel(DebugLog::GetDebugLevel() &
                                            ~(1 | DebugLevel::Entry | DebugLevel::Sql));
                } else {
                    KMessageBox(QStringLiteral("SQL Debug is on"));
                    DebugLog::SetDebugLevel(DebugLog::GetDebugLevel() | DebugLevel::Entry | DebugLevel::Sql);
                }
                break;
            case SendCharacters:
                OnSendCharacters();
                break;
            case Log:
                ToggleProfileFlag(QStringLiteral("Log"), m_LogFlag);
                break;
            case Simulate: {
                // m_Simulation holds the flag, so a copy is flipped and stored in the profile,
                // then handed back. It has to be set before StartSimulationServer, which returns
                // at once while Simulate is false.
                bool on = m_Simulation.Simulate();
                ToggleProfileFlag(QStringLiteral("Simulate"), on);
                m_Simulation.SetSimulate(on);
                if (on)
                    StartSimulationServer();
                else
                    m_Simulation.StopServer();
                break;
            }
            case StaticIp: {
                // The state is kept in the profile alone; OpenLink reads it, so a change made with
                // the link open counts from the next opening.
                bool on = m_Profile.GetProfileInt(kSystem, QStringLiteral("TCPStaticIp"), 0) != 0;
                ToggleProfileFlag(QStringLiteral("TCPStaticIp"), on);
                break;
            }
            case BufferPassings:
                ToggleInsertionSetting(61, &InsertionSettings::bufferPassings);
                break;
            case NewParticipantActive:
                ToggleInsertionSetting(62, &InsertionSettings::newParticipantsActive);
                break;
            case ListeningPort:
                AskSetting(30, QStringLiteral("Set Listning port"));
                break;
            case ListenerRate:
                AskSetting(31, QStringLiteral("Set Listning rate"));
                break;
            case ClientListenerRate:
                AskSetting(28, QStringLiteral("Set Listning rate"));
                break;
            case ConnectedClients:
                ShowConnectedClients();
                break;
            case About:
                ShowAbout();
                break;
            default:
                break;
            }
        }
    } catch (const CDBException& e) {
        CommError(__LINE__, e.m_strStateNativeOrigin + QStringLiteral(" ") + e.m_strError);
        LogText(e.m_strError + QStringLiteral("\r"));
    } catch (const std::exception& e) {
        CommError(__LINE__, QString::fromUtf8(e.what()));
        KMessageBox(QString::fromUtf8(e.what()), MessageBox::MB_OK | MessageBox::MB_ICONERROR,
                    QStringLiteral("Error"));
    } catch (...) {
        CommError(__LINE__, QStringLiteral("Unknown error"));
    }
    // Also reached after a failure, so marks, the open or close text and the log colour show the
    // state the command really left.
    UpdateCommands();
    UpdateLogColour();
}

void CMainFrame::ToggleProfileFlag(const QString& key, bool& flag) {
    flag = !flag;
    m_Profile.WriteProfileInt(kSystem, key, flag ? 1 : 0);
}

// The new value is stored before the inserter gets it: if storing throws, the insertion goes on
// with its old settings. Working on a copy of the settings keeps the other values as they are.
void CMainFrame::ToggleInsertionSetting(int setting, bool InsertionSettings::*flag) {
    InsertionSettings settings = m_Inserter.Settings();
    settings.*flag = !(settings.*flag);
    SetValueGeneralSettings(setting, settings.*flag ? 1 : 0, &m_Db);
    m_Inserter.SetSettings(settings);
}

void CMainFrame::SetRadioItem(const char* key, const char* value) {
    m_Profile.WriteProfileString(kSystem, QString::fromLatin1(key), QString::fromLatin1(value));
    // A new decoder type needs no timer change; its protocol is made by the next OpenLink. For the
    // link key, RS232 stops both polls and TCPIP just the X2 one; OpenLink starts the timer the
    // chosen link needs.
    if (qstrcmp(key, "szTCPIP_RS232") != 0)
        return;
    // Only the chosen link's poll may run.
    if (qstrcmp(value, "TCPIP") != 0)
        m_Timers.StopTimer(FrameTimer::TcpDecoder);
    if (qstrcmp(value, "MylapsX2") != 0)
        m_Timers.StopTimer(FrameTimer::X2);
}

void CMainFrame::AskSetting(int setting, const QString& title) {
    if (!m_Db.IsOpen())
        return;
    const auto text = m_Asker->AskText(title, GetValueFromGeneralSettings(setting, &m_Db));
    if (!text)
        return;
    // These are numbers; anything else would leave the lap server without a port.
    bool ok = false;
    // For example " 5001 " is trimmed to 5001 and stored, while "12a", an empty text, -1 and 70000
    // are refused. The upper limit of 65535 is the highest port number, and it holds for the two
    // rates as well.
    const int value = text->trimmed().toInt(&ok);
    if (!ok || value < 0 || value > 65535) {
        KMessageBox(QStringLiteral("Not a valid number: ") + *text,
                    MessageBox::MB_OK | MessageBox::MB_ICONERROR);
        return;
    }
    SetValueGeneralSettings(setting, value, &m_Db);
}

void CMainFrame::RunSerialPropertyCommand(int id) {
    if (!m_Serial)
        return;
    SerialPort& port = *m_Serial;
    const auto ask = [this](const QString& prompt, const QString& value) {
        return m_Asker->AskText(prompt, value);
    };
    const auto holding = [](const char* name, bool on) {
        KMessageBox(QString::fromLatin1(name) +
                    (on ? QStringLiteral(" is TRUE") : QStringLiteral(" is FALSE")));
    };
    // A cancelled question returns no value and leaves the property alone. DTR is switched without
    // a question, and the three holding commands change nothing: they show the state of the line.
    switch (id) {
    case InputLen:
        if (const auto v = ask(QStringLiteral("Enter InputLen value:"), QString::number(port.InputLen())))
            port.SetInputLen(v->toInt());
        break;
    case RThreshold:
        if (const auto v = ask(QStringLiteral("Enter RThreshold value:"), QString::number(port.RThreshold())))
            port.SetRThreshold(int16_t(v->toInt()));
        break;
    case SThreshold:
        if (const auto v = ask(QStringLiteral("Enter SThreshold value:"), QString::number(port.SThreshold())))
            port.SetSThreshold(int16_t(v->toInt()));
        break;
    case ParityReplace:
        if (const auto v = ask(QStringLiteral("Enter ParityReplace value:"), port.ParityReplace()))
            port.SetParityReplace(*v);
        break;
    case DtrEnable:
        port.SetDTREnable(!port.DTREnable());
        break;
    case CdHolding:
        holding("CDHolding", port.CDHolding());
        break;
    case CtsHolding:
        holding("CTSHolding", port.CTSHolding());
        break;
    case DsrHolding:
        holding("DSRHolding", port.DSRHolding());
        break;
    default:
        break;
    }
}

void CMainFrame::OnSendCharacters() {
    const auto text = m_Asker->AskText(QStringLiteral("Send characters"), QString());
    if (!text || !m_Protocol)
        return;
    const QByteArray bytes = text->toLatin1();
    if (m_Serial && m_Serial->PortOpen())
        m_Serial->Output(bytes);
    // Read back what the port holds, as a receive event would.
    const QByteArray pending = m_Serial ? m_Serial->Input() : QByteArray();
    m_Protocol->AddTextFromSerial(pending, Passings());
    ProcessPassings();
}

void CMainFrame::ShowConnectedClients() {
    QDialog dlg(this);
    dlg.setWindowTitle(QStringLiteral("Connected clients"));
    auto* list = new QListWidget(&dlg);
    for (const auto& connection : m_LapServer.Connections()) {
        const std::string peer = connection->PeerText();
        // The last colon splits the text, so that colons inside the address, as in IPv6, stay with
        // it: "host:5001" gives host and 5001. Without a colon, substr takes the whole text as the
        // address and the port stays empty.
        const auto colon = peer.rfind(':');
        list->addItem(
            QStringLiteral("Ip\t") + QString::fromStdString(peer.substr(0, colon)) +
            QStringLiteral("\tPort\t") +
            QString::fromStdString(colon == std::string::npos ? std::string() : peer.substr(colon + 1)));
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dlg);
    connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dlg);
    layout->addWidget(list);
    layout->addWidget(buttons);
    dlg.exec();
}

void CMainFrame::OpenSimulationDialog() {
    // Declared before the dialog that uses it, so it is destroyed after it. The dialog is modal,
    // which is why both can be local.
    IniFile ini(ConfigFile(QString::fromLatin1(GeneralSettings::QuorlapIni)));
    SimulationDlg dlg(m_Simulation, ini, this);
    dlg.exec();
}

// The dialog stays open after this returns, so its ini file is a member that outlives it. It
// deletes itself when closed, the QPointer then becomes null, and the next call makes a new one; a
// call while it is open raises it.
void CMainFrame::StartSimulation() {
    if (m_SimulationDlg) {
        m_SimulationDlg->raise();
        return;
    }
    if (!m_SimulationIni)
        m_SimulationIni =
            std::make_unique<IniFile>(ConfigFile(QString::fromLatin1(GeneralSettings::QuorlapIni)));
    auto* dlg = new SimulationDlg(m_Simulation, *m_SimulationIni, this);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    m_SimulationDlg = dlg;
    dlg->show();
    dlg->StartSimulate();
}

void CMainFrame::OpenCommSettings() {
    // EnsureSerialPort makes the control when there is none, which also enables the serial
    // property commands. Cancel leaves the profile as it was.
    CommSettingsDlg dlg(&EnsureSerialPort(), this);
    if (dlg.exec() == QDialog::Accepted)
        m_SerialProfile.Save(*m_Serial);
}

void CMainFrame::ShowAbout() {
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("About Quorlink"));
    box.setText(QStringLiteral("Quorlink\nVersion 2.0"));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}
