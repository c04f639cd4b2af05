#pragma once

#include "quorlap/views/listgriddlg.h"

#include <QStringList>

// A start grid: laps alone do not redraw it; a change of activities or participants does.
class StartGridBaseDlg : public ListGridDlg {
public:
    using ListGridDlg::ListGridDlg;
    void OnTimer(int id) override;
    void ReFreshGrid() override;

protected:
    // The change types asked at every tick, all of them.
    virtual QStringList PollTypes() const = 0;
    virtual QString LogName() const = 0;

private:
    bool m_Filling = false;
};

// The start grid of the selected race.
class StartGridDlg : public StartGridBaseDlg, public InstanceCounter<StartGridDlg> {
public:
    static const ListWindowKind kKind;
    StartGridDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);

protected:
    // For windows that show the same grid under their own name, title and icon.
    StartGridDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, const ListWindowKind& kind);
    QStringList PollTypes() const override;
    QString LogName() const override { return QStringLiteral("StartGridDlg::OnTimer"); }
};

// The start grid of every heat still to come; it follows its own timer only.
class NextRunStartGridDlg : public StartGridBaseDlg, public InstanceCounter<NextRunStartGridDlg> {
public:
    static const ListWindowKind kKind;
    NextRunStartGridDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);
    Activity* GetActivityToBeUsed() override;
    void ForceRefresh() override {}
    // Also forgets what it saw of the activities, so that the next window of this name
    // fills at once.
    void SaveWindowSettings() override;

protected:
    QStringList PollTypes() const override;
    QString LogName() const override { return QStringLiteral("NextRunStartGridDlg::OnTimer"); }
};
