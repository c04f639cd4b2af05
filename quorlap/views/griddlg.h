#pragma once

#include "quorlap/views/gridprintjob.h"
#include "quorlap/views/modeless.h"

#include <QTimer>

class Activity;
class CKalveroDB;
class CKalveroGrid;
class CKalveroGridCtrl;

// A display window holding one grid window and the view that fills it.
class ChildGridDlg : public Modeless {
    Q_OBJECT

public:
    static constexpr int kGridControlId = 1004;

    ChildGridDlg(CGeneralKalveroDialog* mainWindow, QWidget* parent, unsigned templateId = 401);

    unsigned GetTemplateId() const override { return 401; }
    bool Debug() override;
    void OnModelDropped() override;

    CKalveroGridCtrl* GetGridCtrl() const { return m_pGridCtrl; }
    CKalveroGrid* GetGrid() const { return m_pGrid; }

protected:
    bool OnInitDialog() override;

    // Created by the subclasses; a ChildGridDlg deletes neither.
    CKalveroGridCtrl* m_pGridCtrl = nullptr;
    CKalveroGrid* m_pGrid = nullptr;
};

// A grid window on the database: it polls the change stamps every second and refreshes its
// view, and keeps the grid's layout with the window's settings.
class GridDlg : public ChildGridDlg {
    Q_OBJECT

public:
    static constexpr int kRefreshTimerId = 1000;
    static constexpr int kRefreshPeriodMs = 1000;

    GridDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, unsigned templateId = 156);
    // Deletes the view, then the grid window.
    ~GridDlg() override;

    unsigned GetTemplateId() const override { return 156; }
    void OnTimer(int id) override;
    void SaveWindowSettings() override;
    void ForceRefresh() override;
    void FillPopupMenu(MenuEntries& menu) override;
    bool OnCommand(int id) override;
    virtual double GetPrintHeaderPart() const { return 0.08; }
    virtual double GetPrintFooterPart() const { return 0.03; }
    // Prints the grid between a title band and a footer band on every page.
    void OnPrint() override;
    // Saves the grid as a web page, a text file or a spreadsheet file.
    void OnSaveToFile() override;
    // The head of a printed page; result windows draw the result page header instead.
    virtual void PrintPage(QPainter& painter, const GridPrinting::PageLayout& layout,
                           const GridPrinting::Bands& bands, int page);
    // Full refresh: the activity, then the rows.
    virtual void ReFreshGrid();
    // Light refresh: headers and clocks follow the activity, the rows stay.
    virtual void ReFreshActivity();
    // The light refresh's work on the window's valid activity (null: none).
    virtual void ShowActivity(Activity* activity);

    CKalveroDB* GetDB() const { return m_pDB; }
    const QTimer& RefreshTimer() const { return m_RefreshTimer; }

protected:
    bool OnInitDialog() override;
    void OnDestroy() override;
    void ApplyWindowFont() override;
    // The column set the view is initialised with.
    virtual int GetInitGridFlag() const { return 0; }
    // The title, then, with a valid activity in the view, its id, name and company.
    void CaptionWithActivity();

    CKalveroDB* m_pDB;

private:
    QTimer m_RefreshTimer;
    bool m_InRefresh = false;
};
