#pragma once

#include "quorlap/views/bigscreenheader.h"
#include "quorlap/views/creategriddlg.h"
#include "quorlap/views/listgriddlg.h"

#include <memory>

// A big screen of a heat's standing: the view of the heat's result mode under a
// header line that rotates through its messages and keeps its text fitted.
class BigScreenResultDlg : public CreateGridDlg {
    Q_OBJECT

public:
    static constexpr int kIcon = 216;

    BigScreenResultDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, const char* name, int titleId);
    ~BigScreenResultDlg() override;

    QString GetTitle() const override;
    bool bOfferShowAllways() const override { return true; }
    bool bOfferExternPrint() const override { return true; }

    const BigScreenHeaderCell* HeaderCell() const { return m_pHeaderCell.get(); }
    // With no heat to show the rows go; the header keeps its last text.
    void ShowActivity(Activity* activity) override;

protected:
    bool OnInitDialog() override;
    void OnActivityShown(Activity& activity) override;

private:
    int m_TitleId;
    std::unique_ptr<BigScreenHeaderText> m_pHeaderText;
    std::unique_ptr<BigScreenHeaderCell> m_pHeaderCell;
};

// The result of the heat before the current one.
class PreviousRaceDlg : public BigScreenResultDlg, public InstanceCounter<PreviousRaceDlg> {
public:
    PreviousRaceDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);
    Activity* GetActivityToBeUsed() override;
};

// The standing of the running heat, else of the one finished last.
class CurrentRaceDlg : public BigScreenResultDlg, public InstanceCounter<CurrentRaceDlg> {
public:
    CurrentRaceDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);
    Activity* GetActivityToBeUsed() override;
};
