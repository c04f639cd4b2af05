#pragma once

#include "quorlap/views/registerwindows.h"

#include <vector>

class QListWidget;
class TransponderGrid;

// The rental transponders, beside a list of the current race's heats; assign hands free
// transponders to the chosen heats' participants, clear marks frees them all at the next save.
class TransponderDlg : public RegisterDlg {
    Q_OBJECT

public:
    static constexpr int kAssignId = 1038;
    static constexpr int kClearId = 1225;
    static constexpr int kListId = 1321;
    static constexpr int kListWidth = 70;

    TransponderDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);

    unsigned GetTemplateId() const override { return 455; }
    void EnableButtons() override;
    void AssignTransponders();
    void ClearMarks();
    // The chosen heats: the ones not asked for before are loaded by the main window.
    void OnListSelection();

    QPushButton* GetAssignButton() const { return m_Assign; }
    QPushButton* GetClearButton() const { return m_Clear; }
    QListWidget* GetList() const { return m_List; }
    TransponderGrid* GetTransponderGrid() const { return m_pTransponders; }

protected:
    bool OnInitDialog() override;

private:
    std::vector<int> SelectedIds() const;

    TransponderGrid* m_pTransponders = nullptr;
    QPushButton* m_Assign = nullptr;
    QPushButton* m_Clear = nullptr;
    QListWidget* m_List = nullptr;
    std::vector<int> m_Asked;
};
