/*
 * Checks the list windows as a family: first with one table of expected names, titles, icons and
 * column counts, then with single tests for numbering, refreshing, captions, errors and closing.
 * The windows are added to the fixture's main window m_Main and mostly share its connection
 * m_Conn, whose recorded statements show what was read. The refresh tests stamp a change, let the
 * windows tick, and look at how far the refresh counters and the track reads moved. Both run on
 * through a test, so a baseline is taken first and differences are compared.
 */
#include "quorlap/views/daterangegriddlg.h"
#include "quorlap/views/resultwindows.h"
#include "quorlap/views/startgridwindows.h"
#include "quorlap/views/statisticswindows.h"
#include "tests/quorlap/grids_harness.h"

#include <QTest>

namespace {
// Counts the full refreshes of a list window.
template <class Window> class Counted : public Window {
public:
    using Window::Window;
    // The call is counted before it is passed on, so a refresh that returns at once or fails still
    // shows in the count.
    void ReFreshGrid() override {
        ++full;
        Window::ReFreshGrid();
    }
    // Starts at zero with the window and takes in any refresh made while it opens, so tests
    // compare it with an earlier reading and not with a fixed number.
    int full = 0;
};

// A prompter that runs a step while its message is open.
class StepPrompter : public Prompter {
public:
    explicit StepPrompter(std::function<void()> step) : m_Step(std::move(step)) {}
    // The step runs inside Ask, while the code that raised the message still waits for its answer.
    // The text is noted first, so a further message raised by the step would show as a second
    // entry.
    int Ask(const QString& text, const QString&, int) override {
        texts << text;
        m_Step();
        return MessageBox::IDOK;
    }
    QStringList texts;

private:
    std::function<void()> m_Step;
};

// One row for each window class: how to build it and what its first open window must answer.
struct Expected {
    // Must accept a null connection as well, since the table test builds every window once without
    // a database.
    std::function<ListGridDlg*(CGeneralKalveroDialog*, CKalveroDB*)> make;
    QString name;
    unsigned templateId;
    // The title is a text number that the test looks up with T(); the icon is compared as the
    // number itself.
    int title, icon;
    bool offerShow, offerPrint;
    int columns;
};

// Turns a constructor into a value that a table can hold. The caller gets a raw pointer and hands
// it to the main window.
template <class W> std::function<ListGridDlg*(CGeneralKalveroDialog*, CKalveroDB*)> Make() {
    return [](CGeneralKalveroDialog* m, CKalveroDB* db) -> ListGridDlg* { return new W(m, db); };
}

// The names are those of the first window of a class, some with a 1 at the end and some without.
// They hold only while no other window of the same class is open.
const std::vector<Expected> kWindows = {
    {Make<StartGridDlg>(), "StartGridDlg1", 156, 153, 371, true, true, 10},
    {Make<NextRunStartGridDlg>(), "NextRunStartGridDlg1", 156, 224, 371, true, true, 11},
    {Make<QualifyDlg>(), "QualifyDlg", 156, 199, 216, true, true, 14},
    {Make<RaceResultDlg>(), "RaceResultDlg", 156, 198, 207, true, true, 16},
    {Make<LapListDlg>(), "LapListDlg", 156, 155, 207, true, true, 10},
    {Make<LapListDlgResultSetting>(), "LapListDlgResultSetting", 156, 155, 207, true, true, 10},
    {Make<DaylyStatistics>(), "DaylyStatistics", 156, 355, 207, false, false, 7},
    {Make<SecretaryDlg>(), "SecretaryDlg", 156, 644, 368, false, true, 10},
    {Make<FastestTimeDlg>(), "FastestTimeDlg1", 295, 24702, 216, true, true, 5},
    {Make<FastestTimeHourDlg>(), "FastestTimeHourDlg1", 156, 395, 216, true, true, 5},
    {Make<FastestTimeDayDlg>(), "FastestTimeDayDlg1", 156, 396, 216, true, true, 5},
    {Make<FastestDayResultSetting>(), "FastestDayResultSetting", 156, 396, 216, true, true, 5},
    {Make<FastestTimeMonthDlg>(), "FastestTimeMonthDlg1", 156, 397, 216, true, true, 5},
    {Make<FastestMonthResultSetting>(), "FastestMonthResultSetting", 156, 397, 216, true, true, 5},
    {Make<FastestTimeYearDlg>(), "FastestTimeYearDlg1", 156, 398, 216, true, true, 5},
    {Make<DiffTimeDlg>(), "DiffTimeDlg", 156, 386, 368, true, true, 17},
};

class ListWindowsTest : public GridsTest {
protected:
    // Both profiles are set before the window is added, so they are in place when it is created.
    // The grid is used unchecked, which holds because a window built with a connection has its
    // view from the constructor on.
    template <class W> Counted<W>* OpenCounted() {
        auto* window = new Counted<W>(&m_Main, m_Conn);
        window->SetProfile(&m_Ini);
        window->GetGrid()->SetProfile(&m_Ini);
        m_Main.AddAndCreatThisDialog(window);
        return window;
    }
    // The number of track reads recorded so far. One fill reads the track once, so the difference
    // between two readings tells how many fills ran.
    int TrackReads() const { return m_Conn->Count("SELECT length FROM dba.tracklicens"); }
    void CloseAll() {
        // Goes over a copy of the open list, so the loop stays valid if closing changes the list.
        // A QPointer turns null when its window is destroyed, and such an entry is skipped.
        for (const auto& w : std::vector<QPointer<Modeless>>(m_Main.open))
            if (w)
                w->OnCancel();
        RunDeferredDeletes();
    }
};

TEST_F(ListWindowsTest, EachClassHasItsNameDialogTitleIconAndMenuAnswers) {
    for (const Expected& e : kWindows) {
        ListGridDlg* window = e.make(&m_Main, nullptr);
        window->SetProfile(&m_Ini);
        m_Main.AddAndCreatThisDialog(window);
        EXPECT_EQ(window->GetWindowName(), e.name);
        EXPECT_EQ(window->GetTemplateId(), e.templateId) << e.name.toStdString();
        EXPECT_EQ(window->windowTitle(), T(e.title)) << e.name.toStdString();
        EXPECT_EQ(window->GetIconId(), e.icon) << e.name.toStdString();
        EXPECT_EQ(window->bOfferShowAllways(), e.offerShow) << e.name.toStdString();
        EXPECT_EQ(window->bOfferExternPrint(), e.offerPrint) << e.name.toStdString();
        EXPECT_EQ(window->GetGrid(), nullptr) << "no database, no view";
        EXPECT_EQ(window->GetGridCtrl(), nullptr);
        // Without a view, a timer tick and a forced refresh have nothing to fill and must simply
        // return.
        window->OnTimer(GridDlg::kRefreshTimerId);
        window->ForceRefresh();
    }
    EXPECT_TRUE(m_Conn->statements.filter("tracklicens").isEmpty());
    CloseAll();

    // With a connection every column has its caption text, so none is dropped.
    for (const Expected& e : kWindows) {
        ListGridDlg* window = e.make(&m_Main, m_Conn);
        window->SetProfile(&m_Ini);
        window->GetGrid()->SetProfile(&m_Ini);
        m_Main.AddAndCreatThisDialog(window);
        EXPECT_EQ(window->GetGrid()->GetColumnRecordCount(), e.columns) << e.name.toStdString();
        EXPECT_EQ(window->GetGridCtrl()->GetColumnCount(), e.columns) << e.name.toStdString();
        QStringList keys;
        for (const ColumnRecord& c : window->GetGrid()->GetColumns())
            if (!keys.contains(c.name))
                keys << c.name;
        // The ten columns of the lap lists share two names between them, so they give two keys. In
        // the other windows every column has a name of its own.
        EXPECT_EQ(keys.size(), e.name.startsWith("LapList") ? 2 : e.columns) << "one profile key a column";
        window->OnCancel();
    }
    TestPrompter().Clear();
}

TEST_F(ListWindowsTest, NumberedWindowsTakeTheLowestFreeNameOfTheirOwnClass) {
    auto* a = OpenWindow<DiffTimeDlg>(nullptr);
    auto* b = OpenWindow<DiffTimeDlg>(nullptr);
    // Opened between two windows of the other class to show that each class counts for itself: the
    // next DiffTimeDlg still becomes number 3.
    auto* q = OpenWindow<QualifyDlg>(nullptr);
    auto* c = OpenWindow<DiffTimeDlg>(nullptr);
    EXPECT_EQ((QStringList{a->GetWindowName(), b->GetWindowName(), c->GetWindowName(), q->GetWindowName()}),
              (QStringList{"DiffTimeDlg", "DiffTimeDlg2", "DiffTimeDlg3", "QualifyDlg"}));
    EXPECT_EQ(InstanceCounter<DiffTimeDlg>::Count(), 3);
    EXPECT_EQ(InstanceCounter<QualifyDlg>::Count(), 1);
    b->OnCancel();
    // The closed window has to be really gone before the next one opens, as its number is free
    // only then. The open windows are then the first and the third, which makes 2 the lowest free
    // number.
    RunDeferredDeletes();
    EXPECT_EQ(OpenWindow<DiffTimeDlg>(nullptr)->GetWindowName(), "DiffTimeDlg2") << "never one in use";
    CloseAll();
    EXPECT_EQ(InstanceCounter<DiffTimeDlg>::Count(), 0);
    EXPECT_EQ(OpenWindow<DiffTimeDlg>(nullptr)->GetWindowName(), "DiffTimeDlg");
}

TEST_F(ListWindowsTest, LapStampRefillsGridWindowsOnceAndStartGridsOnlyOnTheirTypes) {
    CountFirstLapScope on(true);
    RaceBuilder race("NumberOfLaps", "Running", 100);
    race.Laps(race.Driver(1), {0, 30000});
    Select(race);
    // The selected heat and the coming heat are both number 100, so one race feeds all five
    // windows.
    m_Main.nextRunningId = 100;
    auto* result = OpenCounted<RaceResultDlg>();
    auto* laps = OpenCounted<LapListDlg>();
    auto* qualify = OpenCounted<QualifyDlg>();
    auto* start = OpenCounted<StartGridDlg>();
    auto* coming = OpenCounted<NextRunStartGridDlg>();
    // The order of this list is also the order of counts() and of the numbers in each Case below.
    const std::initializer_list<GridDlg*> all = {result, laps, qualify, start, coming};
    Tick(all); // first questions
    Tick(all);
    const auto counts = [&] {
        return std::vector<int>{result->full, laps->full, qualify->full, start->full, coming->full};
    };
    // Taken after two rounds of ticks, so the fills that belong to opening are not counted as an
    // answer to the stamp.
    std::vector<int> before = counts();
    const int trackReads = TrackReads();
    Stamp("LAP");
    // Two rounds after one stamp: the first may refill, the second must find nothing new. A window
    // that forgot it had seen the stamp would end at two more instead of one.
    Tick(all);
    Tick(all);
    EXPECT_EQ(counts(),
              (std::vector<int>{before[0] + 1, before[1] + 1, before[2] + 1, before[3], before[4]}));
    // Three windows refilled, the result, the laps and the qualifying, with one track read each.
    // The two start grids add none.
    EXPECT_EQ(TrackReads(), trackReads + 3) << "the track once per fill";

    struct Case {
        QString type;
        // How many more refreshes each window must make, in the order of counts(). For
        // I_D_ACTIVITY that is 0, 0, 0, 0, 1: only the coming-heat grid reacts.
        std::vector<int> more;
    };
    for (const Case& c : std::vector<Case>{{"U_ACTIVITY", {1, 1, 1, 1, 1}},
                                           {"U_PARTICIPANT", {1, 1, 1, 1, 1}},
                                           {"I_D_ACTIVITY", {0, 0, 0, 0, 1}}}) {
        // Read again for each type, because the counters keep what the earlier types added.
        before = counts();
        Stamp(c.type);
        Tick(all);
        Tick(all);
        const std::vector<int> now = counts();
        for (size_t i = 0; i < now.size(); ++i)
            EXPECT_EQ(now[i] - before[i], c.more[i]) << c.type.toStdString() << " window " << i;
    }

    before = counts();
    m_Main.ForceRefreshAllDialogs();
    EXPECT_EQ(counts(),
              (std::vector<int>{before[0] + 1, before[1] + 1, before[2] + 1, before[3] + 1, before[4]}))
        << "the forced refresh leaves the coming-heat grid to its timer";

    // Closing forgets what the coming-heat grid saw of the activities.
    coming->OnCancel();
    RunDeferredDeletes();
    auto* again = OpenCounted<NextRunStartGridDlg>();
    const int opened = again->full;
    // No stamp was made since the old grid closed, yet the new one refills on its first tick. Had
    // it taken over what the old one saw, the count would stay at its opening value.
    Tick({again});
    EXPECT_EQ(again->full, opened + 1);
}

TEST_F(ListWindowsTest, CaptionsNameTheHeatAfterAForcedRefresh) {
    RaceBuilder race("BestLap", "Running", 100);
    race.activity().name = "Heat 7";
    race.activity().SetCompany("Kart club");
    race.Driver(1);
    Select(race);
    // The heat's number, name and company, each after a space, as they follow the window's own
    // title.
    const QString heat = " 100 Heat 7 Kart club";
    std::vector<std::pair<ListGridDlg*, QString>> windows = {
        {OpenWindow<QualifyDlg>(), T(199) + heat},
        {OpenWindow<RaceResultDlg>(), T(198) + heat},
        {OpenWindow<LapListDlgResultSetting>(), T(155) + heat}};
    for (auto& [window, caption] : windows) {
        window->ForceRefresh();
        EXPECT_EQ(window->windowTitle(), caption);
    }
}

TEST_F(ListWindowsTest, DatabaseErrorDuringAFillIsShownOnceAndTicksMeanwhileStartNoFill) {
    RaceBuilder race("NumberOfLaps", "Running", 100);
    race.Driver(1);
    Select(race);
    auto* window = OpenCounted<RaceResultDlg>();
    // Makes the next fill fail at its read of the track, which is what raises the message.
    m_Db.Exec("REVOKE SELECT ON tracklicens FROM \"NORMALUSER\"");
    // While the message is open the step tries three ways to disturb the window: a timer tick, a
    // forced refresh and the Esc key.
    auto prompter = std::make_shared<StepPrompter>([&] {
        ++m_Now;
        window->OnTimer(GridDlg::kRefreshTimerId);
        window->ForceRefresh();
        QTest::keyClick(window, Qt::Key_Escape);
    });
    InstallPrompter(prompter);
    const int full = window->full;
    const int reads = TrackReads();
    window->ForceRefresh();
    // Puts the shared test prompter back, with a deleter that does nothing because this pointer
    // does not own it. The step refers to locals of this test and must not stay installed after
    // it.
    InstallPrompter(std::shared_ptr<Prompter>(&TestPrompter(), [](Prompter*) {}));
    EXPECT_EQ(prompter->texts.size(), 1);
    EXPECT_EQ(TrackReads(), reads + 1) << "the nested refreshes started no fill";
    // One count is the outer ForceRefresh and one the nested call. The timer tick adds none, or
    // the sum would be three.
    EXPECT_EQ(window->full, full + 2) << "the nested ForceRefresh returned at once";
    EXPECT_TRUE(window->isVisible()) << "it cannot close while its message is open";
    EXPECT_TRUE(m_Main.doneWindows.empty());
}

TEST_F(ListWindowsTest, DroppedModelLeavesEveryViewEmptyAndWithoutItsHeat) {
    CountFirstLapScope on(true);
    RaceBuilder race("NumberOfLaps", "Running", 100);
    race.Laps(race.Driver(1), {0, 30000});
    Select(race);
    m_Main.nextRunningId = 100;
    std::vector<GridDlg*> windows = {OpenWindow<RaceResultDlg>(), OpenWindow<LapListDlg>(),
                                     OpenWindow<QualifyDlg>(),    OpenWindow<DiffTimeDlg>(),
                                     OpenWindow<SecretaryDlg>(),  OpenWindow<StartGridDlg>()};
    m_Main.DropModel();
    m_Main.selectedId = 0;
    // The stamps give the timer a reason to refill, so the ticks below really meet a main window
    // without a model.
    Stamp("LAP");
    Stamp("U_ACTIVITY");
    for (GridDlg* w : windows) {
        // Checked before any refresh as well: dropping the model must clear the heat at once, not
        // at the next tick.
        EXPECT_EQ(w->GetGrid()->GetCurrentActivityId(), 0) << w->GetWindowName().toStdString();
        w->OnTimer(GridDlg::kRefreshTimerId);
        w->ForceRefresh();
        EXPECT_EQ(w->GetGrid()->GetCurrentActivityId(), 0);
        // Only the fixed heading rows may be left.
        EXPECT_EQ(Rows(w), w->GetGridCtrl()->GetFixedRowCount()) << w->GetWindowName().toStdString();
    }
    EXPECT_TRUE(TestPrompter().Texts().isEmpty());
}

TEST_F(ListWindowsTest, WindowClosesWithEscAndKeepsItsColumns) {
    auto* window = OpenWindow<QualifyDlg>();
    window->OnCommand(WindowCommand::GridFirstColumn + 12); // show the second-best lap
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(m_Main.doneWindows.size(), 1u);
    // The key is the name of text 226 with _Show added, in a section named after the window.
    EXPECT_EQ(Key("QualifyDlg", CMiString::GetTranslated(226).name + "_Show"), "1");
    // The width key is spelled WIDHT in the profile, so a lookup needs that spelling.
    EXPECT_FALSE(Key("QualifyDlg", "WIDHT").isEmpty());
}
} // namespace
