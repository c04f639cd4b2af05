#pragma once

#include <QString>

class CKalveroDB;
class QWidget;

// The work of the users register's buttons: the account questions, the checks and the
// database changes. Each answers whether the register's grid should reload.
class UserRegister {
public:
    UserRegister(CKalveroDB* db, QWidget* parent) : m_pDB(db), m_pParent(parent) {}

    // Asks for a name and the password twice; a new account is a race administrator.
    bool AddUser();
    // Asks for a name and revokes that account, asking first when it has laps.
    bool RevokeUser();

private:
    // Accounts the register never changes: the built-in ones and the one logged on.
    bool IsProtected(const QString& name) const;

    CKalveroDB* m_pDB;
    QWidget* m_pParent;
};
