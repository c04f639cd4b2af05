#pragma once

#include "quorlap/views/kalverogrid.h"

// The base of the race lists: one fixed column, and with the internal header a second fixed
// row above the captions that shows the heat's name, start and laps or time left.
class CommonRaceGrid : public ReadOnlyGrid {
public:
    CommonRaceGrid(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, CKalveroGridCtrl* grid, bool addHeader);

    void InitGrid(const QString& section, int unused = 0) override;
    bool ReFreshActivity(Activity* activity) override;
    bool Debug() override;
    void Clear() override;

    bool ShowDropinFinished() const { return m_ShowDropinFinished; }
    bool ShowFinished() const { return m_ShowFinished; }

protected:
    bool m_ShowDropinFinished;
    bool m_ShowFinished;
    bool m_addHeader = false;
    bool m_addInternalHeader;
};
