/*
 * Follows what the main window does when an awaited heat has ended, and what locking, log off and
 * refresh do to the open windows. The heats live in a map of the test, and the steps of other
 * parts are overridden to write a line into a shared log, so one list shows the order of
 * everything. ResfreshRace stands for one poll: it looks through AwaitedHeats and deals with one
 * heat at most. Work that is posted, such as a further heat's turn, runs only when a test calls
 * ProcessPosted.
 */
#include "keldra/db/currentracerecord.h"
#include "keldra/model/activity.h"
#include "keldra/util/inifile.h"
#include "keldra/util/textexception.h"
#include "quorlap/main/kalverodlgids.h"
#include "quorlap/views/modeless.h"
#include "quorlap/views/programprofile.h"
#include "tests/quorlap/shell_support.h"
#include "tests/support/tempdir.h"

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

// A window that writes what is done to it into the test's log.
class LoggingWindow : public Modeless {
public:
    // The log is held by reference and has to outlive the window.
    LoggingWindow(CGeneralKalveroDialog* main, QString name, QStringList& log)
        : Modeless(1, main), m_Log(log) {
        sClassName = std::move(name);
    }
    unsigned GetTemplateId() const override { return 1; }
    QString GetTitle() const override { return sClassName; }
    void OnTimer(int id) override { m_Log << QStringLiteral("timer%1 %2").arg(id).arg(sClassName); }
    // The line is written before the hook runs, so whatever the hook sets off stands after it in
    // the log.
    void OnPrint() override {
        m_Log << "print " + sClassName;
        if (duringPrint)
            duringPrint();
    }
    void NotifyClosed() override {
        m_Log << "close " + sClassName;
        Modeless::NotifyClosed();
    }
    std::function<void()> duringPrint;

private:
    QStringList& m_Log;
};

// The main window over heats of the test's own making; the other parts' steps are logged.
class RaceEndWindow : public TestKalveroDlg {
public:
    explicit RaceEndWindow(QStringList& log) : m_Log(log) {}
    std::map<int, std::unique_ptr<Activity>> heats;
    // Ids in here throw, but only in a lookup with check. A lookup without it still finds the
    // heat, as the one for the selection does.
    std::set<int> dirty;
    Activity* next = nullptr;
    int selected = 0;

    // Both refresh flags are set, so the heat counts as loaded in full. A parent has to be added
    // before its children, because it is looked up in the map and used at once. The map keeps the
    // heat, and the pointer returned stays good as long as its entry does.
    Activity* AddHeat(int id, const char* status, const char* mode = "NumberOfLaps", int parent = 0) {
        auto heat = std::make_unique<Activity>(id, QStringLiteral("Heat %1").arg(id));
        heat->SetStatus(QString::fromLatin1(status));
        heat->SetWhoToCalculateResult(QString::fromLatin1(mode));
        heat->SetRefreshPPFlag(true);
        heat->SetRefreshLapFlag(true);
        Activity* raw = heat.get();
        heats[id] = std::move(heat);
        if (parent) {
            raw->SetParentId(parent);
            heats[parent]->WeAddChildHere(raw);
        }
        return raw;
    }
    Activity* pFindActivity(int id, bool check) override {
        if (check && dirty.count(id))
            throw TextException(QStringLiteral("Activity dirty "));
        const auto found = heats.find(id);
        return found == heats.end() ? nullptr : found->second.get();
    }
    Activity* GetNextRunningActivity() override { return next; }
    // Answers with what SelectTreeItem last chose, so selecting and asking fit together without a
    // real tree.
    Activity* pGetSelectedActivity(int) override { return pFindActivity(selected, false); }
    // The tests take this line as the sign that a heat's end was dealt with.
    void GenerateResultForAllActivities() override { m_Log << "results"; }
    using CKalveroDlg::ResfreshRace;
    using CKalveroDlg::ShowAndPrintLocked;

protected:
    void RefreshTree() override { m_Log << "tree"; }
    void CreateStartPos_AndPrint() override { m_Log << "startpos"; }
    // No activity is kept as 0, an id no test heat has.
    void SelectTreeItem(Activity* activity, int) override {
        selected = activity ? activity->AutoId : 0;
        m_Log << QStringLiteral("select %1").arg(selected);
    }

private:
    QStringList& m_Log;
};

class WindowsRaceEnd : public ShellTest {
protected:
    // The log on needs the handlers in place, and the settings need the open database, hence this
    // order. All five settings start at 0, so a test turns on just what it is about.
    void SetUp() override {
        ShellTest::SetUp();
        SetProgramProfile(&profile);
        SetDbSetting(30, "1");
        window = std::make_unique<RaceEndWindow>(log);
        window->OnInitDialog();
        // The windows a heat opens stand for themselves in the log.
        for (int command : {3050, 3051, 3052, 3053, 3040})
            window->SetCommandHandler(command,
                                      [this, command] { log << QStringLiteral("open %1").arg(command); });
        LogOnAs(*window, m_Db.CreateUser("END", "pw", true), "pw");
        ASSERT_TRUE(window->GetDB()->IsOpen());
        for (int id : {11, 13, 14, 25, 41})
            Setting(id, 0);
    }
    // Some of these settings live in the program's settings file, some in the database.
    void Setting(unsigned id, int value) { SetValueGeneralSettings(id, value, window->GetDB()); }
    // The windows still open may write to the log and read the profile while they go, so both have
    // to be there until the deletions have run.
    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ResetProgramProfile();
        ShellTest::TearDown();
    }
    LoggingWindow* Open(const QString& name, bool showAllways) {
        profile.WriteProfileInt(name, "ShowAllways", showAllways ? 1 : 0);
        auto* w = new LoggingWindow(window.get(), name, log);
        window->AddAndCreatThisDialog(w);
        return w;
    }

    // The log stands before the main window, so it is destroyed after it.
    TempDir dir;
    IniFile profile{dir.File("QUORLAP.INI")};
    QStringList log;
    std::unique_ptr<RaceEndWindow> window;
};

} // namespace

TEST_F(WindowsRaceEnd, AFinishedHeatRunsEveryStepOnceInOrder) {
    Setting(11, 1);
    Setting(13, 1);
    Open("Kept", true);
    Open("Plain", false);
    window->AddHeat(7, "Finished");
    window->AwaitedHeats() = {7};
    CCurrentRaceRecord refresh(window->GetDB());
    // Puts a changed LAP item in and lets LapListDlg ask for it, which leaves an entry under that
    // window's name. The end of the heat has to remove the entry again, and the check below looks
    // for just that.
    refresh.SetRefreshItem(QStringLiteral("LAP"), MiCDateTime());
    refresh.RefreshItemExist(QStringLiteral("LapListDlg"), QStringLiteral("LAP"));
    log.clear();

    window->ResfreshRace();
    // The order matters: the windows get their timer before they print, so they print fresh
    // contents, and Plain closes only after its print. Kept is shown always and stays open.
    EXPECT_EQ(log, (QStringList{"tree", "select 7", "open 3052", "timer1000 Kept", "timer1000 Plain",
                                "print Kept", "print Plain", "close Plain", "results", "startpos"}));
    EXPECT_TRUE(window->AwaitedHeats().empty());
    // The selection is only posted at this point, so the flag holds until the events are
    // processed.
    EXPECT_TRUE(window->GetSelectAfterReload());
    const auto& items = CCurrentRaceRecord::GetRefreshItems();
    EXPECT_TRUE(std::none_of(items.begin(), items.end(), [](const auto& item) {
        return item.first.name == "LapListDlg";
    })) << "every window reads its laps again";
    ProcessPosted();
    EXPECT_FALSE(window->GetSelectAfterReload()) << "the posted selection ran";

    // The heat has left the list: the next poll does nothing of the kind.
    log.clear();
    window->ResfreshRace();
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(WindowsRaceEnd, SettingsElevenAndThirteenOff) {
    Setting(11, 0);
    Setting(13, 0);
    Open("Plain", false);
    window->AddHeat(7, "Finished", "DiffTime");
    // With setting 14 on and a next heat there, 3040 opens right after the heat's own window,
    // which is 3053 for DiffTime.
    window->next = window->AddHeat(8, "Prepared");
    Setting(14, 1);
    window->AwaitedHeats() = {7};
    log.clear();
    window->ResfreshRace();
    // Without settings 11 and 13 the print and close lines are missing, while the timer, the
    // results and the start positions still come.
    EXPECT_EQ(log, (QStringList{"tree", "select 7", "open 3053", "open 3040", "timer1000 Plain", "results",
                                "startpos"}));
}

TEST_F(WindowsRaceEnd, OnlyTheFirstQualifyingHeatIsHandledAndResetHeatsOnlyLeave) {
    window->AddHeat(1, "Finished");
    window->dirty.insert(1); // not fully loaded: thrown at, skipped, kept
    window->AddHeat(2, "Running");
    window->AddHeat(3, "Prepared"); // reset meanwhile
    window->AddHeat(4, "Finished");
    window->AddHeat(5, "Finished");
    window->AwaitedHeats() = {9, 1, 2, 3, 4, 5};
    struct Step {
        std::vector<int> left;
        bool handled;
    } steps[] = {{{9, 1, 2, 4, 5}, false}, {{9, 1, 2, 5}, true}, {{9, 1, 2}, true}, {{9, 1, 2}, false}};
    // The first poll only strikes out 3, which is prepared, and ends there, although 4 has
    // finished. The next two polls take 4 and 5, one each. In the last one nothing is left to do:
    // 9 is unknown, 1 throws and 2 still runs.
    for (const Step& step : steps) {
        log.clear();
        window->ResfreshRace();
        EXPECT_EQ(window->AwaitedHeats(), step.left);
        EXPECT_EQ(log.contains("results"), step.handled);
    }
}

TEST_F(WindowsRaceEnd, APollInsideAPrintoutLetsTheSecondHeatWaitForTheFirst) {
    Setting(11, 1);
    Setting(13, 0);
    LoggingWindow* shown = Open("Shown", true);
    window->AddHeat(4, "Finished");
    window->AddHeat(5, "Finished");
    window->AwaitedHeats() = {4, 5};
    // The printer question's loop lets the poll in, which asks for the end of a heat again.
    int nested = 0;
    shown->duringPrint = [&] {
        // Only the first print polls again. The window stays open and can print for heat 5 too,
        // which must not start another nested poll.
        if (nested++ == 0) {
            window->ResfreshRace();
            log << "nested returned";
        }
    };
    log.clear();
    window->ResfreshRace();
    EXPECT_EQ(log.count("results"), 1);
    // Nothing stands between the two lines, so the nested poll came back without starting on heat
    // 5.
    EXPECT_EQ(log.indexOf("nested returned"), log.indexOf("print Shown") + 1);
    EXPECT_EQ(window->AwaitedHeats(), std::vector<int>{5});
    ProcessPosted();
    EXPECT_EQ(log.count("results"), 2) << "the waiting heat had its turn after the first";
    EXPECT_TRUE(window->AwaitedHeats().empty());
}

TEST_F(WindowsRaceEnd, LockingAGroupPrintsEachHeatOnceShowingItself) {
    // The result window's stand-in: opened once, prints what the tree shows.
    QStringList printed;
    window->SetCommandHandler(3050, [&] {
        // The command comes again for the next heat, and the window already open has to serve it.
        if (window->bExistThisDialog("Result_DlgNumberOfLaps"))
            return;
        auto* result = new LoggingWindow(window.get(), "Result_DlgNumberOfLaps", log);
        // Notes which heat the tree shows at the moment of printing, so a print made before the
        // selection changed would show the wrong number.
        result->duringPrint = [&] { printed << QString::number(window->selected); };
        window->AddAndCreatThisDialog(result);
    });
    Open("Other", false);
    window->AddHeat(10, "Locked");
    window->AddHeat(11, "Locked", "NumberOfLaps", 10);
    window->AddHeat(12, "Locked", "NumberOfLaps", 10);
    window->AddHeat(20, "Finished");
    window->selected = 20;
    window->ShowAndPrintLocked({10, 11, 12});
    // Heat 10 is the group itself: it is in the list given but prints nothing, only its two
    // children do.
    EXPECT_EQ(printed, (QStringList{"11", "12"}));
    EXPECT_EQ(log.count("print Other"), 0) << "only result windows print";
    EXPECT_EQ(window->selected, 20) << "the selection comes back";
}

TEST_F(WindowsRaceEnd, LogOffEmptiesTheListEvenOfAWindowThatWillNotClose) {
    class Stubborn : public LoggingWindow {
    public:
        using LoggingWindow::LoggingWindow;
        void Hold() { m_AllowCancel = false; }
    };
    auto* stubborn = new Stubborn(window.get(), "Stubborn", log);
    stubborn->Hold();
    window->AddAndCreatThisDialog(stubborn);
    QPointer<Modeless> alive(stubborn);
    int pumps = 0;
    window->SetDialogPump([&] { ++pumps; });
    window->OnCommand(KalveroCmd::LogOff);
    EXPECT_FALSE(window->GetDB()->IsOpen());
    // The wait runs to its full length of 499 pumps, and the log off goes on although the window
    // never agreed to close.
    EXPECT_EQ(pumps, 499);
    EXPECT_TRUE(window->Windows().IsEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The window is not just taken off the list but deleted as well, even though it refused to
    // close.
    EXPECT_FALSE(alive);
}

TEST_F(WindowsRaceEnd, RefreshDropsEveryViewAndPollsAgain) {
    class Dropping : public LoggingWindow {
    public:
        using LoggingWindow::LoggingWindow;
        void OnModelDropped() override { ++drops; }
        int drops = 0;
    };
    auto* view = new Dropping(window.get(), "View", log);
    window->AddAndCreatThisDialog(view);
    // Puts an item in beforehand, so that the empty list further down shows the refresh has
    // cleared it.
    CCurrentRaceRecord(window->GetDB()).SetRefreshItem(QStringLiteral("U_ACTIVITY"), MiCDateTime());
    const int polls = window->polls;

    // No modifier key may count as held, or F5 would not be the plain key.
    HoldModifiers(Qt::KeyboardModifiers());
    EXPECT_TRUE(window->KeyDown(116)); // F5 posts the command
    ProcessPosted();
    EXPECT_EQ(view->drops, 1);
    EXPECT_EQ(window->polls, polls + 1);
    EXPECT_TRUE(CCurrentRaceRecord::GetRefreshItems().empty());

    // From the nested loop of a load nothing is dropped.
    window->Manager().Model().busy = true;
    // The command is sent directly here, while the model is marked busy, and the count of drops
    // has to stay at 1.
    window->OnCommand(KalveroCmd::Refresh);
    window->Manager().Model().busy = false;
    EXPECT_EQ(view->drops, 1);
}
