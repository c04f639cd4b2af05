#pragma once

#include "quorlap/views/kalverogrid.h"

// One big cell under a hidden caption: the base of the two clock views.
class ClockGrid : public ReadOnlyGrid {
public:
    ClockGrid(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, CKalveroGridCtrl* grid, int captionId);

    void InitGrid(const QString& section, int unused = 0) override;
    int GetDefaultRowSize() const override { return 100; }
    bool GetDefaultEnableScrollBar() const override { return false; }
    void Clear() override;

protected:
    // The cell's text, or empty without an activity.
    void ShowText(const QString& text, unsigned format);

private:
    int m_CaptionId;
};

// The laps of the running heat (the laps-left window).
class TimeLapLeftGrid : public ClockGrid {
public:
    TimeLapLeftGrid(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, CKalveroGridCtrl* grid);
    bool ReFreshActivity(Activity* activity) override;
};

// The time left of the running heat (the race-time window).
class TimeGrid : public ClockGrid {
public:
    TimeGrid(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, CKalveroGridCtrl* grid);
    bool ReFresh() override { return true; }
    bool ReFreshActivity(Activity* activity) override;
};
