#pragma once

#include "keldra/grid/gridcell.h"
#include "keldra/grid/gridprint.h"
#include "keldra/grid/gridselectionset.h"
#include "keldra/grid/gridsizes.h"
#include "keldra/grid/gridtypes.h"

#include <QAbstractScrollArea>
#include <QPixmap>
#include <QPointer>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class CGridTitleTip;
class GridImageList;
class QMimeData;
class QRubberBand;

// Asked for cells in virtual mode instead of the receiver; its result is ignored.
using GRIDCALLBACK = bool (*)(GV_DISPINFO*, LPARAM);
// Compares two cells (CGridCellBase pointers) with the caller's value, as strcmp does.
using PFNLVCOMPARE = int (*)(LPARAM, LPARAM, LPARAM);
// True when stored row1 sorts before stored row2 (virtual mode).
using PVIRTUALCOMPARE = bool (*)(int, int);

// The VK_* code of a Qt key, 0 for keys the grid does not know.
unsigned VirtualKeyFromQt(int key);

// Window styles Create understands.
constexpr unsigned WS_VISIBLE = 0x10000000;
constexpr unsigned WS_CHILD = 0x40000000;
constexpr unsigned WS_BORDER = 0x00800000;
constexpr unsigned WS_TABSTOP = 0x00010000;

// The spreadsheet-like window behind every list view: a store of cell objects with leading
// fixed (header) rows and columns, per-row heights and per-column widths, painted by the cells
// themselves and scrolled by whole rows and columns.
class CGridCtrl : public QAbstractScrollArea, public GridNotifyReceiver {
    Q_OBJECT

public:
    // The class name dialogs use for a grid placed as a custom control.
    static constexpr const char* GRIDCTRL_CLASSNAME = "MFCGridCtrl";
    static constexpr int kSelectionTimerId = 513;
    // Stamp of a layer block (GetLayer/SetLayer).
    static constexpr int kLayerStamp = 100486756;

    explicit CGridCtrl(int nRows = 0, int nCols = 0, int nFixedRows = 0, int nFixedCols = 0,
                       QWidget* parent = nullptr);
    ~CGridCtrl() override;
    static std::unique_ptr<CGridCtrl> CreateObject();

    // Window -----------------------------------------------------------------------------
    bool Create(const QRect& rect, QWidget* parent, unsigned nID,
                unsigned dwStyle = WS_CHILD | WS_TABSTOP | WS_VISIBLE);
    bool Initialise();
    unsigned GetDlgCtrlID() const { return m_nID; }
    void SetDlgCtrlID(unsigned nID) { m_nID = nID; }
    // The receiver of notifications; without one the parent widget is asked when it is a receiver.
    void SetOwner(GridNotifyReceiver* owner) { m_pOwner = owner; }
    GridNotifyReceiver* GetOwner() const { return m_pOwner; }

    // Counts and structure ---------------------------------------------------------------
    int GetRowCount() const { return m_nRows; }
    int GetColumnCount() const { return m_nCols; }
    int GetFixedRowCount() const { return m_nFixedRows; }
    int GetFixedColumnCount() const { return m_nFixedCols; }
    bool SetRowCount(int nRows = 10);
    bool SetColumnCount(int nCols = 10);
    bool SetFixedRowCount(int nFixedRows = 1);
    bool SetFixedColumnCount(int nFixedCols = 1);

    int InsertRow(const QString& strHeading, int nRow = -1);
    int InsertColumn(const QString& strHeading,
                     unsigned nFormat = TextFormat::DT_CENTER | TextFormat::DT_VCENTER |
                                        TextFormat::DT_SINGLELINE,
                     int nColumn = -1);
    bool DeleteRow(int nRow);
    bool DeleteColumn(int nColumn);
    bool DeleteAllItems();
    bool DeleteNonFixedRows();

    bool SetCellType(int nRow, int nCol, const GridRuntimeClass* pRuntimeClass);
    bool SetDefaultCellType(const GridRuntimeClass* pRuntimeClass);
    void SetupDefaultCells();

    // Column order and stored widths as one block: stamp, column count, order, widths.
    std::vector<int> GetLayer() const;
    // Applies a block from GetLayer; anything but a sound block of this column count changes nothing.
    bool SetLayer(const std::vector<int>& data);

    bool IsValid(int nRow, int nCol) const;
    bool IsValid(const CCellID& cell) const { return IsValid(cell.row, cell.col); }
    bool IsValid(const CCellRange& range) const;
    bool IsCellFixed(int nRow, int nCol) const { return nRow < m_nFixedRows || nCol < m_nFixedCols; }
    CCellRange GetCellRange() const { return CCellRange(0, 0, m_nRows - 1, m_nCols - 1); }

    // Cell store -------------------------------------------------------------------------
    CGridCellBase* GetCell(int nRow, int nCol) const;
    // Stores pCell (the grid takes it) in place of the cell there, which the caller must
    // have taken with GetCell beforehand: it is released, not deleted.
    bool SetCell(int nRow, int nCol, CGridCellBase* pCell);

    // Settings kept in the default cells ------------------------------------------------
    void SetTextColor(COLORREF clr) { m_cellDefault.SetTextClr(clr); }
    COLORREF GetTextColor() const { return m_cellDefault.GetTextClr(); }
    void SetTextBkColor(COLORREF clr) { m_cellDefault.SetBackClr(clr); }
    COLORREF GetTextBkColor() const { return m_cellDefault.GetBackClr(); }
    void SetFixedTextColor(COLORREF clr);
    COLORREF GetFixedTextColor() const { return m_cellFixedRowDef.GetTextClr(); }
    void SetFixedBkColor(COLORREF clr);
    COLORREF GetFixedBkColor() const { return m_cellFixedRowDef.GetBackClr(); }
    void SetDefCellMargin(int nMargin);
    int GetDefCellMargin() const { return int(m_cellDefault.GetMargin()); }
    void SetDefCellHeight(int nHeight);
    int GetDefCellHeight() const { return m_cellDefault.GetHeight(); }
    void SetDefCellWidth(int nWidth);
    int GetDefCellWidth() const { return m_cellDefault.GetWidth(); }
    CGridDefaultCell* GetDefaultCell(bool bFixedRow, bool bFixedCol) const;

    // Settings kept in the grid ----------------------------------------------------------
    void SetGridColor(COLORREF clr) { m_crGridLineColour = clr; }
    COLORREF GetGridColor() const { return m_crGridLineColour; }
    void SetGridLineColor(COLORREF clr) { SetGridColor(clr); }
    void SetBkColor(COLORREF clr) { m_crGridBkColour = clr; }
    COLORREF GetBkColor() const { return m_crGridBkColour; }
    void SetGridBkColor(COLORREF clr) { SetBkColor(clr); }
    void SetTitleTipBackClr(COLORREF clr = CLR_DEFAULT) { m_crTTipBackClr = clr; }
    COLORREF GetTitleTipBackClr() const { return m_crTTipBackClr; }
    void SetTitleTipTextClr(COLORREF clr = CLR_DEFAULT) { m_crTTipTextClr = clr; }
    COLORREF GetTitleTipTextClr() const { return m_crTTipTextClr; }
    CCellID GetFocusCell() const { return m_idCurrentCell; }
    bool GetVirtualMode() const { return m_bVirtualMode; }
    void SetCallbackFunc(GRIDCALLBACK pCallback, LPARAM lParam) {
        m_pfnCallback = pCallback;
        m_lParam = lParam;
    }
    GRIDCALLBACK GetCallbackFunc() const { return m_pfnCallback; }
    void SetImageList(GridImageList* pList) { m_pImageList = pList; }
    GridImageList* GetImageList() const { return m_pImageList; }
    int GetGridLines() const { return m_nGridLines; }
    void SetEditable(bool bEditable = true) { m_bEditable = bEditable; }
    bool IsEditable() const { return m_bEditable; }
    bool GetListMode() const { return m_bListMode; }
    void SetSingleRowSelection(bool b = true) { m_bSingleRowSelection = b; }
    void SetSingleColSelection(bool b = true) { m_bSingleColSelection = b; }
    // Takes effect, and reads TRUE, only in list mode.
    bool GetSingleRowSelection() const { return m_bSingleRowSelection && m_bListMode; }
    bool GetSingleColSelection() const { return m_bSingleColSelection; }
    void EnableSelection(bool bEnable = true);
    bool IsSelectable() const { return m_bEnableSelection; }
    void SetFixedColumnSelection(bool b) { m_bFixedColumnSelection = b; }
    bool GetFixedColumnSelection() const { return m_bFixedColumnSelection; }
    void SetFixedRowSelection(bool b) { m_bFixedRowSelection = b; }
    bool GetFixedRowSelection() const { return m_bFixedRowSelection; }
    void EnableDragAndDrop(bool b = true) { m_bAllowDragAndDrop = b; }
    bool GetDragAndDrop() const { return m_bAllowDragAndDrop; }
    void SetRowResize(bool b = true) { m_bAllowRowResize = b; }
    bool GetRowResize() const { return m_bAllowRowResize; }
    void SetColumnResize(bool b = true) { m_bAllowColumnResize = b; }
    bool GetColumnResize() const { return m_bAllowColumnResize; }
    void SetHeaderSort(bool b = true) { m_bSortOnClick = b; }
    bool GetHeaderSort() const { return m_bSortOnClick; }
    void SetHandleTabKey(bool b = true) { m_bHandleTabKey = b; }
    bool GetHandleTabKey() const { return m_bHandleTabKey; }
    void SetDoubleBuffering(bool b = true) { m_bDoubleBuffer = b; }
    bool GetDoubleBuffering() const { return m_bDoubleBuffer; }
    void EnableTitleTips(bool b = true) { m_bTitleTips = b; }
    bool GetTitleTips() const { return m_bTitleTips; }
    int GetSortColumn() const { return m_nSortColumn; }
    // Moves the sort mark: the header cells of the old and the new column are repainted.
    void SetSortColumn(int nCol);
    void SetSortAscending(bool b) { m_bAscending = b; }
    bool GetSortAscending() const { return m_bAscending; }
    void SetCompareFunction(PFNLVCOMPARE pfn) { m_pfnCompare = pfn; }
    void SetTrackFocusCell(bool b) { m_bTrackFocusCell = b; }
    bool GetTrackFocusCell() const { return m_bTrackFocusCell; }
    void SetFrameFocusCell(bool b) { m_bFrameFocus = b; }
    bool GetFrameFocusCell() const { return m_bFrameFocus; }
    void SetAutoSizeStyle(int nStyle = 3) { m_nAutoSizeColumnStyle = nStyle; }
    int GetAutoSizeStyle() const { return m_nAutoSizeColumnStyle; }
    void EnableHiddenColUnhide(bool b = true) { m_bHiddenColUnhide = b; }
    bool GetHiddenColUnhide() const { return m_bHiddenColUnhide; }
    void EnableHiddenRowUnhide(bool b = true) { m_bHiddenRowUnhide = b; }
    bool GetHiddenRowUnhide() const { return m_bHiddenRowUnhide; }
    void EnableColumnHide(bool b = true) { m_bAllowColHide = b; }
    bool GetColumnHide() const { return m_bAllowColHide; }
    void EnableRowHide(bool b = true) { m_bAllowRowHide = b; }
    bool GetRowHide() const { return m_bAllowRowHide; }
    void EnableWysiwygPrinting(bool b = true) { m_bWysiwygPrinting = b; }
    bool GetWysiwygPrinting() const { return m_bWysiwygPrinting; }
    void SetShadedPrintOut(bool b = true) { m_bShadedPrintOut = b; }
    bool GetShadedPrintOut() const { return m_bShadedPrintOut; }
    // Returns the previous mode.
    int SetMouseMode(int nMode) {
        const int old = m_MouseMode;
        m_MouseMode = nMode;
        return old;
    }
    int GetMouseMode() const { return m_MouseMode; }
    bool IsVisibleHScroll() const { return m_nBarState & 1; }
    bool IsVisibleVScroll() const { return (m_nBarState & 2) != 0; }
    void SetVirtualCompare(PVIRTUALCOMPARE pfn) { m_pfnVirtualCompare = pfn; }
    void AllowReorderColumn(bool b = true) { m_AllowReorder = b; }
    void ForceQuitFocusOnTab(bool b = true) { m_QuitFocusOnTab = b; }
    void AllowSelectRowInFixedCol(bool b = true) { m_AllowSelectRowInFixedCol = b; }
    // Switching drag-row mode on also enables drag and drop.
    void EnableDragRowMode(bool b = true);
    void EnsureVisible(const CCellID& cell) { EnsureVisible(cell.row, cell.col); }
    QSize GetCellTextExtent(int nRow, int nCol) { return GetTextExtent(nRow, nCol, GetItemText(nRow, nCol)); }
    int GetSelectedCount() const { return int(m_SelectedCellMap.Size()); }

    // Item interface ---------------------------------------------------------------------
    bool SetItem(const GV_ITEM* pItem);
    bool GetItem(GV_ITEM* pItem) const;
    bool SetItemText(int nRow, int nCol, const QString& str);
    bool SetItemTextFmt(int nRow, int nCol, const char* szFmt, ...);
    bool SetItemData(int nRow, int nCol, LPARAM lParam);
    bool SetItemImage(int nRow, int nCol, int iImage);
    bool SetItemState(int nRow, int nCol, unsigned state);
    bool SetItemFormat(int nRow, int nCol, unsigned nFormat);
    bool SetItemBkColour(int nRow, int nCol, COLORREF cr = CLR_DEFAULT);
    bool SetItemFgColour(int nRow, int nCol, COLORREF cr = CLR_DEFAULT);
    bool SetItemFont(int nRow, int nCol, const LOGFONT* plf);
    QString GetItemText(int nRow, int nCol) const;
    LPARAM GetItemData(int nRow, int nCol) const;
    int GetItemImage(int nRow, int nCol) const;
    unsigned GetItemState(int nRow, int nCol) const;
    unsigned GetItemFormat(int nRow, int nCol) const;
    COLORREF GetItemBkColour(int nRow, int nCol) const;
    COLORREF GetItemFgColour(int nRow, int nCol) const;
    const LOGFONT* GetItemFont(int nRow, int nCol) const;
    QSize GetTextExtent(int nRow, int nCol, const QString& str);
    void SetModified(bool bModified = true, int nRow = -1, int nCol = -1);
    bool GetModified(int nRow = -1, int nCol = -1) const;
    bool IsCellEditable(int nRow, int nCol) const;
    bool IsCellEditable(const CCellID& cell) const { return IsCellEditable(cell.row, cell.col); }
    bool IsItemEditing(int nRow, int nCol) const;

    // Focus and selection state ----------------------------------------------------------
    CCellID SetFocusCell(int nRow, int nCol);
    CCellID SetFocusCell(CCellID cell) { return SetFocusCell(cell.row, cell.col); }
    void SetSelectedRange(int nMinRow, int nMinCol, int nMaxRow, int nMaxCol, bool bForceRepaint = false,
                          bool bSelectCells = true);
    void SetSelectedRange(const CCellRange& range, bool bForceRepaint = false, bool bSelectCells = true);
    void ResetSelectedRange();
    CCellRange GetSelectedCellRange() const;
    bool IsCellSelected(int nRow, int nCol) const;
    bool IsCellSelected(const CCellID& cell) const { return IsCellSelected(cell.row, cell.col); }

    // Notifications ----------------------------------------------------------------------
    LRESULT SendMessageToParent(int nRow, int nCol, int nMessage) const;
    LRESULT SendDisplayRequestToParent(GV_DISPINFO* pDisplayInfo) const;
    LRESULT SendCacheHintToParent(const CCellRange& range) const;

    // Virtual mode -----------------------------------------------------------------------
    void SetVirtualMode(bool bVirtual);
    void ResetVirtualOrder();
    virtual void AddSubVirtualRow(int nRow, int nCount);

    // Drawing and geometry ---------------------------------------------------------------
    virtual void OnDraw(QPainter* pDC);
    void EraseBkgnd(QPainter* pDC);
    // Draws one cell: into pDC when given, else by repainting its rectangle.
    bool RedrawCell(int nRow, int nCol, QPainter* pDC = nullptr);
    bool RedrawCell(const CCellID& cell, QPainter* pDC = nullptr) {
        return RedrawCell(cell.row, cell.col, pDC);
    }
    bool RedrawRow(int nRow);
    bool RedrawColumn(int nCol);
    bool InvalidateCellRect(int nRow, int nCol);
    bool InvalidateCellRect(const CCellID& cell) { return InvalidateCellRect(cell.row, cell.col); }
    bool InvalidateCellRect(const CCellRange& range);
    // Repaints the full-width band of rows nFirst to nLast that is on screen, text running
    // past its cells included. False when none of them is.
    bool InvalidateRows(int nFirst, int nLast);
    void Refresh();
    void SetRedraw(bool bAllowDraw, bool bResetScrollBars = false);
    void SetGridLines(int nWhichLines = GVL_BOTH);

    virtual int GetRowHeight(int nRow) const;
    int GetColumnWidth(int nCol) const;
    virtual bool SetRowHeight(int nRow, int height);
    bool SetColumnWidth(int nCol, int width);
    int GetFixedRowHeight() const;
    int GetFixedColumnWidth() const;
    long long GetVirtualHeight() const { return m_arRowHeights.Total(); }
    long long GetVirtualWidth() const { return m_arColWidths.Total(); }

    bool GetCellOrigin(int nRow, int nCol, QPoint* p);
    bool GetCellOrigin(const CCellID& cell, QPoint* p) { return GetCellOrigin(cell.row, cell.col, p); }
    // Right and bottom are the cell's last pixel.
    bool GetCellRect(int nRow, int nCol, GridRect* pRect);
    bool GetCellRect(const CCellID& cell, GridRect* pRect) { return GetCellRect(cell.row, cell.col, pRect); }
    bool GetTextRect(int nRow, int nCol, GridRect* pRect);
    bool GetTextRect(const CCellID& cell, GridRect* pRect) { return GetTextRect(cell.row, cell.col, pRect); }
    bool GetCellRangeRect(const CCellRange& cellRange, GridRect* lpRect);
    CCellID GetCellFromPt(QPoint point, bool bAllowFixedCellCheck = true);
    CCellID GetTopleftNonFixedCell(bool bForceRecalculation = false);
    CCellRange GetVisibleNonFixedCellRange(GridRect* pRect = nullptr, bool bForceRecalculation = false);
    CCellRange GetVisibleFixedCellRange(GridRect* pRect = nullptr, bool bForceRecalculation = false);
    CCellRange GetUnobstructedNonFixedCellRange(bool bForceRecalculation = false);
    bool IsCellVisible(int nRow, int nCol);
    bool IsCellVisible(const CCellID& cell) { return IsCellVisible(cell.row, cell.col); }
    void EnsureVisible(int nRow, int nCol);

    // Scrolling --------------------------------------------------------------------------
    virtual void ResetScrollBars();
    virtual void EnableScrollBars(int nBar, bool bEnable = true);
    int GetScrollPos32(int nBar, bool bGetTrackPos = false) const;
    bool SetScrollPos32(int nBar, int nPos, bool bRedraw = true);
    // The range the scroll position runs over (0 .. maximum) for SB_HORZ or SB_VERT.
    int GetScrollMax(int nBar) const { return nBar == Scroll::SB_HORZ ? m_nHScrollMax : m_nVScrollMax; }
    // The free client area a page of scrolling covers.
    QRect GetClientRect() const;

    void OnHScroll(int nSBCode, int nPos = 0);
    void OnVScroll(int nSBCode, int nPos = 0);
    void OnMouseWheel(int zDelta);
    void OnSize();
    void OnSysColorChange();
    void OnSettingChange();
    void OnSetFont(const LOGFONT& lf);
    const QFont* OnGetFont() const { return m_cellDefault.GetFontObject(); }

    // Keyboard: moves the focus cell (keys as VK_* codes); false when the key is not the grid's.
    virtual bool OnKeyDown(unsigned nChar, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    // Editing hooks the scrolling and sizing code calls ----------------------------------
    virtual void EndEditing();

    // Mouse, selection, editing, clipboard, drag and drop --------------------------------
    // (gridmouse.cpp, gridselection.cpp, gridedit.cpp, gridclipboard.cpp, griddrag.cpp)
    static constexpr int kInPlaceEditId = 8;
    void SelectAllCells();
    void SelectColumns(CCellID currentCell, bool bForceRedraw = false, bool bSelectCells = true);
    void SelectRows(CCellID currentCell, bool bForceRedraw = false, bool bSelectCells = true);
    void SelectCells(CCellID currentCell, bool bForceRedraw = false, bool bSelectCells = true);
    void OnSelecting(const CCellID& currentCell);
    // The first cell from start in the direction of nFlags (GVNI_*) with one of its states.
    CCellID GetNextItem(const CCellID& start, int nFlags) const;
    bool MouseOverRowResizeArea(const QPoint& point);
    bool MouseOverColumnResizeArea(const QPoint& point);
    // The point relative to the cell's origin; (0, 0) when the cell has none.
    QPoint GetPointClicked(int nRow, int nCol, const QPoint& point);
    virtual void OnFixedRowClick(CCellID& cell);
    virtual void OnFixedColumnClick(CCellID& cell);
    // Mouse and keyboard handlers; points are in viewport coordinates.
    void OnLButtonDown(Qt::KeyboardModifiers modifiers, QPoint point);
    void OnMouseMove(Qt::MouseButtons buttons, QPoint point);
    void OnLButtonUp(QPoint point);
    void OnLButtonDblClk(QPoint point);
    void OnRButtonDown(QPoint point);
    void OnRButtonUp(QPoint point);
    void OnCaptureChanged(bool bToOtherWindow);
    void OnTimer(int nIDEvent);
    bool OnSetCursor();
    unsigned OnGetDlgCode(Qt::KeyboardModifiers modifiers) const;
    void OnChar(unsigned nChar, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void OnImeChar(unsigned nChar, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    CGridTitleTip* GetTitleTip();

    virtual void OnEditCell(int nRow, int nCol, QPoint point, unsigned nChar);
    virtual void OnEndEditCell(int nRow, int nCol, const QString& str);
    virtual bool ValidateEdit(int nRow, int nCol, const QString& str);
    // Stores str through the parent's begin- and end-edit vetoes; true when it was kept.
    bool ValidateAndModifyCellContents(int nRow, int nCol, const QString& str);
    // The in-place editor reports here (-106 from control kInPlaceEditId).
    LRESULT OnGridNotify(unsigned controlId, NMHDR* header) override;
    LRESULT OnEndInPlaceEdit(GV_DISPINFO* pDispInfo);

    // Tab- and line-separated text of the selection, ended by one NUL; null without a selection.
    virtual std::unique_ptr<QMimeData> CopyTextFromGrid();
    virtual bool PasteTextToGrid(CCellID cell, const QMimeData* pDataObject, bool bSelectPastedCells = true);
    virtual void CutSelectedText();
    void ClearCells(CCellRange selection);
    virtual void OnEditCut();
    virtual void OnEditCopy();
    virtual void OnEditPaste();
    virtual void OnEditSelectAll();
    bool OnUpdateEditCut() const;
    bool OnUpdateEditCopy() const;
    bool OnUpdateEditPaste() const;
    bool OnUpdateEditSelectAll() const { return m_bEnableSelection; }

    virtual void OnBeginDrag();
    virtual Qt::DropAction OnDragEnter(const QMimeData* pDataObject, Qt::KeyboardModifiers keys,
                                       QPoint point);
    virtual Qt::DropAction OnDragOver(const QMimeData* pDataObject, Qt::KeyboardModifiers keys, QPoint point);
    virtual void OnDragLeave();
    virtual bool OnDrop(const QMimeData* pDataObject, Qt::DropAction effect, QPoint point);
    // The focus cell drawn at its size; hotSpot gets its bottom-right corner. Null without one.
    virtual QPixmap CreateDragImage(QPoint* pHotSpot);
    // Moves row from to just after the row that stood at to; false for fixed or unknown rows.
    bool Reorder(int from, int to);
    int GetDragStartRow() const { return m_CurRow; }
    int GetDraggedColumn() const { return m_CurCol; }

signals:
    // A left click ended on a cell (the button-clicked command of the original control).
    void Clicked(unsigned controlId);

public:
    // Sorting, text files, printing, list mode and sizing --------------------------------
    bool SortItems(PFNLVCOMPARE pfnCompare, int nCol, bool bAscending, LPARAM data = 0);
    // With the compare function when one is set, else by text.
    bool SortItems(int nCol, bool bAscending, LPARAM data = 0);
    bool SortTextItems(int nCol, bool bAscending, LPARAM data = 0);
    // Byte order of the texts, and atol order of their numbers; 0 when a cell is missing.
    static int pfnCellTextCompare(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);
    static int pfnCellNumericCompare(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);
    // What a click on column nCol's header does with header sort on: ascending, or
    // descending when the column already is the ascending sort column.
    void HeaderSort(int nCol);
    // The grid a virtual compare function runs for, and the stored column it sorts by.
    static CGridCtrl* m_This;
    int GetCurrentColumn() const { return m_CurCol; }

    // Delimited text, one line per row, fixed rows included.
    bool Save(const QString& fileName, char separator = ',');
    bool Load(const QString& fileName, char separator = ',');

    // Prints on printer, or on the one the printer chooser sets up.
    void Print(QPrinter* pPrinter = nullptr);
    virtual void OnBeginPrinting(QPainter* pDC, GridPrintInfo* pInfo);
    virtual void OnPrint(QPainter* pDC, GridPrintInfo* pInfo);
    virtual void OnEndPrinting(QPainter* pDC, GridPrintInfo* pInfo);
    // A negative argument keeps that value.
    void SetPrintMarginInfo(int nHeaderHeight, int nFooterHeight, int nLeftMargin, int nRightMargin,
                            int nTopMargin, int nBottomMargin, int nGap);
    void GetPrintMarginInfo(int& nHeaderHeight, int& nFooterHeight, int& nLeftMargin, int& nRightMargin,
                            int& nTopMargin, int& nBottomMargin, int& nGap) const;

    void SetListMode(bool bEnableListMode = true);

    bool AutoSizeColumn(int nCol, unsigned nAutoSizeStyle = 0, bool bResetScroll = true);
    bool AutoSizeRow(int nRow, bool bResetScroll = true);
    void AutoSizeColumns(unsigned nAutoSizeStyle = 0);
    void AutoSizeRows();
    void AutoSize(unsigned nAutoSizeStyle = 0);
    void ExpandColumnsToFit(bool bExpandFixed = true);
    void ExpandRowsToFit(bool bExpandFixed = true);
    void ExpandToFit(bool bExpandFixed = true);
    void ExpandLastColumn();
    void AutoFill();

protected:
    virtual std::unique_ptr<CGridCellBase> CreateCell(int nRow, int nCol);
    virtual void DestroyCell(int nRow, int nCol);

    // The page parts of a print job, in the order OnPrint draws them.
    virtual void PrintHeader(QPainter* pDC, GridPrintInfo* pInfo);
    virtual void PrintColumnHeadings(QPainter* pDC, GridPrintInfo* pInfo);
    virtual void PrintFixedRowCells(int nStartColumn, int nStopColumn, int& row, GridRect& rect,
                                    QPainter* pDC, bool& bFirst);
    virtual void PrintRowButtons(QPainter* pDC, GridPrintInfo* pInfo);
    virtual void PrintFooter(QPainter* pDC, GridPrintInfo* pInfo);
    // Sorts rows nLow .. nHigh (-1: the last row).
    bool SortItems(PFNLVCOMPARE pfnCompare, int nCol, bool bAscending, LPARAM data, int nLow, int nHigh);

    GridPrintLayout m_Print;
    // Only while a print job runs.
    std::optional<QFont> m_PrinterFont;

    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Runs the platform's drag-and-drop loop with data; returns the action it ended with.
    virtual Qt::DropAction DoDragDrop(std::unique_ptr<QMimeData> data, Qt::DropActions allowed);
    // Mouse tracking, drop target and the sizing line; called once by the constructor.
    void InitInput();

    // Lines per wheel notch; -1 scrolls by pages.
    int m_nRowsPerWheelNotch = 3;

public:
    // Runs an event handler's work; a failure is logged instead of leaving the event handler.
    template <class Work> static void Guarded(const char* handler, Work&& work) noexcept {
        try {
            work();
        } catch (const std::exception& e) {
            ReportHandlerFailure(handler, e.what());
        } catch (...) {
            ReportHandlerFailure(handler, "unknown exception");
        }
    }
    static void ReportHandlerFailure(const char* handler, const char* error) noexcept;

private:
    // Rows of stored cells: each row holds one cell per stored column.
    using GridRow = std::vector<std::unique_ptr<CGridCellBase>>;

    // The nearest shown (non-zero size) non-fixed column or row from nCol/nRow in direction step; -1 if none.
    int NextShownColumn(int nCol, int step) const;
    int NextShownRow(int nRow, int step) const;
    void ApplyFixedRowState(int nFirst, int nLast, bool bFixed);
    void ApplyFixedColState(int nFirst, int nLast, bool bFixed);
    void ClearTopLeftCache() {
        m_idTopLeftCell.row = -1;
        m_idTopLeftCell.col = -1;
    }
    CGridCellBase* GetVirtualCell(int nRow, int nCol) const;
    CGridCellBase* StoredCell(int nRow, int nCol) const;
    int TopLeftRow();
    int TopLeftCol();
    void OnBarAction(int nBar, int action);
    void InvalidateClient(const QRect& rect);
    // Mouse helpers (gridmouse.cpp).
    void StartSizing(bool bColumn, QPoint point);
    void MoveSizingLine(QPoint point);
    void EndSizing(QPoint point);
    void StartSelectionTimer();
    void StopSelectionTimer();
    bool MouseOverResizeArea(bool bColumn, const QPoint& point);
    // The column or row whose right or bottom divider lies at point (hidden ones skipped).
    int DividerAt(bool bColumn, QPoint point);
    // Double click on a divider: the column or row before it fits its contents.
    void AutoSizeAtDivider(bool bColumn, QPoint point);
    // Ctrl with the keypad's plus: every column fits its contents.
    void AutoSizeAllColumns();
    // Sets bit on or off in a cell's state, keeping the selection map in step.
    void SetStateBit(int nRow, int nCol, unsigned bit, bool on);
    static bool IsNavigationKey(unsigned nChar);
    void HideTitleTip();
    // Stores an edited text, then keeps it only when the cell and the parent accept it.
    bool StoreEditedText(int nRow, int nCol, const QString& str);
    // Sizing and printing.
    void SpreadToFit(bool bColumns, bool bExpandFixed);
    std::vector<int> PrintPageStarts(bool bRows, int nRoom) const;
    void PrintCellLines(QPainter* pDC, const GridRect& rect, bool bFirstRow, bool bFirstCol, bool bTopEdge,
                        bool bLeftEdge) const;
    void PrintCells(QPainter* pDC, int nFirstRow, int nLastRow, int nFirstCol, int nLastCol);

    // Colours
    COLORREF m_crGridBkColour;
    COLORREF m_crGridLineColour = 0xC0C0C0;
    COLORREF m_crWindowText = 0;
    COLORREF m_crWindowColour = 0;
    COLORREF m_cr3DFace = 0;
    COLORREF m_crShadow = 0;
    COLORREF m_crTTipBackClr = CLR_DEFAULT;
    COLORREF m_crTTipTextClr = CLR_DEFAULT;

    bool m_bVirtualMode = false;
    LPARAM m_lParam = 0;
    GRIDCALLBACK m_pfnCallback = nullptr;
    int m_nGridLines = GVL_BOTH;
    bool m_bEditable = true;
    bool m_bModified = false;
    bool m_bAllowDragAndDrop = false;
    bool m_bListMode = false;
    bool m_bSingleRowSelection = false;
    bool m_bSingleColSelection = false;
    bool m_bAllowDraw = true;
    bool m_bEnableSelection = true;
    bool m_bFixedColumnSelection = true;
    bool m_bFixedRowSelection = true;
    bool m_bSortOnClick = false;
    bool m_bHandleTabKey = true;
    bool m_bDoubleBuffer = true;
    bool m_bTitleTips = true;
    int m_nBarState = 0;
    bool m_bWysiwygPrinting = false;
    bool m_bHiddenColUnhide = true;
    bool m_bHiddenRowUnhide = true;
    bool m_bAllowColHide = true;
    bool m_bAllowRowHide = true;
    bool m_bTrackFocusCell = true;
    bool m_bFrameFocus = true;
    int m_nAutoSizeColumnStyle = 3;

    int m_nRows = 0;
    int m_nFixedRows = 0;
    int m_nCols = 0;
    int m_nFixedCols = 0;
    GridSizeArray m_arRowHeights;
    GridSizeArray m_arColWidths;
    int m_nVScrollMax = 0;
    int m_nHScrollMax = 0;

    const GridRuntimeClass* m_pRtcDefault = GRID_RUNTIME_CLASS(CGridCell);
    CGridDefaultCell m_cellDefault;
    CGridDefaultCell m_cellFixedColDef;
    CGridDefaultCell m_cellFixedRowDef;
    CGridDefaultCell m_cellFixedRowColDef;
    GridImageList* m_pImageList = nullptr;

    std::vector<GridRow> m_RowData;

    int m_MouseMode = 0;
    bool m_bLMouseButtonDown = false;
    bool m_bRMouseButtonDown = false;
    QPoint m_LeftClickDownPoint;
    QPoint m_LastMousePoint;
    CCellID m_LeftClickDownCell;
    CCellID m_SelectionStartCell;
    CCellID m_idCurrentCell;
    CCellID m_idTopLeftCell;
    int m_nTimerID = 0;
    int m_nTimerInterval = 25;
    int m_nResizeCaptureRange = 3;
    bool m_bAllowRowResize = true;
    bool m_bAllowColumnResize = true;

    GridSelectionSet m_SelectedCellMap;
    GridSelectionSet m_PrevSelectedCellMap;
    CCellID m_LastDragOverCell;

    bool m_bAscending = true;
    int m_nSortColumn = -1;
    PFNLVCOMPARE m_pfnCompare = nullptr;
    bool m_bShadedPrintOut = true;
    int m_nHeaderHeight = 2, m_nFooterHeight = 2, m_nLeftMargin = 4, m_nRightMargin = 4, m_nTopMargin = 1,
        m_nBottomMargin = 1, m_nGap = 1;
    int m_CurCol = -1;
    std::vector<int> m_arRowOrder;
    GridColumnOrder m_arColOrder;
    bool m_bDragRowMode = true;
    int m_CurRow = -1;
    PVIRTUALCOMPARE m_pfnVirtualCompare = nullptr;
    bool m_bDestroying = false;
    bool m_AllowReorder = false;
    bool m_QuitFocusOnTab = false;
    bool m_AllowSelectRowInFixedCol = false;

    // Window
    unsigned m_nID = 0;
    GridNotifyReceiver* m_pOwner = nullptr;
    bool m_bInOnSize = false;
    int m_nWheelRemainder = 0;
    bool m_bInitialised = false;

    // Mouse, editing and drag state beyond the fields above.
    CGridTitleTip* m_pTitleTip = nullptr; // child window with its own top-level flags
    QRubberBand* m_pSizingLine = nullptr;
    bool m_bCapture = false;          // a button went down in the grid and has not come up
    int m_nSizingIndex = -1;          // the column or row being sized (modes 9 and 7)
    int m_nSizingLimit = 0;           // the sizing line stays right of (or below) this
    bool m_bDropMovedInPlace = false; // a drag ended by moving rows or columns of this grid

    // Where the last top-row search ended, so the next one walks only the rows in between.
    struct RowAnchor {
        int row = -1;
        long long offset = 0; // summed heights of the non-fixed rows above row
        std::uint64_t generation = 0;
        int fixedRows = -1;
    };
    RowAnchor m_RowAnchor;
    // The summed heights of the non-fixed rows above each row and how many of them are
    // shown, kept until a height or the row count changes, so that a jump over many rows
    // costs a search instead of a walk.
    struct RowSums {
        std::vector<long long> offset; // offset[i]: rows fixedRows .. fixedRows+i-1
        std::vector<int> shown;        // shown[i]: those of them with a height
        std::uint64_t generation = 0;
        int fixedRows = -1;
        int rows = -1;
    };
    RowSums m_RowSums;
    const RowSums& RowSumsNow();
    // The same as that many SB_LINEDOWN steps.
    void ScrollLinesDown(int lines);
};
