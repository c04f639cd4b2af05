#pragma once

#include "keldra/grid/gridtypes.h"
#include "quorlap/main/activitymanagerhost.h"
#include "quorlap/main/activityprops.h"

#include <QDialog>

struct ActivityModel;
class CKalveroGridCtrl;
class GenerateStartPosGrid;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;
class QTimeEdit;

// The race properties panel of the main window: name, times, finish and result rules, size
// and grouping, start-position rules and, for a top-level activity, its points rule. Its
// work is ActivityProps'; the panel shows it and reports every change back.
class ActivityDlg : public QDialog, public GridNotifyReceiver, public ActivityModelView {
    Q_OBJECT

public:
    enum : int {
        Tabs = 1288,
        SaveId = 1289,
        ResetId = 1290,
        Name = 1101,
        Company = 1046,
        Date = 1267,
        Time = 1266,
        StartField = 1103,
        StartLabel = 1102,
        StartExtra = 1108,
        StopField = 1105,
        StopLabel = 1104,
        FinishValue = 1107,
        FinishUnit = 1197,
        FinishFrame = 1198,
        ResultMode = 1240,
        Grid = 1150,
        NewRule = 1040,
        DeleteRule = 1067,
        Participants = 1328,
        GroupSet = 1332,
        Grouping = 1331,
        Sorting = 1370,
        RandomStartPos = 1364,
        RandomResult = 1366,
        Points = 1372,
        PriorityPoints = 1371,
        RuleStamp = 1373,
    };
    static constexpr int kPanels[4] = {452, 453, 457, 468};
    // Language texts of the tabs, in panel order, and of the button that drops unsaved edits.
    static constexpr int kTabTexts[4] = {24706, 24707, 24708, 24709};
    static constexpr int kResetText = 24700;

    ActivityDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, QWidget* parent = nullptr);
    ~ActivityDlg() override;

    // Shows the activity (0: none).
    void LoadFromActivity(int activityId);
    void Reload();
    void ReleaseActivity();

    void OnSave();
    void OnReset();
    void OnNewRule();
    void OnDeleteRule();
    void SelectTab(int index);
    LRESULT OnGridNotify(unsigned controlId, NMHDR* header) override;
    // The model is gone: the panel lets go of its activity in the same step.
    void ActivityModelDropped() override { ReleaseActivity(); }
    // Registers the panel with the model's views until the panel goes.
    void WatchModel(ActivityModel& model);

    ActivityProps& Logic() { return m_Logic; }
    QTabBar* TabBar() const { return m_Tabs; }
    // Panel 452, 453, 457 or 468.
    QWidget* Panel(int templateId) const;
    QWidget* Control(int id) const;
    QPushButton* SaveButton() const { return m_Save; }
    QPushButton* ResetButton() const { return m_Reset; }
    CKalveroGridCtrl* GridCtrl() const { return m_GridCtrl; }
    GenerateStartPosGrid* RuleGrid() const { return m_RuleGrid; }

private:
    void Build();
    void Fill();
    void FollowActivity(bool hasParent);
    void UpdateButtons();
    void ShowControls();
    void FillRules();
    void ReadRules();
    void Changed(const std::function<void()>& read);

    ActivityProps m_Logic;
    CKalveroDB* m_pDB;
    ActivityModel* m_pModel = nullptr;
    bool m_Filling = false;
    QTabBar* m_Tabs = nullptr;
    QWidget* m_Panel[4] = {};
    QPushButton* m_Save = nullptr;
    QPushButton* m_Reset = nullptr;
    QLineEdit* m_Name = nullptr;
    QLineEdit* m_Company = nullptr;
    QDateEdit* m_Date = nullptr;
    QTimeEdit* m_Time = nullptr;
    QLineEdit* m_StartField = nullptr;
    QLabel* m_StartLabel = nullptr;
    QLineEdit* m_StartExtra = nullptr;
    QLineEdit* m_StopField = nullptr;
    QLabel* m_StopLabel = nullptr;
    QLineEdit* m_FinishValue = nullptr;
    QComboBox* m_FinishUnit = nullptr;
    QGroupBox* m_FinishFrame = nullptr;
    QComboBox* m_Result = nullptr;
    CKalveroGridCtrl* m_GridCtrl = nullptr;
    GenerateStartPosGrid* m_RuleGrid = nullptr;
    QPushButton* m_NewRule = nullptr;
    QPushButton* m_DeleteRule = nullptr;
    QLineEdit* m_Participants = nullptr;
    QComboBox* m_GroupSet = nullptr;
    QComboBox* m_Grouping = nullptr;
    QComboBox* m_Sorting = nullptr;
    QLineEdit* m_RandomStartPos = nullptr;
    QLineEdit* m_RandomResult = nullptr;
    QLineEdit* m_Points = nullptr;
    QLineEdit* m_PriorityPoints = nullptr;
    QLabel* m_RuleStamp = nullptr;
};
