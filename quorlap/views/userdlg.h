#pragma once

#include "quorlap/views/tableeditdlg.h"

// The database users register: the accounts of the timing program, their race
// administrator box, and adding and revoking accounts.
class UserDlg : public TableEditDlg {
    Q_OBJECT
public:
    static constexpr int kTitle = 24703;

    UserDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);

    QString GetTitle() const override;
    bool bCanDelete() const override { return true; }
    void EnableButtons() override;
    void OnNew() override;
    void OnDelete() override;

protected:
    bool OnInitDialog() override;
};
