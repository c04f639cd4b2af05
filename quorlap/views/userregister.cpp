/*
 * Asks for account names and passwords, checks them and changes the accounts in the database.
 * AddUser and RevokeUser both need an open database, ask through the current login asker and leave
 * protected accounts alone. Their answer tells whether to reload, not whether something changed.
 */
#include "quorlap/views/userregister.h"

#include "keldra/db/errorreport.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/useraccounts.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/format.h"
#include "keldra/util/prompter.h"
#include "quorlap/dialog/logindlg.h"

namespace {
constexpr int kAskRevokeWithLaps = 389;
}

bool UserRegister::IsProtected(const QString& name) const {
    // Surrounding blanks and case do not matter for the account logged on: " Timer " matches
    // TIMER. m_pDB is used unchecked, so callers test it first.
    return IsHiddenAccount(name) || name.trimmed().compare(m_pDB->GetUser(), Qt::CaseInsensitive) == 0;
}

bool UserRegister::AddUser() {
    if (!m_pDB || !m_pDB->IsOpen())
        return false;
    QString name, password, repeated;
    if (!CurrentLoginAsker().Ask(m_pParent, LoginDlg::ThreeFields, name, password, repeated))
        return false;
    // An empty field or two differing passwords end the command without a message.
    if (name.isEmpty() || password.isEmpty() || password != repeated)
        return false;
    // Adding an existing role gives it the new password: a built-in account would be locked out.
    if (IsProtected(name))
        return true;
    m_pDB->AddUser(name, password, true);
    return true;
}

bool UserRegister::RevokeUser() {
    if (!m_pDB || !m_pDB->IsOpen())
        return false;
    QString name, unused1, unused2;
    if (!CurrentLoginAsker().Ask(m_pParent, LoginDlg::OneField, name, unused1, unused2))
        return false;
    name = name.trimmed();
    if (name.isEmpty() || IsProtected(name))
        return true;
    const int laps = LapsOfAccount(m_pDB, name);
    if (laps != 0 &&
        KMessageBox(CheckedFormat(CMiString::GetLangString(kAskRevokeWithLaps), {QString::number(laps)}),
                    MessageBox::MB_YESNO | MessageBox::MB_ICONQUESTION) == MessageBox::IDNO)
        return false;
    try {
        RevokeAccount(m_pDB, name);
    } catch (const CDBException& e) {
        // A failed revoke is reported and still answers true, so the grid reloads from the
        // database.
        ReportError(std::current_exception(), MessageBox::MB_OK | MessageBox::MB_ICONERROR);
    }
    return true;
}
