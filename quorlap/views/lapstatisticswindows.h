#pragma once

#include "quorlap/views/daterangegriddlg.h"

class LapStatisticGrid;

// A lap statistics window: the period pickers, the grid, and a close or deletion asked for
// while the rows are counted cancels the counting; the window then goes once it has stopped.
class LapStatisticDlg : public DateRangeGridDlg {
public:
    LapStatisticDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, const ListWindowKind& kind);
    void ReFreshGrid() override;
    void reject() override;
    bool IsCounting() const { return m_Counting; }
    LapStatisticGrid* GetStatisticGrid() const;

protected:
    // A deletion asked for during the count waits until the count has returned.
    bool event(QEvent* event) override;

private:
    bool m_Counting = false;
    bool m_CloseWanted = false;
    bool m_DeleteWanted = false;
};

// Laps per day by user and by hour.
class UserStatisticGridDlg : public LapStatisticDlg, public InstanceCounter<UserStatisticGridDlg> {
public:
    static const ListWindowKind kKind;
    UserStatisticGridDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);

protected:
    bool OnInitDialog() override;
};

// Laps per month by car.
class CarStatisticGridDlg : public LapStatisticDlg, public InstanceCounter<CarStatisticGridDlg> {
public:
    static const ListWindowKind kKind;
    CarStatisticGridDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);
};
