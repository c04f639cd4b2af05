#pragma once

#include "quorlap/main/toolbartable.h"

#include <QDialog>
#include <QList>
#include <QSize>
#include <QToolBar>
#include <functional>
#include <map>

class IniFile;
class QAction;
class QListWidget;

// The main window's toolbar: picture buttons that post their command ids, tooltips from
// the language file, the function keys of enabled buttons, and the user's choice of
// buttons kept in the profile.
class TKalveroToolBarCtrl : public QToolBar {
    Q_OBJECT
public:
    explicit TKalveroToolBarCtrl(QWidget* parent = nullptr);
    ~TKalveroToolBarCtrl() override;

    // A pressed button's command for the main window's dispatch.
    std::function<void(int command)> post;

    // Picture size from "BitMapSize" (default 32x32) and button size from "IconSize"
    // (default 69x50) of profile section "CKalveroDlg"; the buttons the profile keeps.
    // A null profile gives the defaults and the table's buttons.
    void Create(IniFile* profile);
    void AddAllButtons(const QList<int>& commands);
    // Fits the bar's height to its buttons; a bar without a window gets their width too.
    void AutoSize();
    QSize BitmapSize() const { return m_BitmapSize; }
    QSize ButtonSize() const { return m_ButtonSize; }

    // Tool states.
    void HideButton(int command, bool hide);
    void EnableButton(int command, bool enable);
    bool IsButtonEnabled(int command) const;
    bool IsButtonHidden(int command) const;
    QAction* ActionOf(int command) const;
    QList<int> Commands() const;

    // The command of an enabled button for a key (the key table), or 0.
    int CommandForKey(int vk) const;

    // The customising dialog, and taking its choice: the bar is rebuilt and the choice kept.
    void Customize();
    void ApplyChoice(const QList<int>& commands);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    IniFile* m_Profile = nullptr;
    QSize m_BitmapSize{32, 32};
    QSize m_ButtonSize{69, 50};
    std::map<int, QAction*> m_Actions;
    std::map<int, bool> m_Enabled;
    QList<int> m_Order;
};

// Lists the 26 table entries with their captions; the user ticks and orders them.
class ToolbarCustomizeDlg : public QDialog {
    Q_OBJECT
public:
    ToolbarCustomizeDlg(const QList<int>& commandsOnBar, QWidget* parent = nullptr);
    ToolbarChoice& Choice() { return m_Choice; }
    void Help();
    void MoveSelected(int step);

private:
    void Fill(int currentRow);
    ToolbarChoice m_Choice;
    QListWidget* m_List;
};
