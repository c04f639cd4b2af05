// The selection as tab- and line-separated text through the clipboard. Every change goes
// through the parent's begin- and end-edit vetoes.
#include "keldra/grid/gridctrl.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <vector>

using namespace GridNotify;

namespace {

const QString kPlainText = QStringLiteral("text/plain");

// Null when there is no application object, so callers test the result.
QClipboard* Clipboard() {
    return QGuiApplication::instance() ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

// Works over the whole range GetSelectedCellRange gives. A cell in it that is not selected adds no
// text but still its tab, so the columns stay aligned: with only the first cell of row one and the
// second of row two selected, the text is first cell, tab, line end, tab, second cell.
std::unique_ptr<QMimeData> CGridCtrl::CopyTextFromGrid() {
    const CCellRange selection = GetSelectedCellRange();
    if (!IsValid(selection))
        return nullptr;
    if (m_bVirtualMode)
        SendCacheHintToParent(selection);
    // Hidden columns give neither text nor tab; they are looked up once, not on every row.
    std::vector<int> columns;
    for (int col = selection.GetMinCol(); col <= selection.GetMaxCol(); ++col)
        if (GetColumnWidth(col) != 0)
            columns.push_back(col);
    // A stored cell answers both questions at once; a virtual cell lives only until the next
    // look-up, so it is asked for each answer.
    const bool stored = !m_bVirtualMode;
    const bool selectable = m_bEnableSelection;
    const int rows = selection.GetMaxRow() - selection.GetMinRow() + 1;
    QString text;
    bool reserved = false;
    for (int row = selection.GetMinRow(); row <= selection.GetMaxRow(); ++row) {
        if (GetRowHeight(row) == 0)
            continue;
        for (int col : columns) {
            if (stored) {
                const CGridCellBase* cell = selectable ? GetCell(row, col) : nullptr;
                if (cell && cell->IsSelected())
                    text += cell->GetText();
            } else if (IsCellSelected(row, col)) {
                text += GetItemText(row, col);
            }
            if (col != selection.GetMaxCol())
                text += QLatin1Char('\t');
        }
        if (row != selection.GetMaxRow())
            text += QStringLiteral("\r\n");
        // The first row's length foretells the others', so the text grows in one step, not many.
        if (!reserved) {
            // With 100 rows and a first row of 20 characters this reserves 2000 + 5 + 16 = 2021. A
            // wrong estimate costs only memory or another growth step, not text.
            reserved = true;
            text.reserve(text.size() * qsizetype(rows) + text.size() / 4 + 16);
        }
    }
    // The range of -1s tells the parent that the pass announced by the first hint is over.
    if (m_bVirtualMode)
        SendCacheHintToParent(CCellRange(-1, -1, -1, -1));
    QByteArray bytes = text.toUtf8();
    bytes.append('\0');
    auto data = std::make_unique<QMimeData>();
    data->setData(kPlainText, bytes);
    return data;
}

// Writes the text from the given cell rightwards and downwards, one line per row. Fields that fall
// outside the grid are dropped, and true means only that the paste was attempted, not that a cell
// changed.
bool CGridCtrl::PasteTextToGrid(CCellID cell, const QMimeData* pDataObject, bool bSelectPastedCells) {
    if (!IsValid(cell) || !IsCellEditable(cell) || !pDataObject || !pDataObject->hasText())
        return false;
    QString text = pDataObject->text();
    // The text ends at its first NUL, as the clipboard's plain text does.
    if (const qsizetype nul = text.indexOf(QChar(0)); nul >= 0)
        text.truncate(nul);

    // The maximum starts at -1 and grows with each field that lands in the grid, so at the end the
    // range covers the block that was written to.
    CCellRange pasted(cell.row, cell.col, -1, -1);
    const QStringList lines = text.split(QLatin1Char('\n'));
    int rowShift = 0;
    for (int k = 0; k < lines.size(); ++k) {
        const QString& line = lines[k];
        int row = cell.row + k + rowShift;
        // Hidden rows take no line; rowShift carries the skipped ones on to the later lines.
        // Pasting at row 3 with row 4 hidden puts the lines in rows 3, 5 and 6.
        while (row < m_nRows && GetRowHeight(row) == 0) {
            ++row;
            ++rowShift;
        }
        int colShift = 0;
        qsizetype pos = 0;
        // An empty line never enters this loop, so its row is left as it is. Columns are shifted
        // past hidden ones as rows are, but colShift starts again at 0 on each line.
        for (int j = 0; pos < line.size(); ++j) {
            qsizetype end = pos;
            while (end < line.size() && line[end] != QLatin1Char('\t') && line[end] != QLatin1Char(','))
                ++end;
            // A tab or a comma ends a field. Trimming also removes the carriage return that a CR
            // LF line end leaves on the last field.
            const QString field = line.mid(pos, end - pos).trimmed();
            pos = end + 1;
            int col = cell.col + j + colShift;
            while (col < m_nCols && GetColumnWidth(col) == 0) {
                ++col;
                ++colShift;
            }
            if (!IsValid(row, col))
                continue;
            ValidateAndModifyCellContents(row, col, field);
            // Asked again because the parent is notified during the change and may have shrunk the
            // grid.
            if (IsValid(row, col))
                SetStateBit(row, col, GVIS_SELECTED, false);
            pasted.SetMaxRow(std::max(pasted.GetMaxRow(), row));
            pasted.SetMaxCol(std::max(pasted.GetMaxCol(), col));
        }
    }
    if (bSelectPastedCells) {
        SetSelectedRange(pasted, true);
    } else {
        ResetSelectedRange();
        Refresh();
    }
    return true;
}

void CGridCtrl::CutSelectedText() {
    if (!m_bEditable)
        return;
    // A snapshot: clearing a cell may change the selection, and the parent may change the grid.
    for (const CCellID& cell : m_SelectedCellMap.Cells()) {
        // The snapshot can be out of date by now; only cells that are still selected are cleared.
        if (!m_SelectedCellMap.Contains(cell.row, cell.col))
            continue;
        if (IsValid(cell))
            ValidateAndModifyCellContents(cell.row, cell.col, QString());
    }
}

void CGridCtrl::ClearCells(CCellRange selection) {
    // The limits are compared with m_nRows and m_nCols on each step, so a grid that shrinks during
    // the loop ends it early. Hidden rows and columns keep their text.
    for (int row = selection.GetMinRow(); row <= selection.GetMaxRow() && row < m_nRows; ++row) {
        if (row < 0 || GetRowHeight(row) == 0)
            continue;
        for (int col = selection.GetMinCol(); col <= selection.GetMaxCol() && col < m_nCols; ++col)
            if (col >= 0 && GetColumnWidth(col) != 0)
                ValidateAndModifyCellContents(row, col, QString());
    }
    Refresh();
}

void CGridCtrl::OnEditCopy() {
    std::unique_ptr<QMimeData> data = CopyTextFromGrid();
    QClipboard* clipboard = Clipboard();
    // The clipboard takes ownership of the data; without a clipboard the unique_ptr frees it.
    if (data && clipboard)
        clipboard->setMimeData(data.release());
}

void CGridCtrl::OnEditCut() {
    if (!m_bEditable)
        return;
    // Copying has to come first, because cutting empties the very cells it reads.
    OnEditCopy();
    CutSelectedText();
}

void CGridCtrl::OnEditPaste() {
    if (!m_bEditable)
        return;
    const CCellRange selection = GetSelectedCellRange();
    // The target is the selection's top left cell, or else the current cell, or else the first
    // non-fixed cell.
    CCellID cell = selection.GetTopLeft();
    if (!IsValid(selection)) {
        cell = m_idCurrentCell;
        if (!IsValid(cell))
            cell = GetTopleftNonFixedCell();
        if (!IsValid(cell))
            return;
    }
    // A cell being edited takes the text into its edit box.
    if (CGridCellBase* target = GetCell(cell.row, cell.col); target && target->IsEditing()) {
        // GetEditWnd may give null or some other widget, as a combo cell that only picks does; the
        // paste then goes to the grid.
        if (auto* edit = qobject_cast<QLineEdit*>(target->GetEditWnd())) {
            edit->paste();
            return;
        }
    }
    QClipboard* clipboard = Clipboard();
    if (const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr)
        PasteTextToGrid(cell, data, true);
}

void CGridCtrl::OnEditSelectAll() {
    // The parent hears of the change before and after it: first with the last clicked cell, then
    // with the current one.
    SendMessageToParent(m_LeftClickDownCell.row, m_LeftClickDownCell.col, LVN_ITEMCHANGING);
    SelectAllCells();
    SendMessageToParent(m_idCurrentCell.row, m_idCurrentCell.col, LVN_ITEMCHANGED);
}

bool CGridCtrl::OnUpdateEditCopy() const {
    return GetSelectedCount() > 0;
}

bool CGridCtrl::OnUpdateEditCut() const {
    return m_bEditable && GetSelectedCount() > 0;
}

// Judges by the current cell alone, while OnEditPaste prefers the selection's corner;
// PasteTextToGrid tests the actual target again.
bool CGridCtrl::OnUpdateEditPaste() const {
    const QClipboard* clipboard = Clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    return IsValid(m_idCurrentCell) && m_bEditable && IsCellEditable(m_idCurrentCell) && data &&
           data->hasText();
}
