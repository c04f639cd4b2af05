/*
 * Drives the link to the communication program one tick at a time and passes received packets on
 * as laps. The constructor seeds the address from the profile, and DisConnect writes the current
 * one back. HandlingState runs steps of the base class and then, with the database open, lets
 * GotMessage empty the queue through LapPacketReader. ValidateFirstPacket and GotMessage both take
 * packets from the front of m_InPackets, so the greeting has to be gone before laps are read.
 */
#include "quorlap/main/kalverolistenclient.h"

#include "keldra/db/kalverodb.h"
#include "keldra/net/greetingcheck.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/inifile.h"
#include "quorlap/main/activitymodel.h"
#include "quorlap/main/lappacketreader.h"
#include "quorlap/service/generalkalverodialog.h"

namespace {
const QString kSection = QStringLiteral("LASTIP");
const QString kEntry = QStringLiteral("ZENDORIP");
constexpr int kDatabaseName = 67;
} // namespace

KalveroListenClient::KalveroListenClient(CGeneralKalveroDialog* mainWindow, IniFile* profile)
    : ClientOpenConnection(SearchSubnets, true), m_pMainWindow(mainWindow), m_pProfile(profile) {
    const QString last = m_pProfile
                             ? m_pProfile->GetProfileString(kSection, kEntry, QString::fromLatin1(DefaultIp))
                             : QString::fromLatin1(DefaultIp);
    SetIP(last.trimmed().toStdString());
}

KalveroListenClient::~KalveroListenClient() = default;

void KalveroListenClient::DisConnect() {
    // Written before the base class closes the link; a client that is not connected leaves the
    // stored address as it was.
    if (m_Connected && m_pProfile)
        m_pProfile->WriteProfileString(kSection, kEntry, QString::fromStdString(GetIP()));
    ClientOpenConnection::DisConnect();
}

bool KalveroListenClient::IsAcceptedGreeting(const std::string& packet, const QString& databaseName) {
    return IsGreetingOfDatabase(packet, databaseName,
                                databaseName == GetDefaultValueFromGeneralSettings(kDatabaseName));
}

// Takes the greeting off the queue whether or not it is accepted; with an empty queue it returns
// false and removes nothing.
bool KalveroListenClient::ValidateFirstPacket() {
    if (m_InPackets.empty())
        return false;
    const QString ours = GetValueFromGeneralSettings(kDatabaseName, nullptr).trimmed();
    const bool accepted = IsAcceptedGreeting(m_InPackets.front(), ours);
    // The greeting is no lap: the reader must not see it.
    m_InPackets.pop_front();
    return accepted;
}

void KalveroListenClient::FillCandidates(std::set<uint32_t>& candidates) {
    // An installed set replaces the subnets altogether, and an empty one still counts as
    // installed, leaving no candidates.
    if (m_SearchAddresses)
        candidates = *m_SearchAddresses;
    else
        ClientOpenConnection::FillCandidates(candidates);
}

bool KalveroListenClient::HandlingState() {
    m_LastTickSteps = 1;
    if (!ClientOpenConnection::HandlingState())
        return false;
    // With the step above, a tick runs at most 1 + 100 = 101 base steps. Only the first step's
    // result can end the tick; those of the extra steps are ignored.
    for (int more = 0; more < MoreStepsPerTick && GetState() < Linked; ++more) {
        ++m_LastTickSteps;
        ClientOpenConnection::HandlingState();
    }
    // Reading removes packets from the queue, so without an open database they stay there for a
    // later tick.
    if (!m_pMainWindow || !m_pMainWindow->GetDB() || !m_pMainWindow->GetDB()->IsOpen())
        return false;
    return GotMessage();
}

bool KalveroListenClient::GotMessage() {
    // While the activity manager loads (a nested event loop runs this tick) the laps wait.
    if (TheActivityModel().busy)
        return false;
    return LapPacketReader::ReadPackets(m_InPackets, m_pMainWindow->GetDB(),
                                        [this](int activityId, int participantId, Lap* lap) {
                                            return m_pMainWindow->AddLap(activityId, participantId, lap);
                                        });
}

void KalveroListenClient::SendReset() {
    AddPacketOut(LapPacketReader::ResetPacket());
}
