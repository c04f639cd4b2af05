#pragma once

#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/tableeditdlg.h"
#include "quorlap/views/tablegrid.h"

#include <initializer_list>

// One column of a register: field, caption (language text), flags, key, lookup query.
struct RegisterColumn {
    const char* field;
    int caption;
    unsigned flags;
    bool key = false;
    const char* lookupSql = nullptr;
};

// A register on the table-edit window: a fixed window name and title, the columns of its
// table, and whether a click on a header sorts the rows. Made without a connection (to learn
// its name) it has no grid.
class RegisterDlg : public TableEditDlg {
    Q_OBJECT

public:
    QString GetTitle() const override;
    bool GetHeaderSortWanted() const { return m_HeaderSort; }

protected:
    RegisterDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, const char* windowName, int title,
                bool headerSort);
    bool OnInitDialog() override;
    // Makes the grid window and the view (table given by the view class or in args), then
    // adds the columns, each qualified with the view's table.
    template <class View, class... Args>
    View* MakeView(std::initializer_list<RegisterColumn> columns, Args&&... args) {
        if (!m_pDB)
            return nullptr;
        m_pGridCtrl = new CKalveroGridCtrl(this);
        auto* view = new View(m_pMainWindow, m_pDB, m_pGridCtrl, std::forward<Args>(args)...);
        SetTableGrid(view);
        AddColumns(columns);
        return view;
    }
    void AddColumns(std::initializer_list<RegisterColumn> columns);
    // Columns added by hand go through here, so the map follows its column.
    void AddColumn(const RegisterColumn& column, std::unique_ptr<TableLookupMap> map);
    // New and delete start disabled; delete comes back with a marked row.
    void DisableNewAndDelete();

private:
    int m_Title;
    bool m_HeaderSort;
};

class CarDlg : public RegisterDlg {
    Q_OBJECT
public:
    CarDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);
    // Only an administrator, and only while no activity of today is unfinished.
    bool bCanDelete() const override;
};

class ClubDlg : public RegisterDlg {
    Q_OBJECT
public:
    ClubDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);
};

class RacingLicensDlg : public RegisterDlg {
    Q_OBJECT
public:
    RacingLicensDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);
};

class CountryDlg : public RegisterDlg {
    Q_OBJECT
public:
    CountryDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);
};

class RuleDlg : public RegisterDlg {
    Q_OBJECT
public:
    RuleDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);
};

// The car-rotation templates; the opener gives the filter ("TYPE='GP'").
class TemplateEditDlg : public RegisterDlg {
    Q_OBJECT
public:
    TemplateEditDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, const QString& where = QString());

protected:
    bool OnInitDialog() override;
};

// One row per track; only an administrator deletes.
class TrackTableEditDlg : public RegisterDlg {
    Q_OBJECT
public:
    TrackTableEditDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);
    bool bCanDelete() const override;

protected:
    bool OnInitDialog() override;
};
