// The main window's side of the start positions: its windows and tree as printing a start
// list uses them.
#include "quorlap/main/kalverodlg.h"
#include "quorlap/main/racecommands.h"
#include "quorlap/main/startpositions.h"
#include "quorlap/service/catchall.h"
#include "quorlap/views/startgridgraphicdlg.h"
#include "quorlap/views/startgridwindows.h"

#include <typeinfo>

class KalveroDlgStartListPrinting : public StartListPrinting {
public:
    explicit KalveroDlgStartListPrinting(CKalveroDlg& dlg) : m_Dlg(dlg) {}

    // Always-shown windows stay; the wait lets each closing window leave the list first.
    void CloseDisplayWindows() override {
        m_Dlg.CloseAllDialog(false);
        m_Dlg.WaitForAllDialogsToClose(false);
    }
    void SelectActivity(int activityId) override {
        m_Dlg.SelectTreeItem(m_Dlg.pFindActivity(activityId, false));
    }
    QString OpenStartList(bool withLaps) override {
        Modeless* window = withLaps ? Open<StartGridGraphicDlg>() : Open<StartGridDlg>();
        return window ? window->GetWindowName() : QString();
    }
    void PrintWindow(const QString& name) override { m_Dlg.OnPrinTMiutton(name); }
    void ToggleSchemaGroup() override { m_Dlg.Race().OnToggleSchemaGroup(); }

private:
    // A new window of the class, else the one of that class that stayed open.
    template <class T> Modeless* Open() {
        if (T* window = m_Dlg.Opener().OpenSingle<T>())
            return window;
        for (Modeless* window : m_Dlg.Windows().List())
            if (typeid(*window) == typeid(T))
                return window;
        return nullptr;
    }

    CKalveroDlg& m_Dlg;
};

StartPositions& CKalveroDlg::StartPos() {
    if (!m_pStartPositions) {
        Race();
        m_pStartListPrinting = std::make_unique<KalveroDlgStartListPrinting>(*this);
        m_pStartPositions =
            std::make_unique<StartPositions>(*m_pRaceHost, Race().Results(), *m_pStartListPrinting);
    }
    return *m_pStartPositions;
}

// Both run inside timer and command handlers: nothing they throw leaves them.
void CKalveroDlg::CreateStartPos_AndPrint() {
    CatchAll([this] { StartPos().CreateStartPos_AndPrint(); });
}

void CKalveroDlg::PrintStartPosForAllNeeded() {
    CatchAll([this] { StartPos().PrintStartPosForAllNeeded(); });
}
