#pragma once

#include "keldra/grid/gridcell.h"

#include <QStringList>

// A cell that is edited with a drop-down list of choices (CInPlaceList).
class CGridCellCombo : public CGridCell {
    GRID_DECLARE_DYNCREATE(CGridCellCombo)

public:
    CGridCellCombo();
    ~CGridCellCombo() override;

    void SetOptions(const QStringList& ar) { m_Strings = ar; }
    const QStringList& GetOptions() const { return m_Strings; }
    void SetStyle(unsigned dwStyle) { m_dwStyle = dwStyle; }
    unsigned GetStyle() const { return m_dwStyle; }

    bool Edit(int nRow, int nCol, GridRect rect, QPoint point, unsigned nID, unsigned nChar) override;
    // The combo box's edit part while editing; none for a list that only picks.
    QWidget* GetEditWnd() const override;
    QSize GetCellExtent(QPainter* pDC) override;
    bool Draw(QPainter* pDC, int nRow, int nCol, GridRect rect, bool bEraseBkgnd = true) override;

private:
    QStringList m_Strings;
    unsigned m_dwStyle = CBS_DROPDOWN;
};
