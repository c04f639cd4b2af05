#pragma once

#include "quorlap/views/startgridwindows.h"

// The start grid on screen, printed as boxes laid out like the grid on the track.
class StartGridGraphicDlg : public StartGridDlg, public InstanceCounter<StartGridGraphicDlg> {
public:
    static const ListWindowKind kKind;
    StartGridGraphicDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);

    // Only a heat without children has a start grid to draw.
    Activity* GetActivityToBeUsed() override;
    double GetPrintHeaderPart() const override { return 0.125; }
    void OnPrint() override;

protected:
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;
};
