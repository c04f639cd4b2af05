#pragma once

#include "quorlap/service/heldkey.h"
#include "quorlap/wizard/startpage.h"

#include <QDialog>
#include <map>
#include <memory>
#include <set>
#include <vector>

class NewRaceData;
class PageLogic;
class PageWidget;
class QLayout;
class QPushButton;
class QStackedWidget;

// A wizard of stacked pages with Back, Next, Finish and Cancel. The start page decides
// which pages follow; a page added by a choice initialises itself at its first show after
// that choice. Enter presses Finish when enabled, else Next; Escape and closing cancel.
class WizardSheet : public QDialog {
public:
    WizardSheet(NewRaceData& data, bool racing, const QString& title, QWidget* parent = nullptr);
    ~WizardSheet() override;

    // Enables exactly the buttons of flags: Back 1, Next 2, Finish 4.
    void SetWizButtons(int flags);
    int WizButtons() const { return m_Buttons; }

    void Next();
    void Back();
    void Finish();

    bool IsRacing() const { return m_Racing; }
    PageLogic& CurrentPage() const;
    PageWidget& CurrentWidget() const;
    PageLogic* Page(WizPage page) const;
    PageWidget* Widget(WizPage page) const;
    // The kinds of the pages in the sheet now, the start page first.
    std::vector<WizPage> PageList() const { return m_List; }
    QPushButton* Button(int flag) const;
    // The size that shows the largest page shown so far without scrolling.
    QSize sizeHint() const override;
    // The window title the sheet was made with.
    const QString& InitialTitle() const { return m_InitialTitle; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowPage(size_t index);
    void SetPages(const std::vector<WizPage>& pages);
    void DefaultAction();
    // Grows the sheet to show page without scrolling, as far as the screen has room.
    void FitPage(PageWidget& widget);
    // A mnemonic of the sheet's buttons: presses the button when enabled; true when it was one.
    bool ButtonKey(const QKeyEvent& event);
    QPushButton* MnemonicButton(const QKeyEvent& event) const;
    // An auto-repeated press of a key that moves through the sheet.
    bool HeldSheetKey(const QKeyEvent& event);

    NewRaceData& m_Data;
    bool m_Racing;
    QString m_InitialTitle;
    std::map<WizPage, std::unique_ptr<PageLogic>> m_Logic;
    std::map<WizPage, PageWidget*> m_Widgets;
    std::vector<WizPage> m_List;
    std::set<WizPage> m_InitPending;
    size_t m_Index = 0;
    int m_Buttons = 0;
    HeldKey m_HeldKey;
    QSize m_Fitting;
    QLayout* m_ButtonRow = nullptr;
    QStackedWidget* m_Stack = nullptr;
    QPushButton* m_Back = nullptr;
    QPushButton* m_Next = nullptr;
    QPushButton* m_Finish = nullptr;
    QPushButton* m_Cancel = nullptr;
};

// The wizard of rental karting: drop-ins, timed races and heat races from templates.
class RentalWizard : public WizardSheet {
public:
    RentalWizard(NewRaceData& data, const QString& title, QWidget* parent = nullptr)
        : WizardSheet(data, false, title, parent) {}
};

// The wizard of club racing: races from templates, "heat under" and empty races.
class RacingWizard : public WizardSheet {
public:
    RacingWizard(NewRaceData& data, const QString& title, QWidget* parent = nullptr)
        : WizardSheet(data, true, title, parent) {}
};
