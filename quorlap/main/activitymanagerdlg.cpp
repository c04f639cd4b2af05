// The main window's side of the activity manager: what the manager posts to the window, and
// the window's operations that forward to the manager.
#include "quorlap/main/activitymanagerprogress.h"
#include "quorlap/main/kalverodlg.h"
#include "quorlap/main/kalverodlgids.h"

#include <QMetaObject>

// Connects the main window and the activity manager in both directions. The window's operations go
// through Manager(), which creates this adapter and the manager on first use, and hand back what
// the manager returns. The other way round, the manager calls this adapter: its Post functions
// queue work for the window, and its refresh functions call the window directly. Questions about
// the shown days are answered by the base class.
class KalveroDlgManagerHost : public ShownDayManagerHost {
public:
    explicit KalveroDlgManagerHost(CKalveroDlg& window) : m_Window(window) {}

    void PostDayChange() override { m_Window.PostMessage(KalveroMsg::ReloadEverything); }
    void PostLogOff() override { m_Window.PostMessage(KalveroMsg::LogOff); }
    void PostActivityRemoved(int activityId) override {
        m_Window.PostMessage(KalveroMsg::SelectRemovedActivity, activityId);
    }
    void PostRefreshPoll() override {
        // The poll has to be queued: LoadNotHeld asks for it while the model is still marked busy,
        // and a direct call would turn back at that check. With the window as context, Qt discards
        // the call if the window is destroyed first.
        QMetaObject::invokeMethod(
            &m_Window, [this] { m_Window.OnTimer(KalveroTimer::Poll); }, Qt::QueuedConnection);
    }
    std::unique_ptr<LoadProgress> CreateLoadProgress() override {
        return std::make_unique<WaitAbortLoadProgress>();
    }
    bool HasParticipantPanel() const override { return m_Window.HasParticipantPanel(); }
    void RefreshRace() override { m_Window.ResfreshRace(); }
    void RefillParticipantPanel() override { m_Window.RefillParticipantPanel(); }
    void RefreshTree() override { m_Window.RefreshTree(); }
    void RefreshPanels() override { m_Window.RefreshPanels(); }

private:
    CKalveroDlg& m_Window;
};

// Tests the pointer instead of calling Manager(), so that the question alone never creates a
// manager; without one the answer is false.
bool CKalveroDlg::IsModelLoading() const {
    return m_pManager && m_pManager->IsLoading();
}

ActivityManager& CKalveroDlg::Manager() {
    if (!m_pManager) {
        // The host comes first because the manager keeps a reference to it; it must stay alive as
        // long as the manager is used.
        m_pManagerHost = std::make_unique<KalveroDlgManagerHost>(*this);
        m_pManager = std::make_unique<ActivityManager>(GetDB(), *m_pManagerHost);
    }
    return *m_pManager;
}

// The lap must not be used after this call, even when it returns true: the model keeps a copy and
// the object passed in is freed.
bool CKalveroDlg::AddLap(int activityId, int participantId, Lap* lap) {
    return Manager().AddLap(activityId, participantId, lap);
}

QString CKalveroDlg::BuildActivityRefreshCondition(int flags, std::vector<Activity*>* activities) {
    return Manager().BuildActivityRefreshCondition(flags, activities);
}

Activity* CKalveroDlg::GetActivityToBeSelected() {
    return Manager().GetActivityToBeSelected();
}

bool CKalveroDlg::AllActivitiesFinished() {
    return Manager().AllActivitiesFinished();
}

Activity* CKalveroDlg::GetNextRunningActivity() {
    return Manager().GetNextRunningActivity();
}

Activity* CKalveroDlg::GetLastFinishedActivity(bool previous) {
    return Manager().GetLastFinishedActivity(previous);
}

Activity* CKalveroDlg::GetPreviousActivity() {
    return Manager().GetPreviousActivity();
}

Activity* CKalveroDlg::GetRunningOrLastFinshedActivity() {
    return Manager().GetRunningOrLastFinshedActivity();
}

Activity* CKalveroDlg::GetSchemaActivity() {
    return Manager().GetSchemaActivity();
}

std::vector<Activity*>* CKalveroDlg::pGetRunningActivitys() {
    return Manager().pGetRunningActivitys();
}

Activity* CKalveroDlg::pFindActivity(int activityId, bool check) {
    return Manager().pFindActivity(activityId, check);
}

void CKalveroDlg::GetAllActivity(int flags, std::vector<Activity*>* activities) {
    Manager().GetAllActivity(flags, activities);
}

void CKalveroDlg::RefreshActivities(TableItem* item, bool force) {
    Manager().RefreshActivities(item, force);
}

// The model may still be filled when this returns, so a caller must not count on it being empty.
void CKalveroDlg::CleanUpActivitys() {
    // Called while a load runs (from its nested event loop), the drop waits for its end.
    if (!Manager().CleanUpActivitys())
        QMetaObject::invokeMethod(
            this, [this] { CleanUpActivitys(); }, Qt::QueuedConnection);
}

void CKalveroDlg::RefreshPoll() {
    Manager().RefreshPoll();
}

// Lists what is in memory without a reload, activities marked deleted included. The pointers
// belong to the model and end with its next clean-up.
std::vector<const Activity*> CKalveroDlg::LoadedActivities() {
    std::vector<const Activity*> loaded;
    for (const auto& [id, activity] : Manager().Model().activities)
        loaded.push_back(activity.get());
    return loaded;
}
