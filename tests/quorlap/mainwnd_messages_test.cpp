/*
 * Posts each private message to a main window whose handlers only write down that they were
 * called, and compares the list with the expected one. The comparison covers order as well as
 * content. Every case is checked twice, before and after the queue is processed, since a message
 * must not act while it is being posted.
 */
#include "keldra/model/activity.h"
#include "quorlap/main/kalverodlgids.h"
#include "tests/quorlap/shell_support.h"

namespace {

// Records what each private message asks of the parts that are not built into the window.
class RecordingDlg : public TestKalveroDlg {
public:
    Activity five{5, "Heat"};
    Activity toSelect{8, "Next"};
    std::vector<QString> calls;

    // Only 5 can be found, so 77 in the table stands for an activity that no longer exists and
    // leads to no call.
    Activity* pFindActivity(int id, bool) override { return id == 5 ? &five : nullptr; }
    void RefreshActivities(TableItem* item, bool) override {
        calls.push_back(QString("refresh %1").arg(item->AutoId));
    }
    // Used when a message names activity 0: the selection then falls to number 8.
    Activity* GetActivityToBeSelected() override { return &toSelect; }
    void GetAllActivity(int, std::vector<Activity*>*) override { calls.push_back("reload"); }

protected:
    void SelectTreeItem(Activity* activity, int participant) override {
        calls.push_back(QString("select %1/%2").arg(activity ? activity->AutoId : 0).arg(participant));
    }
    void RefreshPanels() override { calls.push_back("panels"); }
    void CleanUpActivitys() override { calls.push_back("drop"); }
};

using MainWindowMessages = ShellTest;

TEST_F(MainWindowMessages, EachPrivateMessageIsHandledLaterByItsNumber) {
    struct Case {
        int message;
        long long wParam, lParam;
        std::vector<QString> calls;
    };
    using namespace KalveroMsg;
    // SelectParticipant carries the participant first and the activity second, so 9, 5 gives
    // "select 5/9". With activity 0 the participant is dropped as well and "select 8/0" follows.
    // RefreshActivity has no such fallback and does nothing for 0.
    const Case cases[] = {
        {SelectActivity, 5, 0, {"refresh 5", "select 5/0"}},
        {SelectActivity, 0, 0, {"select 8/0"}},
        {SelectActivity, 77, 0, {}},
        {SelectParticipant, 9, 5, {"refresh 5", "select 5/9"}},
        {SelectParticipant, 9, 0, {"select 8/0"}},
        {RefreshActivity, 5, 0, {"refresh 5"}},
        {RefreshActivity, 0, 0, {}},
        {ReloadEverything, 0, 0, {"panels", "drop", "reload"}},
        {SelectRemovedActivity, 5, 0, {"select 5/0"}},
        {ReloadAllActivities, 0, 0, {"reload"}},
        {WM_USER + 7, 5, 5, {}},
    };
    RecordingDlg window;
    window.OnInitDialog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        window.calls.clear();
        // Set anew for each case; SelectActivity clears it, even for the unknown 77, and the other
        // messages leave it alone.
        window.SetSelectAfterReload(true);
        window.PostMessage(c.message, c.wParam, c.lParam);
        EXPECT_TRUE(window.calls.empty()) << "not at once";
        ProcessPosted();
        EXPECT_EQ(window.calls, c.calls);
        EXPECT_EQ(window.GetSelectAfterReload(), c.message != SelectActivity);
    }
}

} // namespace
