/*
 * Carries out the X2 menu commands: OnCommand picks the handler by id, the handler gets its values
 * through the asker, and the client stores them or starts the resend. A cancelled question ends
 * the command before the client is touched, which matters because each setter drops the
 * connection.
 */
#include "quorlink/x2commands.h"

#include "keldra/util/inifile.h"
#include "keldra/util/prompter.h"
#include "quorlink/x2client.h"

#include <QRegularExpression>
#include <QStringList>

X2Commands::X2Commands(X2Client& client, IniFile* profile, X2Asker& asker)
    : m_Client(client), m_Profile(profile), m_Asker(asker) {}

bool X2Commands::OnCommand(int id) {
    switch (id) {
    case X2Command::SetIp:
        OnSetIp();
        return true;
    case X2Command::SetUser:
        OnSetUser();
        return true;
    case X2Command::SetPassword:
        OnSetPassword();
        return true;
    case X2Command::Resend:
        OnResend(true);
        return true;
    case X2Command::ResendContinue:
        OnResend(false);
        return true;
    default:
        return false;
    }
}

// An id that is not listed is reported as disabled, matching OnCommand, which does not run it.
bool X2Commands::IsEnabled(int id, bool linkOpen) {
    switch (id) {
    case X2Command::SetIp:
    case X2Command::SetUser:
    case X2Command::SetPassword:
        return !linkOpen;
    case X2Command::Resend:
    case X2Command::ResendContinue:
        return linkOpen;
    default:
        return false;
    }
}

std::optional<std::string> X2Commands::NormalizeIp(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})$"));
    const auto match = form.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    QStringList groups;
    for (int i = 1; i <= 4; ++i) {
        // Read in base ten, so "010" gives 10. The pattern limits only the number of digits: 300
        // gets past it and is refused here.
        const int value = match.captured(i).toInt();
        if (value > 255)
            return std::nullopt;
        groups << QString::number(value);
    }
    return groups.join('.').toStdString();
}

void X2Commands::OnSetIp() {
    const QString stored = m_Profile
                               ? m_Profile->GetProfileString(X2Client::Section, "IP", X2Client::DefaultIp)
                               : X2Client::DefaultIp;
    const auto text = m_Asker.AskText(QStringLiteral("X2 SetIp"), stored);
    if (!text)
        return;
    const auto ip = NormalizeIp(*text);
    // The client keeps its address and its connection after a wrong entry; the command has to be
    // chosen again.
    if (!ip) {
        KMessageBox(QStringLiteral("Not a valid IP address: ") + *text,
                    MessageBox::MB_OK | MessageBox::MB_ICONERROR);
        return;
    }
    m_Client.SetIp(*ip);
}

void X2Commands::OnSetUser() {
    // The text is passed on as typed, so an empty entry is stored as an empty user.
    if (const auto text = m_Asker.AskText(QStringLiteral("X2 SetUser"), StoredOrProposed("User")))
        m_Client.SetUser(text->toStdString());
}

void X2Commands::OnSetPassword() {
    if (const auto text = m_Asker.AskText(QStringLiteral("X2 SetPassword"), StoredOrProposed("Password")))
        m_Client.SetPassword(text->toStdString());
}

void X2Commands::OnResend(bool withMinutesLater) {
    const auto answer = m_Asker.AskResend(withMinutesLater);
    if (!answer)
        return;
    // A failure is already in the log texts the pump hands to the frame.
    m_Client.RequestResend(answer->maxPassings, answer->minutesBack,
                           withMinutesLater ? answer->minutesLater : 0);
}

QString X2Commands::StoredOrProposed(const char* key) const {
    const QString stored = m_Profile ? m_Profile->GetProfileString(X2Client::Section, key) : QString();
    // A missing profile, a missing key and a stored empty value all end in the proposed word.
    return stored.isEmpty() ? QString(ProposedWord) : stored;
}
