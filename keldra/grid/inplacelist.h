#pragma once

#include "keldra/grid/gridtypes.h"

#include <QComboBox>
#include <QLineEdit>
#include <QStringList>

class CInPlaceList;

// The edit part of an editable in-place combo box: it hands the keys that end editing to the
// combo box and ends the edit when it loses the focus.
class CComboEdit : public QLineEdit {
    Q_OBJECT

public:
    static constexpr unsigned kControlId = 1001;
    explicit CComboEdit(CInPlaceList* owner);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    CInPlaceList* m_pOwner;
};

// The combo box a combo cell opens over itself: a list of choices, with an edit part unless
// its style is CBS_DROPDOWNLIST. It reports the final text to the grid and deletes itself.
class CInPlaceList : public QComboBox {
    Q_OBJECT

public:
    static constexpr int kMaxDropWidth = 200;

    CInPlaceList(QWidget* pParent, GridRect& rect, unsigned dwStyle, unsigned nID, int nRow, int nColumn,
                 COLORREF crFore, COLORREF crBack, const QStringList& Items, const QString& sInitText,
                 unsigned nFirstChar);
    ~CInPlaceList() override;

    Q_INVOKABLE void EndEdit();
    // The drop-down list's width: the widest choice with room for a scroll bar, at most 200.
    int GetCorrectDropWidth();
    unsigned GetLastKey() const { return m_nLastChar; }
    CComboEdit* GetEdit() const { return m_pEdit; }

    // Keys that end the edit, as the edit part passes them on.
    void OnKeyDown(QKeyEvent* event);
    void OnKeyUp(unsigned nChar);

    void showPopup() override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void FinishWith(unsigned nKey);

    CComboEdit* m_pEdit = nullptr;
    int m_nNumLines = 4;
    QString m_sInitText;
    int m_nRow;
    int m_nCol;
    unsigned m_nLastChar = 0;
    bool m_bExitOnArrows = false;
    COLORREF m_crForeClr;
    COLORREF m_crBackClr;
    unsigned m_nID;
    bool m_bEnded = false;
    // Escape: the initial text is reported, whether or not it is one of the choices.
    bool m_bRestoreInitial = false;
};
