#pragma once

#include "quorlap/views/creategriddlg.h"
#include "quorlap/views/listgriddlg.h"
#include "quorlap/views/resultpagegrids.h"

#include <array>
#include <vector>

class CKalveroPrintGridCtrl;
class FastestLapGrid;
class LapListGrid;

// The result of a heat in the view of its result mode, printed on one page with the heat's
// lap list and the fastest laps of today and of this month. Each result mode keeps its own
// profile section ("Result_Dlg" + mode): layout, font and place.
class ResultDlg : public CreateGridDlg, public InstanceCounter<ResultDlg> {
    Q_OBJECT

public:
    static constexpr unsigned kTemplateId = 337;
    static constexpr int kTitle = 434;
    static constexpr int kIcon = 216;
    static constexpr int kMainGridId = 1270;
    static constexpr int kLapListGridId = 1271;
    static constexpr int kTodayGridId = 1269;
    static constexpr int kMonthGridId = 1273;
    static constexpr int kLapListPerBand = 8;
    static constexpr double kPageHeaderShare = 0.1;

    // modeWithoutHeat: the result mode whose section the window takes while it has no heat.
    ResultDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db,
              const QString& modeWithoutHeat = QStringLiteral("BestLap"));
    ~ResultDlg() override;

    // "Result_Dlg" followed by the result mode.
    static QString WindowNameFor(const QString& mode);
    // The main grid's print title: the title and the heat's result mode in words.
    static QString MainPrintTitle(const QString& title, const Activity* heat);

    unsigned GetTemplateId() const override { return kTemplateId; }
    QString GetTitle() const override;
    bool bOfferShowAllways() const override { return true; }
    bool bOfferExternPrint() const override { return true; }
    void GetDefaultRect(QRect* rect) override;
    // The full refresh, then the caption names the heat.
    void ReFreshGrid() override;
    // All four grids on one page.
    void OnPrint() override;
    // What printing shows: the light and the full refresh, then the side grids.
    void ReFreshAllGrids();
    // Lays the four grids out on a page of deviceWidth by deviceHeight and draws them; empty
    // fastest-lap grids are left off.
    struct PrintedGrid {
        CKalveroGridCtrl* grid;
        ResultPageGrids::Block block;
    };
    std::vector<PrintedGrid> DrawGrids(QPainter& painter, int deviceWidth, int deviceHeight);
    void OnModelDropped() override;

    CKalveroGridCtrl* GetLapListGridCtrl() const;
    CKalveroGridCtrl* GetTodayGridCtrl() const;
    CKalveroGridCtrl* GetMonthGridCtrl() const;
    CKalveroGrid* GetLapListView() const;
    CKalveroGrid* GetTodayView() const;
    CKalveroGrid* GetMonthView() const;

protected:
    bool OnInitDialog() override;
    QString ModeOf(const Activity* activity) const override;
    void PlaceGrids(int cx, int cy) override;
    void OnResultModeChange(const QString& mode, bool first) override;

private:
    std::array<CKalveroGrid*, 3> SideViews() const;

    QString m_ModeWithoutHeat;
    CKalveroPrintGridCtrl* m_pLapListGridCtrl = nullptr;
    LapListGrid* m_pLapListGrid = nullptr;
    CKalveroPrintGridCtrl* m_pTodayGridCtrl = nullptr;
    FastestLapGrid* m_pTodayGrid = nullptr;
    CKalveroPrintGridCtrl* m_pMonthGridCtrl = nullptr;
    FastestLapGrid* m_pMonthGrid = nullptr;
};
