/*
 * Lets tests run race commands without a window. Commands call back into a host whose lookups,
 * refreshes and reloads go to the activity manager, while printing, dialogs, polls and resets only
 * leave counts or ids behind. The fixture builds host and commands on the connection and manager
 * it inherits, so a test loads and selects an activity, runs a command, then reads the host's
 * records, the table rows and the prompter's texts.
 */
#pragma once

#include "keldra/util/cmistring.h"
#include "keldra/util/format.h"
#include "keldra/util/generalsettings.h"
#include "quorlap/main/racecommandhost.h"
#include "quorlap/main/racecommands.h"
#include "tests/quorlap/activitymanager_fixture.h"
#include "tests/support/recordingprompter.h"

// The main window as the race commands see it, over a real activity manager: records the
// window-side hooks, the reset requests and the polls.
class RaceHost : public RaceCommandHost {
public:
    RaceHost(CKalveroDB* db, ActivityManager& manager) : m_Db(db), m_Manager(manager) {}

    bool link = true;
    // An id, not a pointer: it is looked up again at each call, so it stays usable after a reload.
    // 0 means nothing is selected.
    int selected = 0;
    int resets = 0;
    int polls = 0;
    std::vector<int> shown;
    std::vector<std::vector<int>> locked;
    int startPos = 0;
    QString typed;
    bool typedOk = true;

    CKalveroDB* Db() override { return m_Db; }
    bool LinkConnected() override { return link; }
    void SendReset() override { ++resets; }
    void ResetIdleCount() override {}
    Activity* SelectedActivity() override {
        Activity* a = selected ? m_Manager.pFindActivity(selected, false) : nullptr;
        // This refresh ignores the refreshes switch, which holds back only RefreshActivity.
        if (a)
            m_Manager.RefreshActivities(a, false);
        return a;
    }
    TableItem* SelectedParticipantItem() override { return participant; }
    Activity* FindActivity(int id, bool check) override { return m_Manager.pFindActivity(id, check); }
    void Reload() override { m_Manager.GetAllActivity(0, nullptr); }
    // Off: an activity stays as loaded, as when its laps cannot be read.
    bool refreshes = true;
    void RefreshActivity(Activity* a, bool force) override {
        if (refreshes)
            m_Manager.RefreshActivities(a, force);
    }
    std::vector<Activity*>* RunningActivities() override { return m_Manager.pGetRunningActivitys(); }
    std::vector<int> LoadedActivityIds() override {
        std::vector<int> ids;
        for (const auto& [id, a] : m_Manager.Model().activities)
            ids.push_back(id);
        return ids;
    }
    void RefreshPoll() override { ++polls; }
    void ShowRaceDialogs(Activity* a) override { shown.push_back(a->AutoId); }
    void ShowAndPrintLocked(const std::vector<int>& ids) override { locked.push_back(ids); }
    void CreateStartPosAndPrint() override { ++startPos; }
    int toolStates = 0;
    void ToolStatesChanged() override { ++toolStates; }
    bool AskNumber(const QString&, const QString&, QString& value) override {
        // The typed text is handed over even when typedOk is false, so a command has to go by the
        // returned flag.
        value = typed;
        return typedOk;
    }

    TableItem* participant = nullptr;

private:
    CKalveroDB* m_Db;
    ActivityManager& m_Manager;
};

class RaceTest : public ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        TestPrompter().Clear();
    }
    // Loads first, because the host finds the selection only among the manager's activities.
    void Select(int id) {
        Load();
        race.selected = id;
    }
    QString Row(const QString& table, int id, const QString& columns) const {
        // concat_ws skips NULLs, so a NULL column leaves no gap: Running, NULL, 3 reads
        // "Running|3".
        return m_Db.Value(
            QStringLiteral("SELECT concat_ws('|',%1) FROM %2 WHERE autoid=%3").arg(columns, table).arg(id));
    }
    QString Status(int id) const { return Row("activity", id, "status"); }
    void Setting(unsigned id, int value) { SetValueGeneralSettings(id, value, &conn); }
    QStringList Texts() const { return TestPrompter().Texts(); }
    // Change stamps of type this connection wrote since the mark.
    int Stamps(int mark, const QString& type) const {
        // The mark is an earlier size of conn.statements; statements before it are not counted.
        int n = 0;
        for (int i = mark; i < conn.statements.size(); ++i)
            n += conn.statements[i].startsWith("UPDATE DBA.REFRESH") &&
                 conn.statements[i].contains("'" + type + "'");
        return n;
    }
    void Answer(int answer) { TestPrompter().QueueAnswer(answer); }

    // Must stay above commands: members are built in declaration order, and commands is
    // constructed from race.
    RaceHost race{&conn, manager};
    RaceCommands commands{race};
};
