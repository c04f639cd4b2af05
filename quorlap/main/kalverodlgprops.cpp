/*
 * Keeps the activity editor as a child panel of the main window and loads it for the selected
 * activity, and binds the race-template and car-change commands. SetupProps has to run first:
 * until it has created the panel, the other panel methods do nothing.
 */
#include "quorlap/main/activitydlg.h"
#include "quorlap/main/activitymanager.h"
#include "quorlap/main/changecardlg.h"
#include "quorlap/main/kalverodlg.h"
#include "quorlap/views/modalrun.h"
#include "quorlap/views/racetemplatedlg.h"

namespace {
constexpr int kRaceTemplates = 3039;
constexpr int kSwitchCar = 348;
} // namespace

void CKalveroDlg::SetupProps() {
    SetCommandHandler(kRaceTemplates, [this] { Opener().OpenByName<RaceTemplateDlg>(); });
    SetCommandHandler(kSwitchCar, [this] { OnSwitchCar(); });
    m_pActivityDlg = new ActivityDlg(this, GetDB(), m_pClient);
    // A child panel of the main window, not a window of its own; it shares the participant
    // panel's place and shows while an activity is selected.
    m_pActivityDlg->setWindowFlags(Qt::Widget);
    m_pActivityDlg->hide();
    m_pActivityDlg->WatchModel(Manager().Model());
}

void CKalveroDlg::ShowActivityPanel(int activityId) {
    if (!m_pActivityDlg)
        return;
    m_pActivityDlg->LoadFromActivity(activityId);
    // Decided after the load: an id above 0 that left the panel without an activity keeps it
    // hidden.
    m_pActivityDlg->setVisible(activityId > 0 && m_pActivityDlg->Logic().ActivityId() > 0);
}

void CKalveroDlg::RefreshActivityPanel(int activityId) {
    // Edits that could still be reset are not overwritten by a refresh of the same activity;
    // another id is loaded regardless.
    if (m_pActivityDlg && m_pActivityDlg->Logic().ActivityId() == activityId &&
        m_pActivityDlg->Logic().CanReset())
        return;
    ShowActivityPanel(activityId);
}

bool CKalveroDlg::ActivityPanelHasUnsavedChanges() const {
    return m_pActivityDlg && !m_pActivityDlg->isHidden() && m_pActivityDlg->Logic().CanSave();
}

void CKalveroDlg::SaveActivityPanel() {
    if (m_pActivityDlg)
        m_pActivityDlg->OnSave();
}

void CKalveroDlg::OnSwitchCar() {
    ChangeCarDlg dialog(this, GetDB());
    if (RunModal(dialog) == QDialog::Accepted)
        RefreshPoll();
}
