#pragma once

#include "keldra/grid/gridtypes.h"

#include <QSize>
#include <memory>

class CGridCellBase;
class QFont;
class QPainter;
class QWidget;

// What stands in for creation by class: a named class that knows its base class and makes
// new objects of itself. Grids create their cells through it (SetDefaultCellType, SetCellType).
struct GridRuntimeClass {
    const char* className;
    const GridRuntimeClass* baseClass;
    std::unique_ptr<CGridCellBase> (*createObject)(); // null for a class that cannot be made

    bool IsDerivedFrom(const GridRuntimeClass* base) const;
    std::unique_ptr<CGridCellBase> CreateObject() const;
};

#define GRID_RUNTIME_CLASS(T) (&T::s_RuntimeClass)

// Declares a cell class's runtime class; pair with GRID_IMPLEMENT_DYNCREATE in its source file.
#define GRID_DECLARE_DYNCREATE(T)                                                                            \
public:                                                                                                      \
    static const GridRuntimeClass s_RuntimeClass;                                                            \
    static std::unique_ptr<CGridCellBase> CreateObject();                                                    \
    const GridRuntimeClass* GetRuntimeClass() const override;

#define GRID_IMPLEMENT_DYNCREATE(T, Base)                                                                    \
    std::unique_ptr<CGridCellBase> T::CreateObject() {                                                       \
        return std::make_unique<T>();                                                                        \
    }                                                                                                        \
    const GridRuntimeClass T::s_RuntimeClass = {#T, &Base::s_RuntimeClass, &T::CreateObject};                \
    const GridRuntimeClass* T::GetRuntimeClass() const {                                                     \
        return &T::s_RuntimeClass;                                                                           \
    }

// One cell of a grid: the state word and the interface every cell kind offers. The grid asks
// its cells for their values, lets them draw, print and measure themselves, and forwards
// mouse events to them.
class CGridCellBase {
public:
    static const GridRuntimeClass s_RuntimeClass;
    virtual const GridRuntimeClass* GetRuntimeClass() const { return &s_RuntimeClass; }

    CGridCellBase() = default;
    virtual ~CGridCellBase() = default;
    CGridCellBase(const CGridCellBase&) = delete;
    // Copies the source's values through this cell's setters (see the .cpp for the order).
    CGridCellBase& operator=(const CGridCellBase& cell);

    virtual void SetText(const QString&) {}
    virtual void SetImage(int) {}
    virtual void SetData(LPARAM) {}
    virtual void SetState(unsigned nState) { m_nState = nState; }
    virtual void SetFormat(unsigned) {}
    virtual void SetTextClr(COLORREF) {}
    virtual void SetBackClr(COLORREF) {}
    virtual void SetFont(const LOGFONT*) {}
    virtual void SetMargin(unsigned) {}
    virtual void SetGrid(CGridCtrl*) {}
    virtual void SetCoords(int, int) {}

    virtual QString GetText() const { return QString(); }
    virtual QString GetTipText() const { return GetText(); }
    virtual int GetImage() const { return -1; }
    virtual LPARAM GetData() const { return 0; }
    virtual unsigned GetState() const { return m_nState; }
    virtual unsigned GetFormat() const { return 0; }
    virtual COLORREF GetTextClr() const { return 0; }
    virtual COLORREF GetBackClr() const { return 0; }
    virtual const LOGFONT* GetFont() const { return nullptr; }
    virtual const QFont* GetFontObject() const { return nullptr; }
    virtual CGridCtrl* GetGrid() const { return nullptr; }
    virtual QWidget* GetEditWnd() const { return nullptr; }
    virtual unsigned GetMargin() const { return 0; }
    // The grid's default cell for this cell's fixed-row and fixed-column bits.
    virtual CGridCellBase* GetDefaultCell() const;
    virtual bool IsDefaultFont() const { return false; }
    virtual bool IsEditing() const { return false; }

    bool IsFocused() const { return GetState() & GVIS_FOCUSED; }
    bool IsSelected() const { return GetState() & GVIS_SELECTED; }
    bool IsDropHighlighted() const { return GetState() & GVIS_DROPHILITED; }
    bool IsReadOnly() const { return GetState() & GVIS_READONLY; }
    bool IsFixed() const { return GetState() & GVIS_FIXED; }
    bool IsFixedRow() const { return GetState() & GVIS_FIXEDROW; }
    bool IsFixedCol() const { return GetState() & GVIS_FIXEDCOL; }
    bool IsModified() const { return GetState() & GVIS_MODIFIED; }

    virtual void Reset() { m_nState = 0; }

    // Draws the cell into rect (right and bottom as the grid passes them: its last pixel).
    virtual bool Draw(QPainter* pDC, int nRow, int nCol, GridRect rect, bool bEraseBkgnd = true);
    virtual bool GetTextRect(GridRect* pRect);
    virtual bool GetTipTextRect(GridRect* pRect) { return GetTextRect(pRect); }
    // Size of text drawn in this cell, margins included. pDC may be null.
    virtual QSize GetTextExtent(const QString& text, QPainter* pDC = nullptr);
    virtual QSize GetCellExtent(QPainter* pDC);

    virtual bool Edit(int /*nRow*/, int /*nCol*/, GridRect /*rect*/, QPoint /*point*/, unsigned /*nID*/,
                      unsigned /*nChar*/) {
        return false;
    }
    virtual bool ValidateEdit(const QString&) { return true; }
    virtual void EndEdit() {}
    virtual bool PrintCell(QPainter* pDC, int nRow, int nCol, GridRect rect);
    virtual void OnEndEdit() {}

    virtual void OnMouseEnter() {}
    virtual void OnMouseOver() {}
    virtual void OnMouseLeave() {}
    virtual void OnClick(QPoint) {}
    virtual void OnClickDown(QPoint) {}
    virtual void OnRClick(QPoint) {}
    virtual void OnDblClick(QPoint) {}
    virtual bool OnSetCursor();

    LRESULT SendMessageToParent(int nRow, int nCol, int nMessage);

protected:
    // The fixed cells' raised border: light top and left, dark right and bottom.
    static void DrawRaisedBorder(QPainter& painter, const GridRect& rect);

private:
    unsigned m_nState = 0;
};
