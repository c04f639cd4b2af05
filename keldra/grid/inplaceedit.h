#pragma once

#include "keldra/grid/gridtypes.h"

#include <QLineEdit>

// Sends the -106 end-of-edit report (row, column, final text, the key that ended the edit) to
// the first receiver among the editor's ancestors (the grid).
void ReportInPlaceEditEnd(QWidget* editor, unsigned nID, int nRow, int nColumn, const QString& text,
                          unsigned nLastKey);
// Gives the keyboard focus to the grid that owns the editor.
void FocusInPlaceEditOwner(QWidget* editor);
// Closes a finished editor: the focus stays in the grid, the object deletes itself later.
void CloseInPlaceEditor(QWidget* editor);
// Whether the focus an in-place editor lost ends its edit: not for a popup of its own, nor for
// a window the program put up without taking the activation (a load's progress window), which
// some platforms activate all the same.
bool FocusOutEndsInPlaceEdit(const QFocusEvent& event);
// Page, arrow keys: they end an edit started by typing, or any edit with Ctrl held.
bool IsInPlaceExitKey(unsigned nChar);

// The edit box a text cell opens over itself. It reports the final text to the grid when it
// loses the focus and then deletes itself.
class CInPlaceEdit : public QLineEdit {
    Q_OBJECT

public:
    // rect (viewport coordinates of the grid) is the cell's rectangle, the grid line excluded.
    CInPlaceEdit(QWidget* pParent, GridRect& rect, unsigned dwStyle, unsigned nID, int nRow, int nColumn,
                 const QString& sInitText, unsigned nFirstChar);
    ~CInPlaceEdit() override;

    Q_INVOKABLE void EndEdit();
    unsigned GetLastKey() const { return m_nLastChar; }
    int GetRow() const { return m_nRow; }
    int GetColumn() const { return m_nColumn; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Remembers the key and hands the focus back, which ends the edit.
    void FinishWith(unsigned nKey);
    void GrowToFit();

    int m_nRow;
    int m_nColumn;
    QString m_sInitText;
    unsigned m_nLastChar = 0;
    bool m_bExitOnArrows;
    GridRect m_Rect;
    unsigned m_nID;
    // Reporting moves the focus, which would end the edit again; one guard per editor.
    bool m_bEnded = false;
};
