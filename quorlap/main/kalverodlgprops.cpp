#include "keldra/model/activity.h"
#include "keldra/model/participant.h"
#include "quorlap/main/activitydlg.h"
#include "quorlap/main/activitytreewidget.h"
#include "quorlap/main/changecardlg.h"
#include "quorlap/main/kalverodlg.h"
#include "quorlap/views/modalrun.h"
#include "quorlap/views/racetemplatedlg.h"

#include <QLayout>

namespace {
constexpr int kRaceTemplates = 3039;
constexpr int kSwitchCar = 348;

// The activity a tree item stands for: itself, or a participant's activity.
int ActivityIdOf(TableItem* item) {
    if (auto* activity = dynamic_cast<Activity*>(item))
        return activity->AutoId;
    if (auto* participant = dynamic_cast<ParticiPant*>(item))
        return participant->GetActivity() ? participant->GetActivity()->AutoId : 0;
    return 0;
}
} // namespace

void CKalveroDlg::SetupProps() {
    SetCommandHandler(kRaceTemplates, [this] { Opener().OpenByName<RaceTemplateDlg>(); });
    SetCommandHandler(kSwitchCar, [this] { OnSwitchCar(); });
    m_pActivityDlg = new ActivityDlg(this, GetDB(), m_pTreeArea);
    if (QLayout* layout = m_pTreeArea->layout())
        layout->addWidget(m_pActivityDlg);
    // The panel follows the tree's selection by id, after whatever else the selection does.
    auto selected = m_pTree->selected;
    m_pTree->selected = [this, selected](TableItem* item) {
        if (selected)
            selected(item);
        m_pActivityDlg->LoadFromActivity(ActivityIdOf(item));
    };
}

void CKalveroDlg::OnSwitchCar() {
    ChangeCarDlg dialog(this, GetDB());
    if (RunModal(dialog) == QDialog::Accepted)
        RefreshPoll();
}
