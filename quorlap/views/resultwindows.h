#pragma once

#include "quorlap/views/listgriddlg.h"

// The qualifying (lap-time) result of the selected heat.
class QualifyDlg : public ListGridDlg, public InstanceCounter<QualifyDlg> {
public:
    static const ListWindowKind kKind;
    QualifyDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);
    void ForceRefresh() override;
    double GetPrintHeaderPart() const override { return 0.125; }
    // Pages are headed by the result page header.
    void PrintPage(QPainter& painter, const GridPrinting::PageLayout& layout,
                   const GridPrinting::Bands& bands, int page) override;
};

// The placing result of the selected heat.
class RaceResultDlg : public ListGridDlg, public InstanceCounter<RaceResultDlg> {
public:
    static const ListWindowKind kKind;
    RaceResultDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);
    void ForceRefresh() override;
    double GetPrintHeaderPart() const override { return 0.125; }
    // Pages are headed by the result page header.
    void PrintPage(QPainter& painter, const GridPrinting::PageLayout& layout,
                   const GridPrinting::Bands& bands, int page) override;
};

// The result of the selected heat by the most even lap times.
class DiffTimeDlg : public ListGridDlg, public InstanceCounter<DiffTimeDlg> {
public:
    static const ListWindowKind kKind;
    DiffTimeDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);
};

// The lap list of the selected heat; its caption names the heat after every full refresh.
class LapListBaseDlg : public ListGridDlg {
public:
    LapListBaseDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, const ListWindowKind& kind);
    void ReFreshGrid() override;
    void ForceRefresh() override;
    // The title band, with the grid's print title centred in its last line.
    void PrintPage(QPainter& painter, const GridPrinting::PageLayout& layout,
                   const GridPrinting::Bands& bands, int page) override;
};

class LapListDlg : public LapListBaseDlg, public InstanceCounter<LapListDlg> {
public:
    static const ListWindowKind kKind;
    LapListDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db) : LapListBaseDlg(mainWindow, db, kKind) {}
};

// The lap list of the result page's settings.
class LapListDlgResultSetting : public LapListBaseDlg, public InstanceCounter<LapListDlgResultSetting> {
public:
    static const ListWindowKind kKind;
    LapListDlgResultSetting(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
        : LapListBaseDlg(mainWindow, db, kKind) {}
};
