#pragma once

#include "quorlap/views/griddlg.h"
#include "quorlap/views/kalverogridctrl.h"

// Counts the open windows of one class, each class its own.
template <class Window> class InstanceCounter {
public:
    InstanceCounter() { ++s_Count; }
    ~InstanceCounter() { --s_Count; }
    InstanceCounter(const InstanceCounter&) = delete;
    InstanceCounter& operator=(const InstanceCounter&) = delete;
    static int Count() { return s_Count; }

private:
    static inline int s_Count = 0;
};

// What tells one list window class from another.
struct ListWindowKind {
    const char* name;
    bool numbered; // further windows take the lowest free name: name, name2, name3 ...
    int title;     // language text
    int icon;      // icon resource
    bool offerShowAllways;
    bool offerExternPrint;
};

// A list window: a grid window with one view, a title, an icon and the window's answers
// to the popup menu's questions; the rest is the grid window family's.
class ListGridDlg : public GridDlg {

public:
    ListGridDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, const ListWindowKind& kind,
                unsigned templateId = 156);

    unsigned GetTemplateId() const override { return m_TemplateId; }
    QString GetTitle() const override;
    bool bOfferShowAllways() const override { return m_Kind.offerShowAllways; }
    bool bOfferExternPrint() const override { return m_Kind.offerExternPrint; }
    int GetIconId() const { return m_Kind.icon; }

protected:
    bool OnInitDialog() override;
    // The grid window and the view, made only with a database connection.
    template <class View, class Ctrl = CKalveroGridCtrl, class... Args> void MakeView(Args&&... args) {
        if (!m_pDB)
            return;
        m_pGridCtrl = new Ctrl(this);
        m_pGrid = new View(m_pMainWindow, m_pDB, m_pGridCtrl, std::forward<Args>(args)...);
    }
    ListWindowKind m_Kind;
    unsigned m_TemplateId;
};
