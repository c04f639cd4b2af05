#pragma once

#include "keldra/model/car.h"
#include "keldra/util/micdatetime.h"
#include "quorlap/views/kalverogrid.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class WaitAbortDlg;

// Shared by the lap statistics views: the period the window chose, and the progress
// window under which the rows are filled; Cancel there keeps the rows filled so far.
class LapStatisticGrid : public CKalveroGrid {
public:
    LapStatisticGrid(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, CKalveroGridCtrl* grid,
                     const MiCDateTime* from, const MiCDateTime* to);
    ~LapStatisticGrid() override;

    // Asks the filling to stop after the current row.
    void RequestCancel();
    WaitAbortDlg* GetProgress() const { return m_pProgress.get(); }

protected:
    QDate From() const;
    QDate To() const;
    enum class FillEnd { Done, Cancelled, Gone };
    // Fills count rows with fill(i), letting events run after each. Gone: the window went
    // away meanwhile, and nothing of this view may be touched any more.
    FillEnd FillRows(int count, const std::function<QString(int)>& dayOf,
                     const std::function<void(int)>& fill, int& filled);

private:
    const MiCDateTime* m_pFrom;
    const MiCDateTime* m_pTo;
    std::unique_ptr<WaitAbortDlg> m_pProgress;
    bool m_CancelRequested = false;
};

// Laps per day, split by the user logged on and by hour of the day.
class UserStatisticGrid : public LapStatisticGrid {
public:
    using LapStatisticGrid::LapStatisticGrid;
    void InitGrid(const QString& section, int unused = 0) override;
    bool ReFresh() override;
};

// Laps per month and per car, with a row of totals.
class CarStatisticGrid : public LapStatisticGrid {
public:
    using LapStatisticGrid::LapStatisticGrid;
    void InitGrid(const QString& section, int unused = 0) override;
    bool ReFresh() override;
    const std::vector<Car>& Cars() const { return m_Cars; }

private:
    void ShowTotals(const std::vector<int>& totals);
    std::vector<Car> m_Cars;
};
