#pragma once

#include "keldra/grid/gridcellbase.h"

#include <QFont>
#include <QPointer>
#include <QWidget>

// The standard text cell. Values it has not set (format, margin, colours, font) come from
// the grid's default cell for its position.
class CGridCell : public CGridCellBase {
    GRID_DECLARE_DYNCREATE(CGridCell)

public:
    CGridCell();
    ~CGridCell() override;
    using CGridCellBase::operator=;
    CGridCell& operator=(const CGridCell& cell) {
        CGridCellBase::operator=(cell);
        return *this;
    }

    void SetText(const QString& text) override { m_strText = text; }
    void SetImage(int nImage) override { m_nImage = nImage; }
    void SetData(LPARAM lParam) override { m_lParam = lParam; }
    void SetFormat(unsigned nFormat) override { m_nFormat = nFormat; }
    void SetTextClr(COLORREF clr) override { m_crFgClr = clr; }
    void SetBackClr(COLORREF clr) override { m_crBkClr = clr; }
    void SetFont(const LOGFONT* plf) override;
    void SetMargin(unsigned nMargin) override { m_nMargin = nMargin; }
    void SetGrid(CGridCtrl* pGrid) override { m_pGrid = pGrid; }

    QString GetText() const override { return m_strText; }
    int GetImage() const override { return m_nImage; }
    LPARAM GetData() const override { return m_lParam; }
    unsigned GetFormat() const override;
    COLORREF GetTextClr() const override { return m_crFgClr; }
    COLORREF GetBackClr() const override { return m_crBkClr; }
    const LOGFONT* GetFont() const override;
    const QFont* GetFontObject() const override;
    CGridCtrl* GetGrid() const override { return m_pGrid; }
    QWidget* GetEditWnd() const override { return m_pEditWnd; }
    unsigned GetMargin() const override;
    bool IsDefaultFont() const override { return !m_plfFont; }
    bool IsEditing() const override { return m_bEditing; }

    void Reset() override;
    // Opens an edit box over the cell (or passes nChar to the one already open).
    bool Edit(int nRow, int nCol, GridRect rect, QPoint point, unsigned nID, unsigned nChar) override;
    // Asks the in-place editor to finish (the editor offers an invokable EndEdit()).
    void EndEdit() override;
    void OnEndEdit() override;

protected:
    // "Take the default cell's value" for format and margin.
    static constexpr unsigned kUseDefault = unsigned(-1);

    QString m_strText;
    LPARAM m_lParam = 0;
    int m_nImage = -1;
    unsigned m_nFormat = kUseDefault;
    COLORREF m_crFgClr = CLR_DEFAULT;
    COLORREF m_crBkClr = CLR_DEFAULT;
    std::unique_ptr<LOGFONT> m_plfFont;
    unsigned m_nMargin = kUseDefault;
    bool m_bEditing = false;
    CGridCtrl* m_pGrid = nullptr;
    // The editor deletes itself when editing ends; the guarded pointer then reads null.
    QPointer<QWidget> m_pEditWnd;
};

// One of a grid's four default cells: it holds the values the grid's cells inherit, and the
// default column width and row height.
class CGridDefaultCell : public CGridCell {
    GRID_DECLARE_DYNCREATE(CGridDefaultCell)

public:
    CGridDefaultCell();
    ~CGridDefaultCell() override;

    void SetFont(const LOGFONT* plf) override;
    unsigned GetState() const override { return CGridCell::GetState() | GVIS_READONLY; }
    void SetData(LPARAM) override {}
    void SetState(unsigned) override {}
    const LOGFONT* GetFont() const override { return m_plfFont.get(); }
    const QFont* GetFontObject() const override { return &m_Font; }

    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    void SetWidth(int nWidth) { m_nWidth = nWidth; }
    void SetHeight(int nHeight) { m_nHeight = nHeight; }

private:
    int m_nWidth = 30;
    int m_nHeight = 10;
    QFont m_Font;
};
