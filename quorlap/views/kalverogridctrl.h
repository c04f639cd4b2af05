#pragma once

#include "keldra/grid/gridctrl.h"
#include "keldra/grid/gridimagelist.h"

#include <QFont>
#include <QRectF>
#include <QString>

class IniFile;

// The grid window of every list of the timing program: the program's colours and pictures,
// no selection, one row height for all rows, and scroll bars only when switched on.
class CKalveroGridCtrl : public CGridCtrl {
    Q_OBJECT

public:
    // Colours come from profile (the program's by default; none keeps the grid's own).
    explicit CKalveroGridCtrl(QWidget* parent = nullptr);
    CKalveroGridCtrl(IniFile* profile, QWidget* parent);

    // Every row gets height (fixed rows 0 while hidden); the row argument is not used.
    // Height 0 leaves the rows as they are.
    bool SetRowHeight(int nRow, int height) override;
    void ResetScrollBars() override;
    virtual bool Debug();

    // The stored row height, else the first non-fixed row's, else row 0's, else 0.
    int GetUsedRowHeight() const;
    int GetStoredRowHeight() const { return m_nRowHeight; }

    bool GetHideFixedRows() const { return m_bHideFixedRows; }
    void SetHideFixedRows(bool hide) { m_bHideFixedRows = hide; }
    bool GetEnableScrollBar() const { return m_bEnableScrollBar != 0; }
    void SetEnableScrollBar(bool on) { m_bEnableScrollBar = on ? 1 : 0; }
    int GetRowsPerPage() const { return m_nRowsPerPage; }
    void SetRowsPerPage(int rows) { m_nRowsPerPage = rows; }
    const QString& GetPrintTitle() const { return m_PrintTitle; }
    void SetPrintTitle(const QString& title, const QFont* font) {
        m_PrintTitle = title;
        m_pPrintTitleFont = font;
    }
    const QFont* GetPrintTitleFont() const { return m_pPrintTitleFont; }
    // The grid's own page header in band; the plain grid window prints none.
    virtual void DrawPrintHeader(QPainter& /*painter*/, const QRectF& /*band*/) const {}
    const GridImageList& GetPictures() const { return m_ImageList; }

    // The pictures grid cells refer to, 16 pixels wide, white transparent.
    static constexpr int kPictureResource = 454;
    static constexpr int kPictureCount = 18;

protected:
    void PrintHeader(QPainter* pDC, GridPrintInfo* pInfo) override;

private:
    void InitGrid(IniFile* profile);
    bool CreateImageList();

    bool m_bHideFixedRows = false;
    int m_nRowsPerPage = 0;
    GridImageList m_ImageList{QSize(16, 16)};
    QString m_PrintTitle;
    const QFont* m_pPrintTitleFont = nullptr;
    int m_nRowHeight = 0;
    int m_bEnableScrollBar = 0;
};

// The grid window of the windows that print results: its page header is the print title,
// centred on one line in the print title font (else the grid's own).
class CKalveroPrintGridCtrl : public CKalveroGridCtrl {
    Q_OBJECT

public:
    using CKalveroGridCtrl::CKalveroGridCtrl;
    void DrawPrintHeader(QPainter& painter, const QRectF& band) const override;
};
