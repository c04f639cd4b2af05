#pragma once

#include "quorlap/views/modeless.h"

class CKalveroDB;

// The start list of the selected heat, painted into the window and printed.
class StartListRacingDlg : public Modeless {
    Q_OBJECT

public:
    static constexpr unsigned kTemplateId = 336;
    static constexpr int kIcon = 371;
    StartListRacingDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);

    unsigned GetTemplateId() const override { return kTemplateId; }
    QString GetTitle() const override;
    bool bOfferExternPrint() const override { return true; }
    // 196 by 102 dialog units.
    void GetDefaultRect(QRect* rect) override;
    void ForceRefresh() override;
    void OnPrint() override;
    // The times the list was painted, for what watches the window.
    int PaintCount() const { return m_Paints; }

protected:
    bool OnInitDialog() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CKalveroDB* m_pDB;
    int m_Paints = 0;
};
