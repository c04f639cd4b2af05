#pragma once

#include "keldra/db/currentracerecord.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/raceclock.h"
#include "tests/db/racerows.h"
#include "tests/model/racebuilder.h"
#include "tests/quorlap/views_windows.h"
#include "tests/support/recordingprompter.h"

#include <ctime>

// A general setting changed for one test.
class SettingScope {
public:
    SettingScope(unsigned id, const QString& value, CKalveroDB* db)
        : m_Id(id), m_Db(db), m_Old(GetValueFromGeneralSettings(id, db)) {
        SetValueGeneralSettings(id, value, db);
    }
    ~SettingScope() { SetValueGeneralSettings(m_Id, m_Old, m_Db); }

private:
    unsigned m_Id;
    CKalveroDB* m_Db;
    QString m_Old;
};

// The stand-in main window, which also names the coming heat and counts reloads.
class GridsMainWindow : public FakeMainWindow {
public:
    using FakeMainWindow::FakeMainWindow;
    Activity* GetNextRunningActivity() override { return pFindActivity(nextRunningId, false); }
    void RefreshActivities(TableItem* item, bool force) override {
        reloads.push_back({item ? item->AutoId : 0, force});
    }
    // The heats the big screens show.
    Activity* pGetCurrentActivity() override { return pFindActivity(currentId, false); }
    Activity* GetPreviousActivity() override { return pFindActivity(previousId, false); }
    Activity* GetRunningOrLastFinshedActivity() override { return pFindActivity(runningOrLastId, false); }
    int nextRunningId = 0;
    int currentId = 0;
    int previousId = 0;
    int runningOrLastId = 0;
    std::vector<std::pair<int, bool>> reloads;
};

// A logged-on stand-in main window with the race model the test builds, for the list
// windows and their views.
class GridsTest : public ViewsTest {
protected:
    GridsTest() : m_Conn(new CountingDB), m_Main(std::unique_ptr<CKalveroDB>(m_Conn)) {}
    void SetUp() override {
        ViewsTest::SetUp();
        RaceRows{m_Db}.RootUser();
        ASSERT_TRUE(m_Conn->Open(m_Db.CreateUser("GRIDS"), "pw"));
        m_Now = std::time(nullptr);
        RaceClock::SetLocalClock([this] { return m_Now; });
        TestPrompter().Clear();
    }
    void TearDown() override {
        for (const auto& w : m_Main.open)
            if (w)
                w->DestroyWindow();
        RaceClock::SetLocalClock({});
        RaceClock::SetServerOffset(0);
        CCurrentRaceRecord::DeleteUserRefresh();
        TestPrompter().Clear();
        ViewsTest::TearDown();
    }
    // Opens a window as the main window does, on the test's profile.
    template <class Window> Window* OpenWindow(CKalveroDB* db) {
        auto* window = new Window(&m_Main, db);
        window->SetProfile(&m_Ini);
        if (window->GetGrid())
            window->GetGrid()->SetProfile(&m_Ini);
        m_Main.AddAndCreatThisDialog(window);
        return window;
    }
    template <class Window> Window* OpenWindow() { return OpenWindow<Window>(m_Conn); }
    // The model serves this heat and the tree selects it.
    Activity* Select(RaceBuilder& race) {
        Activity* a = m_Main.AddActivity(race.take());
        m_Main.selectedId = a->AutoId;
        return a;
    }
    // The next second of the stamp cache, and one tick of each window.
    void Tick(std::initializer_list<GridDlg*> windows) {
        ++m_Now;
        for (GridDlg* w : windows)
            w->OnTimer(GridDlg::kRefreshTimerId);
    }
    // Another program stamps a change type.
    void Stamp(const QString& type) {
        m_Db.Exec("UPDATE refresh SET refreshed=clock_timestamp()::timestamp + interval '" +
                  QString::number(++m_Stamps * 5) + " seconds' WHERE name='ROOT' AND type='" + type + "'");
    }
    static QString Text(GridDlg* w, int row, int col) { return w->GetGridCtrl()->GetItemText(row, col); }
    static int Rows(GridDlg* w) { return w->GetGridCtrl()->GetRowCount(); }
    static int Width(GridDlg* w, int col) { return w->GetGridCtrl()->GetColumnWidth(col); }
    static int Image(GridDlg* w, int row, int col) { return w->GetGridCtrl()->GetItemImage(row, col); }

    TestDatabase m_Db;
    CountingDB* m_Conn; // owned by the main window
    GridsMainWindow m_Main;
    int64_t m_Now = 0;
    int m_Stamps = 0;
};
