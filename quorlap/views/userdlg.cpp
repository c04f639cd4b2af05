/*
 * Shows the accounts in a table and hands adding and revoking to UserRegister. The constructor
 * builds the grid. OnNew and OnDelete run the register's questions inside a loop of their own,
 * reload the grid when told to, and then set the buttons again.
 */
#include "quorlap/views/userdlg.h"

#include "keldra/db/useraccounts.h"
#include "keldra/util/cmistring.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/tablegrid.h"
#include "quorlap/views/userregister.h"

#include <QPushButton>

namespace F = TableColumnFlag;

UserDlg::UserDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db) : TableEditDlg(mainWindow, db) {
    sClassName = QStringLiteral("UserDlg");
    // Without a database no grid is set, and EnableButtons keeps adding and revoking disabled.
    if (!db)
        return;
    m_pGridCtrl = new CKalveroGridCtrl(this);
    auto* grid = new TableGrid(mainWindow, db, m_pGridCtrl, QStringLiteral("DBA.GRANTEDUSER"),
                               HiddenAccountsFilter(), QString(), false);
    const QString section = sClassName;
    const QString table = QStringLiteral("GRANTEDUSER");
    grid->AddColumn(section, table, "AUTOID", 200, F::Hidden | F::Number, true);
    grid->AddColumn(section, table, "GRANTEDUSER", 340, F::ReadOnly | F::Text, false);
    // The one column open to editing; name and creation are read-only and AUTOID is hidden.
    grid->AddColumn(section, table, "RACEADMIN", 337, F::CheckBox, false);
    grid->AddColumn(section, table, "CREATED", 339, F::ReadOnly | F::Text, false);
    SetTableGrid(grid);
}

QString UserDlg::GetTitle() const {
    return CMiString::GetLangString(kTitle);
}

bool UserDlg::OnInitDialog() {
    const bool ok = TableEditDlg::OnInitDialog();
    setWindowTitle(GetTitle());
    return ok;
}

void UserDlg::EnableButtons() {
    // The base class sets its buttons first, so that the two states below have the last word.
    TableEditDlg::EnableButtons();
    // Adding and revoking ask for the account's name: no row needs to be marked.
    if (QPushButton* remove = GetButton(kDeleteId))
        remove->setEnabled(m_pDB != nullptr);
    if (QPushButton* add = GetButton(kNewId))
        add->setEnabled(m_pDB != nullptr);
}

void UserDlg::OnNew() {
    bool reload = false;
    {
        // The questions run their own loops: the window neither closes nor polls meanwhile.
        OwnLoop loop(this);
        reload = UserRegister(m_pDB, this).AddUser();
    }
    // The block above has ended the loop guard, so the reload runs outside it.
    if (reload)
        ReFreshGrid();
    EnableButtons();
}

void UserDlg::OnDelete() {
    bool reload = false;
    {
        OwnLoop loop(this);
        // The account comes from the typed name, not from the marked row. True also comes back for
        // an empty or protected name, which just reloads the grid.
        reload = UserRegister(m_pDB, this).RevokeUser();
    }
    if (reload)
        ReFreshGrid();
    EnableButtons();
}
