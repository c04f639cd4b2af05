#pragma once

#include "quorlap/views/listgriddlg.h"
#include "quorlap/views/tableeditdlg.h"

#include <QString>
#include <vector>

class Activity;
class Lap;
class LapTableGrid;
class QComboBox;

// What a passing window shows, by ids: a participant (with its activity) or activities.
struct PassingShown {
    int participantId = 0;
    int participantActivity = 0;
    std::vector<int> activities;
    bool operator==(const PassingShown&) const = default;
    bool Empty() const { return participantId == 0 && activities.empty(); }
};
// The laps of what is shown, looked up in the main window's race model now.
std::vector<const Lap*> ShownLaps(CGeneralKalveroDialog* mainWindow, const PassingShown& shown);

// A window over the laps held in memory, coloured by status; an editor changes statuses of
// marked laps after change, and saves them.
class PassingBaseDlg : public TableEditDlg {
    Q_OBJECT

public:
    static constexpr int kIcon = 228;
    PassingBaseDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, const char* windowName, int title,
                   unsigned templateId);

    QString GetTitle() const override { return m_Title; }
    unsigned GetTemplateId() const override { return m_TemplateId; }
    bool bCanChange() const override { return true; }
    bool bKeepRefreshTimer() const override { return true; }
    bool bCanDelete() const override { return false; }
    void OnChange() override;
    // Cancel edit: unsaved changes are dropped.
    void OnNew() override;
    void OnSave() override;
    void OnModelDropped() override;

    LapTableGrid* GetLapGrid() const { return m_pLapGrid; }
    bool IsReadOnly() const { return m_ReadOnly; }
    const PassingShown& Shown() const { return m_Shown; }

protected:
    // Takes what to show now: the edit state is reset when it changed or cannot be edited.
    void Show(const PassingShown& shown, bool editable, const QString& title);

    LapTableGrid* m_pLapGrid = nullptr;
    bool m_ReadOnly = true;
    PassingShown m_Shown;
    QString m_Title;

private:
    unsigned m_TemplateId;
};

// The laps of the participant selected in the main window, else of the selected activity.
class PassingDlg : public PassingBaseDlg, public InstanceCounter<PassingDlg> {
    Q_OBJECT

public:
    static constexpr int kMarkAllId = 1194;
    static constexpr int kSetStatusId = 1044;
    static constexpr int kStatusListId = 1260;

    PassingDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);
    void ReFreshGrid() override;
    void EnableButtons() override;
    // Writes the chosen status into every marked row; nothing is stored until save.
    void OnSetStatus();
    void OnMarkAll();

    QPushButton* GetExtraButton(int id) const;
    QComboBox* GetStatusList() const { return m_StatusList; }

protected:
    bool OnInitDialog() override;

private:
    QPushButton* m_MarkAll = nullptr;
    QPushButton* m_SetStatus = nullptr;
    QComboBox* m_StatusList = nullptr;
};

// The laps of the running activities, else of the last finished one.
class CurrentPassingDlg : public PassingBaseDlg, public InstanceCounter<CurrentPassingDlg> {
    Q_OBJECT

public:
    CurrentPassingDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);
    void ReFreshGrid() override;
    void EnableButtons() override {}

protected:
    bool OnInitDialog() override;
};
