/*
 * Runs the main window: builds it, opens and closes the serial, TCP or X2 link, and takes what the
 * link reads to the database and the log. Serial input passes through the protocol into the
 * passing queue, ProcessPassings has the inserter work on that queue, and ShowWaitingTexts then
 * shows the notices and log lines that piled up. OpenLink begins with CloseLink, so an old link is
 * drained before its protocol is replaced. A close by the user and one by a signal both end in
 * closeEvent, which reads the link out and stores or logs what is still queued.
 */
#include "quorlink/mainframe.h"

#include "keldra/db/dbbusy.h"
#include "keldra/net/socketfunctions.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/paths.h"
#include "keldra/util/prompter.h"
#include "keldra/widgets/signalclose.h"
#include "quorlink/decoderprotocol.h"
#include "quorlink/logview.h"
#include "quorlink/serialport.h"
#include "quorlink/x2client.h"
#include "quorlink/x2dialogs.h"
#include "quorlink/x2simulatedserver.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {
const QString kSystem = QStringLiteral("System");

QString ProfilePath(const QString& given) {
    return given.isEmpty() ? ConfigFile(QString::fromLatin1(GeneralSettings::QuorlinkIni)) : given;
}

std::unique_ptr<X2Asker> OwnAsker(X2Asker* given, QWidget* parent) {
    return given ? nullptr : std::make_unique<X2DialogAsker>(parent);
}
} // namespace

// The members are set up in the order the class declares them, not the order written here:
// m_Options comes first because the profile path, the askers and the clocks are taken from it, and
// m_Db and m_Timers come before m_Inserter, which is given both.
CMainFrame::CMainFrame(FrameOptions options, QWidget* parent)
    : QMainWindow(parent), m_Options(std::move(options)), m_Profile(ProfilePath(m_Options.profilePath)),
      m_OwnAsker(OwnAsker(m_Options.asker, this)),
      m_Asker(m_Options.asker ? m_Options.asker : m_OwnAsker.get()), m_Simulation(*this),
      m_TcpClient(m_Profile, m_Options.linkClock), m_SerialProfile(m_Profile),
      m_Commands(*this, m_Profile, *m_Asker),
      m_Timers([this](int id) { OnTimer(id); }, m_Options.heldTimers, this), m_Inserter(m_Db, m_Timers) {
    m_LogFlag = m_Profile.GetProfileInt(kSystem, QStringLiteral("Log"), 0) != 0;
    m_Simulation.SetSimulate(m_Profile.GetProfileInt(kSystem, QStringLiteral("Simulate"), 0) != 0);
    m_TcpClient.SetSearchAddresses(m_Options.decoderSearch);
    // The simulated decoder listens where the decoder link looks for one.
    if (m_Options.decoderPort)
        m_Simulation.SetServerPort(std::max(m_Options.decoderPort, 0));
    try {
        DebugLog::SetDebugLevel(GetIntValueFromGeneralSettings(24, nullptr));
    } catch (const std::exception& e) {
        CommError(__LINE__, QString::fromUtf8(e.what()));
    }

    auto sdk = m_Options.x2Sdk ? std::move(m_Options.x2Sdk) : std::make_unique<x2::SimulatedServer>();
    m_X2 = std::make_unique<X2Client>(std::move(sdk), &m_Profile);
    m_X2Commands = std::make_unique<X2Commands>(*m_X2, &m_Profile, *m_Asker);

    m_Status = new QLabel(this);
    statusBar()->addWidget(m_Status, 1);
    // Warnings stay in sight above the log, whose lines scroll away.
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_Warning = new QPlainTextEdit(central);
    m_Warning->setReadOnly(true);
    m_Warning->setMaximumHeight(80);
    m_Warning->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #fff3b0; color: #a00000; }"));
    m_Warning->hide();
    m_Log = new LogView(central);
    layout->addWidget(m_Warning);
    layout->addWidget(m_Log, 1);
    setCentralWidget(central);
    BuildMenus();

    m_Timers.StartTimer(FrameTimer::LinkStatus, 10000);
    m_Timers.StartTimer(FrameTimer::LogOn, 5000);
    setWindowTitle(QStringLiteral("Quorlink ") + QString::fromStdString(GetLocalIP()));
    setGeometry(10, 350, 650, 240);
    UpdateLogColour();
}

// The simulation dialog is a child of the window, and Qt would delete it in the base class
// destructor, after m_Simulation and m_SimulationIni are gone. It is therefore deleted here, while
// both still exist; the pointer is null when the dialog was closed before, and deleting null does
// nothing.
CMainFrame::~CMainFrame() {
    delete m_SimulationDlg;
    m_Timers.StopAll();
    m_Simulation.StopServer();
    if (m_Serial && m_Serial->PortOpen())
        m_Serial->SetPortOpen(false);
}

void CMainFrame::CommError(int line, const QString& text) {
    OutPutErrorToDebugFile(QStringLiteral("CommunicationError.txt"), QStringLiteral("mainfrm"), line, text,
                           0);
}

// Read from the profile at each call, so it tells what the menus choose now; m_OpenedLink tells
// what the open link was opened as. A profile without the key means RS232.
QString CMainFrame::LinkType() const {
    return m_Profile.GetProfileString(kSystem, QStringLiteral("szTCPIP_RS232"), QStringLiteral("RS232"));
}

QString CMainFrame::DecoderType() const {
    return m_Profile.GetProfileString(kSystem, QStringLiteral("System"), QStringLiteral("AMB130_2"));
}

QString CMainFrame::WarningText() const {
    return m_Warning->isHidden() ? QString() : m_Warning->toPlainText();
}

QString CMainFrame::StatusText() const {
    return m_Status->text();
}

void CMainFrame::ShowStatus(const QString& text) {
    m_Status->setText(text);
}

void CMainFrame::LogText(const QString& text) {
    m_Log->Append(text);
}

void CMainFrame::Trace(const QString& text) {
    TraceLine(text, true);
}

// View all communication sets the Entry bit, so the socket layer normally writes the file line and
// this adds the log view line. Once View SQL is switched off the bit is clear while the view may
// still be on, and then the file line is written from here.
void CMainFrame::TraceReceived(const QString& text) {
    // The socket layer writes every packet it cuts to the debug log while its trace bit is on.
    TraceLine(text, !(DebugLog::GetDebugLevel() & DebugLevel::Entry));
}

void CMainFrame::TraceLine(const QString& text, bool toDebugLog) {
    if (!m_ViewAllCommunication)
        return;
    if (toDebugLog)
        OutPutErrorToDebugFile(QStringLiteral("debug.txt"), QStringLiteral("mainfrm"), __LINE__, text, 0);
    LogText(QStringLiteral("\r") + text);
}

// The first match decides. A closed database gives dark red whatever the link does, an X2 link is
// judged by its client, and the others by the protocol's IsAlive, with yellow while there is no
// protocol yet. CloseLink keeps m_Protocol, so after a close the colour still follows IsAlive.
QColor CMainFrame::LogColour() const {
    if (!m_Db.IsOpen())
        return QColor(80, 0, 0);
    const QColor up(100, 255, 100);
    const QColor down(255, 50, 50);
    if (LinkType() == QLatin1String("MylapsX2"))
        return m_X2->IsConnected() ? up : down;
    if (!m_Protocol)
        return QColor(255, 255, 100);
    return m_Protocol->IsAlive() ? up : down;
}

void CMainFrame::UpdateLogColour() {
    m_Log->SetTextColour(LogColour());
}

void CMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        m_Log->setFocus();
}

// ---- The decoder link

bool CMainFrame::LinkOpen() const {
    const QString link = LinkType();
    if (link == QLatin1String("TCPIP"))
        return m_TcpClient.GetConnected();
    if (link == QLatin1String("MylapsX2"))
        return m_X2->IsConnected();
    return m_Serial && m_Serial->PortOpen();
}

void CMainFrame::OpenLink() {
    CloseLink();
    m_Protocol = MakeDecoderProtocol(DecoderType(), m_Profile, m_Options.decoderClock);
    const QString link = LinkType();
    if (link == QLatin1String("TCPIP")) {
        // A decoderPort of 0 or AnyPort (-1) takes the protocol's port; for AnyPort,
        // StartSimulationServer below replaces it once the simulated decoder has a port. Port and
        // mode are set before Startup so that the first attempt uses them.
        m_TcpClient.SetPort(m_Options.decoderPort > 0 ? m_Options.decoderPort : m_Protocol->TcpPort());
        m_TcpClient.SetMode(m_Profile.GetProfileInt(kSystem, QStringLiteral("TCPStaticIp"), 0) != 0
                                ? ClientOpenConnection::FixedAddress
                                : ClientOpenConnection::SearchSubnets);
        m_TcpClient.Startup();
        m_Timers.StartTimer(FrameTimer::TcpDecoder, 100);
        StartSimulationServer();
    } else if (link == QLatin1String("MylapsX2")) {
        m_X2->Connect();
        m_Timers.StartTimer(FrameTimer::X2, 100);
    } else {
        EnsureSerialPort().SetPortOpen(true);
    }
    // Recorded last: when opening throws, both stay empty from CloseLink and LinkServesAsOpened
    // answers false.
    m_OpenedLink = link;
    m_OpenedDecoder = DecoderType();
    UpdateLogColour();
}

// False when the menus now choose another link or decoder than the one opened, for example
// MylapsX2 chosen while m_OpenedLink is TCPIP, and after CloseLink, which empties both texts.
bool CMainFrame::LinkServesAsOpened() const {
    if (!m_Protocol || m_OpenedLink.isEmpty() || m_OpenedLink != LinkType() ||
        m_OpenedDecoder != DecoderType())
        return false;
    // The TCP client finds its decoder again by itself; a closed port or X2 link needs opening.
    return m_OpenedLink == QLatin1String("TCPIP") || LinkOpen();
}

void CMainFrame::StartSimulationServer() {
    if (!m_Simulation.Simulate() || !m_Db.IsOpen())
        return;
    const int rate = GetIntValueFromGeneralSettings(31, &m_Db);
    if (!m_Simulation.StartServer(LinkType() == QLatin1String("TCPIP"), rate))
        return;
    m_Timers.StartTimer(FrameTimer::LapServer, rate);
    // CloseLink leaves the client's port at 0, which keeps it from reconnecting. A server started
    // from the Simulate command with the link closed must therefore not hand it a port.
    if (m_Options.decoderPort == FrameOptions::AnyPort && m_TcpClient.GetPort() != 0)
        m_TcpClient.SetPort(m_Simulation.ServerPort());
}

void CMainFrame::CloseLink() {
    // What the decoder sent up to now is queued before its link goes.
    if (m_Timers.IsActive(FrameTimer::TcpDecoder))
        m_TcpClient.PollToEnd([this](const QString& line) { LogText(line); },
                              [this](const std::string& packet) { ReadTcpPacket(packet); });
    X2QueueSink x2(m_Inserter.LogQueue(), Passings());
    m_X2->PumpToEnd(x2);
    if (m_Serial && m_Serial->PortOpen())
        m_Serial->SetPortOpen(false);
    QueueSerialInput();
    m_Timers.StopTimer(FrameTimer::TcpDecoder);
    m_Timers.StopTimer(FrameTimer::X2);
    m_TcpClient.DisConnect();
    // A stopped client must not reconnect on its own: the next open starts it again.
    m_TcpClient.SetPort(0);
    m_X2->Disconnect();
    m_Simulation.StopServer();
    m_OpenedLink.clear();
    m_OpenedDecoder.clear();
}

// The profile's settings are loaded once, when the control is made; later calls return the same
// control with the changes made to it since.
SerialPort& CMainFrame::EnsureSerialPort() {
    if (!m_Serial) {
        m_Serial = std::make_unique<SerialPort>();
        connect(m_Serial.get(), &SerialPort::CommNotify, this,
                [this] { OnSerialEvent(m_Serial->CommEvent()); });
        m_SerialProfile.Load(*m_Serial);
    }
    return *m_Serial;
}

// ---- Passings

void CMainFrame::QueuePassing(const Passing& passing) {
    Passings().push_back(passing);
    ProcessPassings();
}

void CMainFrame::ProcessPassings() {
    m_Inserter.ProcessPassings();
    SendStoredLaps();
    ShowWaitingTexts();
}

void CMainFrame::SendStoredLaps() {
    // The packets of the laps just stored leave now instead of at the lap server's next tick.
    // Only a write: accepting, dropping and reading client requests (a reset clears the last
    // passings and the decoder's) stay with the tick, so nothing else happens mid-road.
    m_LapServer.FlushConnections();
}

void CMainFrame::ShowWaitingTexts() {
    std::deque<QString>& notices = m_Inserter.Notices();
    for (; !notices.empty(); notices.pop_front()) {
        m_Warning->appendPlainText(notices.front());
        m_Warning->show();
    }
    if (m_Protocol)
        for (const QString& message : m_Protocol->TakeMessages())
            LogText(message);
    std::deque<std::string>& lines = m_Inserter.LogQueue();
    while (!lines.empty()) {
        // Converted before pop_front, which destroys the string that front refers to.
        const QString line = QString::fromStdString(lines.front());
        lines.pop_front();
        LogText(line + QStringLiteral("\r\n"));
        if (m_ViewAllCommunication)
            OutPutErrorToDebugFile(QStringLiteral("T_Debug.txt"), QStringLiteral("mainfrm"), __LINE__, line,
                                   0);
    }
}

void CMainFrame::ResetPassings() {
    m_Inserter.ClearLastPassings();
    m_Warning->clear();
    m_Warning->hide();
    m_Commands.Send("12\t0\t");
}

// ---- Serial events

void CMainFrame::OnSerialEvent(int code) {
    // This runs from a Qt signal, and an exception must not travel through Qt's event loop, so all
    // are caught and logged. Codes without a case are looked up in the table: 1004 gives "Framing
    // Error" and a box, while 5, found in neither, is ignored. Code 1011 closes the port without
    // asking.
    try {
        switch (code) {
        case 1:
            ShowStatus(QStringLiteral("Sending"));
            return;
        case 2:
            ReadSerialInput();
            return;
        case 3:
            ShowStatus(QStringLiteral("Change in CTS Detected"));
            return;
        case 4:
            ShowStatus(QStringLiteral("Change in DSR Detected"));
            return;
        case 7:
            ShowStatus(QStringLiteral("End of File Detected"));
            return;
        case 1011:
            if (m_Serial)
                m_Serial->SetPortOpen(false);
            return;
        default:
            break;
        }
        static const std::map<int, const char*> errors{
            {1001, "Break Received"},          {1002, "CTS Timeout"},   {1003, "DSR Timeout"},
            {1004, "Framing Error"},           {1006, "Overrun Error"}, {1007, "Carrier Detect Timeout"},
            {1008, "Receive Buffer Overflow"}, {1009, "Parity Error"},  {1010, "Transmit Buffer Full"},
            {1012, "Error when receiving"}};
        if (const auto it = errors.find(code); it != errors.end())
            SerialError(QString::fromLatin1(it->second));
    } catch (const std::exception& e) {
        CommError(__LINE__, QString::fromUtf8(e.what()));
    } catch (...) {
        CommError(__LINE__, QStringLiteral("Unknown error"));
    }
}

void CMainFrame::ReadSerialInput() {
    if (QueueSerialInput())
        ProcessPassings();
    else
        ShowWaitingTexts();
}

// False means no port, no protocol, no input, or input that completed no passing. Serial bytes go
// through Trace, which writes the file line itself, unlike socket input.
bool CMainFrame::QueueSerialInput() {
    if (!m_Serial)
        return false;
    const QByteArray text = m_Serial->Input();
    if (!m_Protocol || text.isEmpty())
        return false;
    const bool complete = m_Protocol->AddTextFromSerial(text, Passings());
    Trace(QString::fromLatin1(text));
    return complete;
}

// Logged before the box, which may wait long for an answer. Cancel closes the port and leaves the
// program running; m_Serial is tested after the answer because the box handles events meanwhile.
void CMainFrame::SerialError(const QString& text) {
    const QString message = text + QStringLiteral("\rOK to ignore, Cancel to quit");
    QApplication::beep();
    CommError(__LINE__, message);
    if (KMessageBox(message, MessageBox::MB_OKCANCEL | MessageBox::MB_ICONWARNING) == MessageBox::IDCANCEL &&
        m_Serial)
        m_Serial->SetPortOpen(false);
}

// ---- Closing

void CMainFrame::CloseBySignal() {
    // Set before the dialogs are rejected: the code that was waiting on them, and a closeEvent
    // already running, go on at once and must find that nobody can answer.
    m_Unattended = true;
    // Dialogs that wait for a person (input, settings, resend) end as their Cancel.
    SignalClose::RejectModalDialogs();
    if (m_Closing)
        return; // the close under way asks nobody from here on
    // A handler's database work (a reconnect wait handles events) ends first: its wait gives up
    // now that nobody is there, and the close follows.
    if (!SignalClose::Deferred(this, m_CloseDue, m_InTimer || DatabaseBusy::IsBusy() || m_Inserter.Running(),
                               [this] { CloseBySignal(); }))
        close();
}

void CMainFrame::StoreOrLogQueuedPassings() {
    if (Passings().empty())
        return;
    if (m_Db.IsOpen())
        m_Inserter.InsertPassings();
    LogQueuedPassings(Passings());
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (m_Closing) {
        event->ignore();
        return;
    }
    // The boxes and processEvents below run events, so a second close can arrive in the middle;
    // the flag turns it away. Reset clears the flag on each way out, so the window can be closed
    // later after an answer that keeps it open.
    m_Closing = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_Closing};
    try {
        if (m_Db.IsOpen())
            m_Inserter.InsertPassings();
        // With nobody to answer, what is left goes to the error log at the end.
        if (!m_Unattended && !ConfirmQuitWithQueuedPassings(Passings())) {
            event->ignore();
            return;
        }
        if (m_Serial)
            m_SerialProfile.Save(*m_Serial);
        // m_Unattended is read after processEvents, since a signal handled there sets it. Answers
        // other than 3, Retry and Ignore among them, let the close go on.
        if (LinkOpen()) {
            QElapsedTimer took;
            took.start();
            QApplication::processEvents();
            // The box of the original platform with Abort, Retry and Ignore: only Abort stops.
            constexpr int MB_ABORTRETRYIGNORE = 0x2;
            constexpr int IDABORT = 3;
            if (!m_Unattended && took.elapsed() > 10000 &&
                KMessageBox(QStringLiteral("Closing the decoder link took more than 10 seconds.\n"
                                           "Abort keeps Quorlink running."),
                            MB_ABORTRETRYIGNORE | MessageBox::MB_ICONWARNING) == IDABORT) {
                event->ignore();
                return;
            }
        }
    } catch (const std::exception& e) {
        CommError(__LINE__, QString::fromUtf8(e.what()));
    } catch (...) {
        CommError(__LINE__, QStringLiteral("Unknown error"));
    }
    // Wrapped separately, so that a link that fails to close does not keep the queued passings
    // from being stored or logged.
    const auto guarded = [](const std::function<void()>& work) {
        try {
            work();
        } catch (const std::exception& e) {
            CommError(__LINE__, QString::fromUtf8(e.what()));
        } catch (...) {
            CommError(__LINE__, QStringLiteral("Unknown error"));
        }
    };
    // Also a link that went down meanwhile, or after a failure above: what the decoder sent up
    // to now is read as it closes. Those passings, and any a failure left, would end with the
    // window: they are stored or logged.
    guarded([this] { CloseLink(); });
    guarded([this] { StoreOrLogQueuedPassings(); });
    // Comes last so that timers started by the steps above stop too. The frame is not destroyed by
    // closing; it lives until main returns, and its timers would go on ticking.
    m_Timers.StopAll();
    event->accept();
}
