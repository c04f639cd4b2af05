#include "keldra/db/dbbusy.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/prompter.h"
#include "quorlink/decoderprotocol.h"
#include "quorlink/logview.h"
#include "quorlink/mainframe.h"
#include "quorlink/x2client.h"

namespace {

// Clears the flag when the handler ends, however it ends.
struct Busy {
    explicit Busy(bool& flag) : m_Flag(flag) { m_Flag = true; }
    ~Busy() { m_Flag = false; }
    bool& m_Flag;
};
} // namespace

void CMainFrame::OnTimer(int id) {
    // A box or a reconnect wait inside a handler runs timers again: the database work of the
    // first must end before the next begins, also when the first was a decoder timer that
    // stores passings. Decoder input keeps flowing meanwhile.
    const bool databaseWork = id == FrameTimer::LogOn || id == FrameTimer::InsertRetry ||
                              id == FrameTimer::KeepAlive || id == FrameTimer::Refresh ||
                              id >= FrameTimer::FirstHeatEnd;
    if (databaseWork && (m_InTimer || DatabaseBusy::IsBusy()))
        return;
    try {
        if (databaseWork) {
            Busy busy(m_InTimer);
            switch (id) {
            case FrameTimer::LogOn:
                OnLogOnTimer();
                break;
            case FrameTimer::InsertRetry:
                m_Inserter.OnRetryTimer();
                SendStoredLaps();
                ShowWaitingTexts();
                break;
            case FrameTimer::KeepAlive:
                OnKeepAliveTimer();
                break;
            case FrameTimer::Refresh:
                OnRefreshTimer();
                break;
            default:
                if (id >= FrameTimer::FirstHeatEnd && id <= FrameTimer::LastHeatEnd) {
                    m_Inserter.OnHeatEndTimer(id);
                    ShowWaitingTexts();
                }
                break;
            }
        } else {
            switch (id) {
            case FrameTimer::LapServer:
                OnLapServerTimer();
                break;
            case FrameTimer::TcpDecoder:
                OnTcpDecoderTimer();
                break;
            case FrameTimer::LinkStatus:
                OnLinkStatusTimer();
                break;
            case FrameTimer::X2:
                OnX2Timer();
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
    } catch (...) {
        CommError(__LINE__, QStringLiteral("Unknown error"));
    }
    UpdateLogColour();
}

void CMainFrame::OnLogOnTimer() {
    if (m_Db.IsOpen())
        return;
    try {
        m_Db.OpenZendor();
        if (m_Db.IsOpen() && m_Db.NumberZendorLoggedOn() >= 2) {
            KMessageBox(QStringLiteral("Quorlink is already logged on"));
            m_Db.UserClose();
            CloseLink();
            m_Timers.StopTimer(FrameTimer::LogOn);
            return;
        }
        if (!m_Db.IsOpen()) {
            m_Timers.StartTimer(FrameTimer::LogOn, 15000);
            return;
        }
        LogText(QStringLiteral("Connected to database\r"));
        m_Inserter.ReadSettings();
        m_LapServer.SetDatabaseName(GetValueFromGeneralSettings(67, &m_Db));
        StartLapServer();
    } catch (const std::exception& e) {
        const auto* db = dynamic_cast<const CDBException*>(&e);
        LogText((db ? db->m_strError : QString::fromUtf8(e.what())) + QStringLiteral("\r"));
        // A log-on that stopped half-way would stay open with nothing running on it: close it
        // and try again.
        if (m_Db.IsOpen()) {
            m_Db.UserClose();
            m_Timers.StartTimer(FrameTimer::LogOn, 15000);
        }
        return;
    }
    m_Timers.StopTimer(FrameTimer::LogOn);
    m_Timers.StartTimer(FrameTimer::KeepAlive, 20000);
    // Opening the link again would drop what the decoder sent while the database was away and
    // the link has not yet read.
    if (LinkServesAsOpened())
        StartSimulationServer();
    else
        OpenLink();
    // What queued meanwhile is stored now, not at the next passing or retry.
    if (!Passings().empty())
        ProcessPassings();
}

void CMainFrame::StartLapServer() {
    const int rate = GetIntValueFromGeneralSettings(31, &m_Db);
    // Without a lap server no lap packets are made.
    m_Inserter.SetLapSink(rate == 0 ? nullptr : &m_LapServer);
    if (rate == 0)
        return;
    m_LapServer.StopListen();
    m_LapServer.Startup();
    m_LapServer.SetPort(GetIntValueFromGeneralSettings(30, &m_Db));
    if (!m_LapServer.StartListen())
        LogText(QStringLiteral("Can't listen on port %1\r\n").arg(m_LapServer.GetPort()));
    m_Timers.StartTimer(FrameTimer::LapServer, rate);
}

void CMainFrame::OnKeepAliveTimer() {
    bool alive = m_Db.IsOpen();
    if (alive) {
        try {
            m_Db.ExecuteSQL(QStringLiteral("SELECT 1 FROM DUMMY"));
        } catch (const CDBException&) {
            alive = false;
        }
        // A reconnect that was cancelled leaves the connection closed without an error.
        alive = alive && m_Db.IsOpen();
    }
    if (!alive) {
        m_Timers.StartTimer(FrameTimer::LogOn, 15000);
        m_Timers.StopTimer(FrameTimer::KeepAlive);
        LogText(QStringLiteral("Connection to database closed\r"));
    }
    if (LinkOpen() && m_Protocol && !m_Protocol->CheckDecoderAlive())
        ProcessPassings();
}

void CMainFrame::OnRefreshTimer() {
    const bool more = m_Stamper.Tick(
        m_LapServer.HaveAnyConnectionPacketsOut(), m_Inserter.Flags(), m_Inserter.LastLapServerTime(),
        [this](const QString& type, const MiCDateTime* time) { m_Db.TimeToRefreshItem(type, time); },
        [this](const QString& text) { Trace(text); });
    if (!more)
        m_Timers.StopTimer(FrameTimer::Refresh);
}

void CMainFrame::OnLapServerTimer() {
    if (m_LapServer.ListenServerNonBlockedHandler() && m_LapServer.HaveAnyConnectionPacketsIn())
        m_LapServer.HandleClientPackets(*this);
    if (m_Simulation.Simulate() && m_Simulation.ServerRunning())
        m_Simulation.PollServer();
}

void CMainFrame::OnTcpDecoderTimer() {
    const int handled = m_TcpClient.Poll([this](const QString& line) { LogText(line); },
                                         [this](const std::string& packet) { ReadTcpPacket(packet); });
    if (handled > 0)
        ProcessPassings();
}

void CMainFrame::ReadTcpPacket(const std::string& packet) {
    const QByteArray text = QByteArray::fromStdString(packet);
    TraceReceived(QString::fromLatin1(text));
    if (m_Protocol)
        m_Protocol->AddTextFromTcp(text, Passings());
}

void CMainFrame::OnLinkStatusTimer() {
    bool up;
    if (LinkType() == QLatin1String("MylapsX2")) {
        up = m_X2->IsConnected();
        if (up && m_X2->IsHistoryOnly())
            LogText(QStringLiteral("Warning we are in resend mode. Port/Close Port/Open to go back.\r\n"));
    } else {
        // A program held past the gap finds the decoder's signs of life still unread on the line;
        // dropping it unread would lose them and the passings among them.
        if (m_Timers.IsActive(FrameTimer::TcpDecoder))
            OnTcpDecoderTimer();
        up = m_Protocol && m_Protocol->CheckDecoderAlive();
    }
    const LinkStatus::Tick tick = m_LinkStatus.Next(up);
    if (tick.dropLink)
        m_TcpClient.DisConnect();
    LogText(tick.text + QStringLiteral("\r\n"));
    ShowStatus(tick.text);
    ShowWaitingTexts();
}

void CMainFrame::OnX2Timer() {
    X2QueueSink sink(m_Inserter.LogQueue(), Passings());
    m_X2->Pump(sink);
    ProcessPassings();
}
