#pragma once

#include "keldra/db/participantmoves.h"
#include "quorlap/views/tableeditdlg.h"

#include <random>
#include <vector>

class CKalveroGridCtrl;
class QListWidget;
class QPushButton;
class QRadioButton;

// Deals a race's participants into its heats and groups: the race's participants not yet in
// the chosen groups on the left, the groups in the middle, their participants on the right.
class MovingParticipantDlg : public TableEditDlg {
    Q_OBJECT

public:
    static constexpr int kTargetGridId = 1048;
    static constexpr int kGroupListId = 1321;
    static constexpr int kMoveId = 1225;
    static constexpr int kRemoveId = 1217;
    static constexpr int kMarkSourceId = 1333;
    static constexpr int kUnmarkSourceId = 1334;
    static constexpr int kMarkTargetId = 1226;
    static constexpr int kUnmarkTargetId = 1038;
    static constexpr int kSelectGroupsId = 1227;
    static constexpr int kDeselectGroupsId = 1228;
    static constexpr int kEveryGroupId = 1199;
    static constexpr int kRandomId = 1245;
    static constexpr int kSpreadId = 1182;
    static constexpr int kByNumberId = 1181;

    MovingParticipantDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);
    ~MovingParticipantDlg() override;

    unsigned GetTemplateId() const override { return 456; }
    QString GetTitle() const override;
    void ForceRefresh() override;
    void ReFreshGrid() override;
    void EnableButtons() override;
    LRESULT OnGridNotify(unsigned controlId, NMHDR* header) override;
    void OnModelDropped() override;

    void OnMoveToGroups();
    void OnRemoveFromGroups();
    // The chosen groups, in list order; looked up by id.
    std::vector<Activity*> SelectedGroups();
    MoveRule CheckedRule() const;

    TableGrid* GetTargetGrid() const { return m_pTarget; }
    CKalveroGridCtrl* GetTargetGridCtrl() const { return m_pTargetCtrl; }
    QListWidget* GroupList() const { return m_Groups; }
    QWidget* Control(int id) const;
    std::mt19937& RandomEngine() { return m_Engine; }

protected:
    bool OnInitDialog() override;

private:
    Activity* Race();
    void ReloadGrids();
    void FillGroupList(const Activity& race);
    // The participant ids of the marked rows of a view's column.
    std::vector<int> MarkedIds(TableGrid* view, CKalveroGridCtrl* grid, int column) const;

    CKalveroGridCtrl* m_pTargetCtrl = nullptr;
    TableGrid* m_pTarget = nullptr;
    QListWidget* m_Groups = nullptr;
    QPushButton* m_Move = nullptr;
    QPushButton* m_Remove = nullptr;
    QRadioButton* m_EveryGroup = nullptr;
    QRadioButton* m_Random = nullptr;
    QRadioButton* m_Spread = nullptr;
    QRadioButton* m_ByNumber = nullptr;
    std::mt19937 m_Engine{std::random_device{}()};
};
