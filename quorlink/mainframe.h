#pragma once

#include "keldra/db/kalverodb.h"
#include "keldra/util/inifile.h"
#include "quorlink/decodercommands.h"
#include "quorlink/lapserver.h"
#include "quorlink/linkstatus.h"
#include "quorlink/passing.h"
#include "quorlink/passinginserter.h"
#include "quorlink/refreshstamper.h"
#include "quorlink/serialportsettings.h"
#include "quorlink/simulationlink.h"
#include "quorlink/tcpdecoderclient.h"
#include "quorlink/windowtimers.h"
#include "quorlink/x2commands.h"
#include "quorlink/x2sdk.h"

#include <QMainWindow>
#include <QPointer>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

class LogView;
class QAction;
class QDialog;
class QLabel;
class QMenu;
class QPlainTextEdit;
class SerialPort;
class SimulationDlg;
class X2Client;

// Timer ids of the frame.
namespace FrameTimer {
constexpr int LogOn = 1;
constexpr int KeepAlive = 3;
constexpr int LapServer = 4;
constexpr int TcpDecoder = 5;
constexpr int LinkStatus = 7;
constexpr int X2 = 8;
} // namespace FrameTimer

// Menu ids of the frame's own commands.
namespace FrameCommand {
constexpr int PortOpen = 32775;
constexpr int Rs232Settings = 32776;
constexpr int SimulationDialog = 32787;
constexpr int ViewAllCommunication = 32792;
constexpr int ViewSql = 32799;
constexpr int InputLen = 32774;
constexpr int RThreshold = 32779;
constexpr int SThreshold = 32780;
constexpr int ParityReplace = 32781;
constexpr int DtrEnable = 32782;
constexpr int CdHolding = 32783;
constexpr int CtsHolding = 32784;
constexpr int DsrHolding = 32785;
constexpr int SendCharacters = 32794;
constexpr int Log = 11000;
constexpr int Simulate = 11001;
constexpr int LinkRs232 = 11002;
constexpr int LinkTcpip = 11003;
constexpr int LinkX2 = 11004;
constexpr int StaticIp = 32830;
constexpr int BufferPassings = 32831;
constexpr int NewParticipantActive = 32833;
constexpr int DecoderAmb20 = 2078;
constexpr int DecoderAmb130 = 2079;
constexpr int DecoderAmb130_2 = 2080;
constexpr int ListeningPort = 7001;
constexpr int ListenerRate = 7002;
constexpr int ConnectedClients = 7003;
constexpr int ClientListenerRate = 7004;
constexpr int About = 57664;
} // namespace FrameCommand

// How the frame is built; tests replace the parts that would wait for a person.
struct FrameOptions {
    // The program's profile ("Quorlink.INI" in the configuration folder when empty).
    QString profilePath;
    // One-line input and the X2 resend dialogs; the program's dialogs when null.
    X2Asker* asker = nullptr;
    // The X2 timing-server library; the in-process simulated server when null.
    std::unique_ptr<x2::Sdk> x2Sdk;
    // Port of the TCP decoder link; 0 takes the decoder protocol's. AnyPort lets the simulated
    // decoder listen on a port the system picks, which the link is then told.
    static constexpr int AnyPort = -1;
    int decoderPort = 0;
    // The clock the decoder protocol times status signals by; the steady clock when empty.
    std::function<std::chrono::steady_clock::time_point()> decoderClock;
    // The clock the TCP decoder link paces its attempts and times a first packet by; the steady
    // clock when empty.
    std::function<std::chrono::steady_clock::time_point()> linkClock;
    // The addresses the TCP decoder link searches; the machine's subnets when unset.
    std::optional<std::set<uint32_t>> decoderSearch;
    // Timers (FrameTimer ids) that tick only when OnTimer is called for them, never by the real
    // clock; none in the program.
    std::set<int> heldTimers;
};

// The communication program's only window: it owns the database connection, the passing queue,
// the decoder link (serial, TCP or X2), the lap server, the simulation and every timer, and shows
// everything that happens in its log.
class CMainFrame : public QMainWindow,
                   public SimulationFrame,
                   public DecoderCommandLink,
                   public LapClientRequests {
    Q_OBJECT
public:
    explicit CMainFrame(FrameOptions options = {}, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Timer and command handlers; both catch whatever the work raises.
    void OnTimer(int id);
    void OnCommand(int id);
    bool IsCommandEnabled(int id) const;
    bool IsCommandChecked(int id) const;

    void OpenLink();
    // Reads what the decoder has sent up to now into the passing queue, then closes the link.
    void CloseLink();
    bool LinkOpen() const;
    // Inserts the queued passings (a retry timer when some are left), then shows the waiting texts.
    void ProcessPassings();

    // Log view text, written as it is.
    void LogText(const QString& text) override;
    // With view all communication on: the line goes to "debug.txt" and the log view.
    void Trace(const QString& text);
    // The same for a line read from a socket link, which goes to "debug.txt" once.
    void TraceReceived(const QString& text);

    // SimulationFrame
    bool DatabaseOpen() const override { return m_Db.IsOpen(); }
    DecoderProtocol* Protocol() override { return m_Protocol.get(); }
    SerialPort* SerialPortControl() override { return m_Serial.get(); }
    void QueuePassing(const Passing& passing) override;

    // DecoderCommandLink
    TcpDecoderClient& TcpClient() override { return m_TcpClient; }
    void ShowStatus(const QString& text) override;
    bool LogFlag() const override { return m_LogFlag; }

    // LapClientRequests
    void ResetPassings() override;

    CKalveroDB& Db() { return m_Db; }
    IniFile& Profile() { return m_Profile; }
    PassingQueue& Passings() { return m_Inserter.Queue(); }
    PassingInserter& Inserter() { return m_Inserter; }
    LapServer& GetLapServer() { return m_LapServer; }
    SimulationLink& GetSimulation() { return m_Simulation; }
    X2Client& X2() { return *m_X2; }
    const WindowTimers& Timers() const { return m_Timers; }
    LogView& GetLog() { return *m_Log; }
    QString StatusText() const;
    // The warnings shown above the log, one a line; empty when none is shown.
    QString WarningText() const;
    const LinkStatus& GetLinkStatus() const { return m_LinkStatus; }
    DecoderCommands& Commands() { return m_Commands; }
    // "szTCPIP_RS232" and "System" of the profile.
    QString LinkType() const;
    QString DecoderType() const;
    // The colour the log's text has in the current state.
    QColor LogColour() const;

    // Opens the simulation dialog beside the window with its cars driving, for a try-out without
    // a decoder; the dialog's Quit or Stop ends it.
    void StartSimulation();

    // Serial event (command 10000) with the port's event code.
    void OnSerialEvent(int code);

    // Closes as closing the window does, for a signal with nobody to answer: no question waits,
    // and what cannot be stored goes to the error log. Database work under way ends first.
    void CloseBySignal();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildMenus();
    QMenu* AddMenu(const QString& title);
    QAction* AddCommand(QMenu* menu, const QString& text, int id, bool checkable = false);
    void UpdateCommands();

    void OnLogOnTimer();
    void OnKeepAliveTimer();
    void OnLapServerTimer();
    void OnTcpDecoderTimer();
    void OnLinkStatusTimer();
    void OnX2Timer();
    void StartLapServer();
    void OnRefreshTimer();
    // Whether the open link is still the one the menus choose and can go on as it is: a log-on
    // after a lost database connection keeps such a link, with its protocol and what it has read.
    bool LinkServesAsOpened() const;
    // The simulated network decoder, when simulating with the database open (timer 4 polls it).
    void StartSimulationServer();

    void TraceLine(const QString& text, bool toDebugLog);
    void ShowWaitingTexts();
    void SendStoredLaps();
    void ReadSerialInput();
    // The serial input taken so far goes to the protocol; true when it completed passings.
    bool QueueSerialInput();
    void ReadTcpPacket(const std::string& packet);
    void SerialError(const QString& text);
    void AskSetting(int setting, const QString& title);
    void ToggleProfileFlag(const QString& key, bool& flag);
    // Settings 61 and 62: stored, and used by the insertion from now on.
    void ToggleInsertionSetting(int setting, bool InsertionSettings::*flag);
    void SetRadioItem(const char* key, const char* value);
    void RunSerialPropertyCommand(int id);
    void ShowConnectedClients();
    void OnSendCharacters();
    void OpenSimulationDialog();
    void OpenCommSettings();
    // The serial-port control, made with the profile's settings when there is none.
    SerialPort& EnsureSerialPort();
    void ShowAbout();
    void UpdateLogColour();
    // A line of "CommunicationError.txt" from this window.
    static void CommError(int line, const QString& text);
    // At the end of a close: what is still queued is stored, or else written to the error log.
    void StoreOrLogQueuedPassings();

    FrameOptions m_Options;
    IniFile m_Profile;
    std::unique_ptr<X2Asker> m_OwnAsker;
    X2Asker* m_Asker;
    bool m_LogFlag = false;
    bool m_ViewAllCommunication = false;
    LapServer m_LapServer;
    SimulationLink m_Simulation;
    TcpDecoderClient m_TcpClient;
    std::unique_ptr<X2Client> m_X2;
    std::unique_ptr<X2Commands> m_X2Commands;
    CKalveroDB m_Db;
    std::unique_ptr<SerialPort> m_Serial;
    SerialPortProfile m_SerialProfile;
    std::unique_ptr<DecoderProtocol> m_Protocol;
    // Link and decoder type of the open link; empty once it is closed.
    QString m_OpenedLink;
    QString m_OpenedDecoder;
    DecoderCommands m_Commands;
    LinkStatus m_LinkStatus;
    WindowTimers m_Timers;
    PassingInserter m_Inserter;
    RefreshStamper m_Stamper;
    LogView* m_Log = nullptr;
    QLabel* m_Status = nullptr;
    QPlainTextEdit* m_Warning = nullptr;
    std::map<int, QAction*> m_Actions;
    // Nested event loops (message boxes, reconnect waits) run timers inside a handler.
    bool m_InTimer = false;
    // The dialog of StartSimulation and its cars (QUORLAP.INI); it goes before what it drives.
    QPointer<QDialog> m_SimulationDlg;
    std::unique_ptr<IniFile> m_SimulationIni;
    bool m_Closing = false;
    // Closing for a signal: nobody is asked; a close that had to wait is due once.
    bool m_Unattended = false;
    bool m_CloseDue = false;
};
