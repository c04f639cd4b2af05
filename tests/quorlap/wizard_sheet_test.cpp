/*
 * These tests drive the new race wizards through real key events and compare the race each one
 * builds with one built from a hand-filled description. A sheet edits the fixture's shared race
 * data, which BuiltRows then passes to the runner under a fixed seed, reading the rows back and
 * clearing them for the second build. The remaining tests check buttons, focus, repeated keys,
 * page layout and the command that opens a wizard. Focus carries the keyboard tests: Open waits
 * for an active window, TabTo moves to a control, and the typing helpers act on whatever has the
 * focus.
 */
#include "keldra/util/languagefile.h"
#include "quorlap/main/newracecommand.h"
#include "quorlap/wizard/carspage.h"
#include "quorlap/wizard/newracedata.h"
#include "quorlap/wizard/pagewidget.h"
#include "quorlap/wizard/participantspage.h"
#include "quorlap/wizard/stagepages.h"
#include "quorlap/wizard/wizardsheet.h"
#include "tests/quorlap/keystrokes.h"
#include "tests/quorlap/wizard_harness.h"
#include "tests/support/patience.h"

#include <QApplication>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <map>
#include <optional>
#include <set>

namespace {
// A main window on its own connection whose tree has an activity selected.
class CommandWindow : public CGeneralKalveroDialog {
public:
    explicit CommandWindow(std::unique_ptr<CKalveroDB> db) : CGeneralKalveroDialog(nullptr, std::move(db)) {}
    // Returns whatever the test put in the selected field, with no ownership; the activity must
    // outlive its use by the window.
    Activity* pGetSelectedActivity(int) override { return selected; }
    QString BuildActivityRefreshCondition(int, std::vector<Activity*>*) override { return {}; }
    Activity* GetSchemaActivity() override { return nullptr; }
    Activity* pFindActivity(int, bool) override { return nullptr; }
    void GetAllActivity(int, std::vector<Activity*>*) override {}
    void RefreshActivities(TableItem*, bool) override {}
    void ForceRefreshAllDialogs() override {}
    bool KeyDown(int) override { return false; }
    Activity* selected = nullptr;
};

// The sheets as a user sees them: with the texts of the language file.
class SheetTest : public WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        ASSERT_TRUE(CMiString::LoadFromFile(LanguageFilePath("en")));
    }
    // The chooser and the runner are installed outside the fixture and hold lambdas that capture a
    // test's locals by reference. Removing them here keeps a later test from calling into a stack
    // frame that is gone.
    void TearDown() override {
        InstallWizardChooser(nullptr);
        InstallWizardSheetRunner(nullptr);
        CMiString::LoadFromFile(QString()); // back to no texts
        WizardTest::TearDown();
    }
    // The controls carry their numeric id as object name, so the result compares directly with an
    // id turned into text. It is empty when no widget has the focus.
    static QString Focused() {
        QWidget* w = QApplication::focusWidget();
        return w ? w->objectName() : QString();
    }
    // Tabs until the control of id has the focus.
    static void TabTo(WizardSheet& sheet, int id) {
        // The limit of 200 turns an unreachable control into a failed assertion below; without it
        // the loop would tab round the sheet forever.
        for (int i = 0; i < 200 && Focused() != QString::number(id); ++i)
            QTest::keyClick(&sheet, Qt::Key_Tab);
        // A fatal assertion in a helper leaves only the helper. The calling test goes on, so one
        // missed focus can bring further failures after it.
        ASSERT_EQ(Focused(), QString::number(id));
    }
    static void Key(WizardSheet& sheet, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // Keys go to the focused control, as they would from a real keyboard. The sheet itself is
        // the target only while nothing has the focus.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &sheet;
        QTest::keyClick(target, key, mods);
    }
    // Needs a focused widget, since there is no fallback to the sheet as in Key.
    static void TypeText(const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); }
    // Types each driver's name into the focused name field, each ended by Return.
    static void TypeDrivers(WizardSheet& sheet, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            TypeText(QString::fromLatin1(name));
            Key(sheet, Qt::Key_Return);
        }
    }
    // Arrows the focused combo box to the entry of text.
    static void ArrowTo(const QString& text) {
        auto* box = qobject_cast<QComboBox*>(QApplication::focusWidget());
        ASSERT_NE(box, nullptr);
        const int target = box->findText(text);
        // findText gives -1 for an unknown text. No arrow key can reach that index, so the loop
        // below would never end without this stop.
        ASSERT_GE(target, 0) << text.toStdString();
        // The direction is chosen from the current index at each step, so the box is moved by its
        // own key handling and its change signals fire as for a user.
        while (box->currentIndex() != target)
            QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    }
    // The sheet works on the fixture's data, not on a private description, so a test can read or
    // change that data while the sheet is open. Focus is set only once the window is active,
    // because an inactive window gives the application no focus widget to send keys to.
    std::unique_ptr<WizardSheet> Open(bool racing) {
        auto sheet = racing ? std::unique_ptr<WizardSheet>(new RacingWizard(*data, "Hello"))
                            : std::unique_ptr<WizardSheet>(new RentalWizard(*data, "Hello"));
        sheet->show();
        sheet->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(sheet.get(), kPatienceMs));
        sheet->CurrentWidget().Focus();
        return sheet;
    }
    // The rows of the race built from a description: activities and the seats of each.
    QStringList BuiltRows(NewRaceData& d, NewRaceWizard wizard = NewRaceWizard::Rental) {
        // The fixed seed makes random draws repeat. Without it, two equal descriptions could seat
        // their drivers differently and the comparisons would fail by chance.
        d.Seed(7);
        const int id = RunNewRace(&conn, d, wizard, TestPrompter(), nullptr);
        EXPECT_GT(id, 0) << TestPrompter().Texts().join("|").toStdString();
        // The result holds the activity rows first, then one line of seats for each activity in
        // creation order, so both the structure and the seating take part in a comparison.
        QStringList rowsOut = Activities();
        for (const QString& name : m_Db.Column("SELECT name FROM activity ORDER BY autoid"))
            rowsOut << name + ": " + Seats(name);
        // Clears the built race so that the second build of a comparison starts from the same
        // state and its rows cannot mix with the first one's. The rows must therefore be collected
        // before this call.
        Clear();
        return rowsOut;
    }
};
} // namespace

// Measures where a single press leads on one sheet, then holds the key on a fresh sheet and
// expects the same page. A repeat taken for a new press would go one page too far or finish the
// sheet.
TEST_F(SheetTest, AHeldKeyMovesThroughTheSheetOnce) {
    struct Case {
        const char* what;
        bool racing;
        Qt::Key key;
        Qt::KeyboardModifiers held;
        Repeats how;
    };
    const Case cases[] = {
        {"Return, X11", false, Qt::Key_Return, Qt::NoModifier, Repeats::AfterRelease},
        {"Return, X11 busy", false, Qt::Key_Return, Qt::NoModifier, Repeats::Unflagged},
        {"Return, repeated presses alone", false, Qt::Key_Return, Qt::NoModifier, Repeats::Alone},
        {"Alt+N", true, Qt::Key_N, Qt::AltModifier, Repeats::AfterRelease},
        {"Alt+N, X11 busy", true, Qt::Key_N, Qt::AltModifier, Repeats::Unflagged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Where one press goes.
        auto once = Open(c.racing);
        Key(*once, c.key, c.held);
        std::optional<WizPage> next;
        // Pages are matched by object address, as the sheet tells its current page only as an
        // object. The optional stays empty if no listed page is the current one, and the assertion
        // then stops the test.
        for (const WizPage page : once->PageList())
            if (once->Page(page) == &once->CurrentPage())
                next = page;
        ASSERT_TRUE(next);
        once->reject();
        auto sheet = Open(c.racing);
        HoldKey(sheet->windowHandle(), c.key, c.held, 4, c.how);
        // A dialog's result is also Rejected before it has ended, so this line rules out only a
        // finish. The visibility check after it rules out a cancel.
        EXPECT_EQ(sheet->result(), QDialog::Rejected) << "not finished";
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(&sheet->CurrentPage(), sheet->Page(*next));
        sheet->reject();
    }
}

TEST_F(SheetTest, ButtonsFollowTheFlagsAndCarryMnemonics) {
    auto sheet = Open(false);
    // Runs through all combinations of the three flag bits. With flags 5, for example, buttons 1
    // and 4 must be enabled and button 2 disabled.
    for (int flags = 0; flags < 8; ++flags) {
        sheet->SetWizButtons(flags);
        for (int flag : {1, 2, 4})
            EXPECT_EQ(sheet->Button(flag)->isEnabled(), (flags & flag) != 0) << flags << " " << flag;
    }
    // Button 0 has no flag bit and is left out of the loop above, but it needs a mnemonic like the
    // others.
    for (int flag : {0, 1, 2, 4})
        EXPECT_TRUE(sheet->Button(flag)->text().contains('&')) << flag;
    // The title given at construction is kept apart from the window title, which shows the text of
    // the current page.
    EXPECT_EQ(sheet->InitialTitle(), "Hello");
    EXPECT_EQ(sheet->windowTitle(), T(115));
}

TEST_F(SheetTest, EnterFinishesOrGoesOnAndEscapeCancels) {
    auto sheet = Open(false);
    EXPECT_EQ(sheet->WizButtons(), WizButton::Next);
    // Without a choice on the start page the list has two pages, so the second Return below is
    // already on the last page and finishes the sheet.
    EXPECT_EQ(sheet->PageList(), (std::vector<WizPage>{WizPage::Start, WizPage::Name}));
    Key(*sheet, Qt::Key_Return);
    EXPECT_EQ(&sheet->CurrentPage(), sheet->Page(WizPage::Name));
    EXPECT_EQ(sheet->windowTitle(), T(110));
    EXPECT_EQ(Focused(), "1046");
    Key(*sheet, Qt::Key_Return);
    EXPECT_EQ(sheet->result(), QDialog::Accepted);

    auto second = Open(false);
    // Back is disabled on the first page, so Alt+B must do nothing. If it had any effect on the
    // page, the Alt+N after it would not end on the name page.
    Key(*second, Qt::Key_B, Qt::AltModifier);
    Key(*second, Qt::Key_N, Qt::AltModifier);
    EXPECT_EQ(&second->CurrentPage(), second->Page(WizPage::Name));
    Key(*second, Qt::Key_Escape);
    EXPECT_EQ(second->result(), QDialog::Rejected);
    EXPECT_FALSE(second->isVisible());
}

// Going back and choosing another kind of race must set up the later pages afresh, while merely
// leaving a page and returning must keep its values. The training length shows the difference: 17
// survives Back and Next, but becomes 3 after the new choice.
TEST_F(SheetTest, AChoiceInitialisesItsPagesAgainAtTheirNextShow) {
    AddCars(2);
    NewData();
    auto sheet = Open(false);
    TabTo(*sheet, StartPage::Named1);
    Key(*sheet, Qt::Key_Space);
    EXPECT_EQ(data->raceType, 8);
    AddDrivers(2);
    // Three steps lead from the start page over name and participants to the cars page.
    for (int i = 0; i < 3; ++i)
        sheet->Next();
    ASSERT_EQ(&sheet->CurrentPage(), sheet->Page(WizPage::Cars));
    sheet->CurrentWidget().Run([&] { sheet->CurrentPage().Changed(1194); });
    sheet->Next();
    ASSERT_EQ(&sheet->CurrentPage(), sheet->Page(WizPage::Training));
    EXPECT_EQ(sheet->WizButtons(), WizButton::Back | WizButton::Finish);
    // The first entry of the rounds box depends on the race type: this choice demands at least one
    // training round, whereas type 6 further down also offers 0.
    EXPECT_EQ(sheet->Page(WizPage::Training)->C(TrainingPage::Rounds).entries.first(), "1");
    // A later show runs no initialisation: a length set meanwhile stays.
    data->trainingLength = 17;
    sheet->Back();
    sheet->Next();
    EXPECT_EQ(data->trainingLength, 17);
    // Four steps back undo the three to the cars page and the one to training, which brings the
    // sheet to the start page again.
    for (int i = 0; i < 4; ++i)
        sheet->Back();
    TabTo(*sheet, StartPage::FirstKind6);
    Key(*sheet, Qt::Key_Space);
    EXPECT_EQ(data->raceType, 6);
    // The drivers entered under the first choice outlive the change of race type; only the page
    // settings are reset.
    EXPECT_EQ(data->RentalCount(), 2);
    for (int i = 0; i < 4; ++i)
        sheet->Next();
    ASSERT_EQ(&sheet->CurrentPage(), sheet->Page(WizPage::Training));
    EXPECT_EQ(sheet->Page(WizPage::Training)->C(TrainingPage::Rounds).entries.first(), "0");
    EXPECT_EQ(data->trainingLength, 3);
}

TEST_F(SheetTest, ANamedDropInTypedByKeyboardBuildsWhatTheRunnerBuilds) {
    AddCars(3);
    NewData();
    auto sheet = Open(false);
    TabTo(*sheet, StartPage::Named1);
    Key(*sheet, Qt::Key_Space);
    Key(*sheet, Qt::Key_N, Qt::AltModifier);
    Key(*sheet, Qt::Key_N, Qt::AltModifier);
    ASSERT_EQ(Focused(), "1063");
    // Escape inside the drivers page does nothing; Enter there adds the typed driver.
    Key(*sheet, Qt::Key_Escape);
    ASSERT_TRUE(sheet->isVisible());
    // The names are typed in lower case, while the expected description below has them
    // capitalised, so the comparison also covers the page's change of case.
    TypeDrivers(*sheet, {"anna", "bo"});
    TabTo(*sheet, 1062);
    // The car is picked before the name is typed, because Enter in the name field adds the driver
    // with the car selected at that moment.
    ArrowTo(T(304) + " 2 " + T(205) + " Car 2");
    TabTo(*sheet, 1063);
    TypeText("cy");
    Key(*sheet, Qt::Key_Enter);
    ASSERT_EQ(data->RentalCount(), 3);
    Key(*sheet, Qt::Key_N, Qt::AltModifier);
    TabTo(*sheet, 1194);
    Key(*sheet, Qt::Key_Space);
    Key(*sheet, Qt::Key_N, Qt::AltModifier);
    ASSERT_EQ(&sheet->CurrentPage(), sheet->Page(WizPage::Training));
    Key(*sheet, Qt::Key_Return);
    ASSERT_EQ(sheet->result(), QDialog::Accepted);
    const QStringList typed = BuiltRows(*data);

    // The expected description is filled without a sheet. Fields not set here keep their defaults,
    // so a value that a page changes and that affects the built rows must be listed, or the
    // comparison fails.
    NewRaceData expected(&conn, Day());
    expected.raceType = 8;
    expected.raceName = T(299) + " 1";
    expected.templateName = "__Dropin1__";
    expected.dropInLength = expected.trainingLength = 5;
    expected.trainingUnit = "Time";
    expected.trainingRounds = 1;
    // Cy was typed last but stands first here, with the car picked in the box; the list counts
    // from 0, so index 1 is the second car. Anna and Bo have an empty car because none was picked
    // for them.
    expected.Rental().emplace_back(nullptr, "Cy", expected.availableCars[1], 0);
    expected.Rental().emplace_back(nullptr, "Anna", Car(), 0);
    expected.Rental().emplace_back(nullptr, "Bo", Car(), 0);
    expected.selectedCars = expected.availableCars;
    expected.participantsPerHeat = 3;
    EXPECT_EQ(typed, BuiltRows(expected));
}

TEST_F(SheetTest, ATimedRaceTypedByKeyboardBuildsWhatTheRunnerBuilds) {
    AddCars(4);
    NewData();
    auto sheet = Open(false);
    TabTo(*sheet, StartPage::Timed);
    Key(*sheet, Qt::Key_Space);
    Key(*sheet, Qt::Key_N, Qt::AltModifier);
    ASSERT_EQ(Focused(), "1046");
    TypeText("Firm");
    Key(*sheet, Qt::Key_N, Qt::AltModifier);
    TypeDrivers(*sheet, {"anna", "bo", "cy"});
    Key(*sheet, Qt::Key_N, Qt::AltModifier);
    TabTo(*sheet, 1194);
    Key(*sheet, Qt::Key_Space);
    Key(*sheet, Qt::Key_N, Qt::AltModifier);
    TabTo(*sheet, TrainingPage::Rounds);
    // Training is switched off, so the next page must be the race length.
    ArrowTo("0");
    Key(*sheet, Qt::Key_N, Qt::AltModifier);
    ASSERT_EQ(&sheet->CurrentPage(), sheet->Page(WizPage::Length));
    TabTo(*sheet, LengthPage::Length);
    ArrowTo("65");
    Key(*sheet, Qt::Key_Return);
    ASSERT_EQ(sheet->result(), QDialog::Accepted);
    const QStringList typed = BuiltRows(*data);

    NewRaceData expected(&conn, Day());
    expected.raceType = 3;
    expected.raceName = T(108) + " 1";
    expected.secondText = "Firm";
    for (const char* name : {"Anna", "Bo", "Cy"})
        expected.Rental().emplace_back(nullptr, name, Car(), 0);
    expected.selectedCars = expected.availableCars;
    expected.participantsPerHeat = 3;
    expected.trainingRounds = 0;
    expected.timedRaceLength = 65;
    EXPECT_EQ(typed, BuiltRows(expected));
    // Equal row lists alone would also pass if both builds dropped the length. This check shows
    // that the 65 really reached the stored rows.
    EXPECT_TRUE(typed.join("\n").contains("|65|")) << typed.join("\n").toStdString();
}

// Walks the longest path of the keyboard tests. Each page assertion between the steps matters,
// since a control looked for on the wrong page would only show up as a missed focus.
TEST_F(SheetTest, QualifyingHeatsAndFinalsTypedByKeyboardBuildWhatTheRunnerBuilds) {
    AddCars(6);
    NewData();
    auto sheet = Open(false);
    TabTo(*sheet, StartPage::FirstKind7);
    Key(*sheet, Qt::Key_Space);
    Key(*sheet, Qt::Key_N, Qt::AltModifier);
    Key(*sheet, Qt::Key_N, Qt::AltModifier);
    TypeDrivers(*sheet, {"al", "bo", "cy", "di", "ed", "fi"});
    Key(*sheet, Qt::Key_N, Qt::AltModifier);
    TabTo(*sheet, 1058);
    ArrowTo("3");
    TabTo(*sheet, 1194);
    Key(*sheet, Qt::Key_Space);
    Key(*sheet, Qt::Key_N, Qt::AltModifier);
    TabTo(*sheet, TrainingPage::Rounds);
    ArrowTo("0");
    Key(*sheet, Qt::Key_N, Qt::AltModifier);
    ASSERT_EQ(&sheet->CurrentPage(), sheet->Page(WizPage::Qualifying));
    TabTo(*sheet, QualifyPage::Rounds);
    ArrowTo("2");
    Key(*sheet, Qt::Key_N, Qt::AltModifier);
    ASSERT_EQ(&sheet->CurrentPage(), sheet->Page(WizPage::Heats));
    TabTo(*sheet, HeatPage::Rounds);
    ArrowTo("2");
    Key(*sheet, Qt::Key_N, Qt::AltModifier);
    ASSERT_EQ(&sheet->CurrentPage(), sheet->Page(WizPage::Finals));
    TabTo(*sheet, FinalsPage::PerFinal);
    ArrowTo("4");
    Key(*sheet, Qt::Key_Return);
    ASSERT_EQ(sheet->result(), QDialog::Accepted);
    const QStringList typed = BuiltRows(*data);

    NewRaceData expected(&conn, Day());
    expected.raceType = 7;
    expected.raceName = "Tid+Heat+Final 1";
    expected.templateName = "Tid+Heat+Final";
    for (const char* name : {"Al", "Bo", "Cy", "Di", "Ed", "Fi"})
        expected.Rental().emplace_back(nullptr, name, Car(), 0);
    expected.selectedCars = expected.availableCars;
    expected.participantsPerHeat = 3;
    expected.trainingRounds = 0;
    expected.qualifyingRounds = 2;
    expected.heatRounds = 2;
    expected.participantsPerFinal = 4;
    EXPECT_EQ(typed, BuiltRows(expected));
    // Guards the comparison above, which would also hold for two builds that both wrote next to
    // nothing.
    EXPECT_GT(typed.size(), 10);
}

TEST_F(SheetTest, AnEmptyClubRaceTypedByKeyboardBuildsWhatTheRunnerBuilds) {
    auto sheet = Open(true);
    // This wizard opens with every flagged button disabled. Next becomes usable only through the
    // choice made below, as the Alt+N after it shows.
    EXPECT_EQ(sheet->WizButtons(), WizButton::None);
    TabTo(*sheet, StartPage::Empty);
    Key(*sheet, Qt::Key_Space);
    Key(*sheet, Qt::Key_N, Qt::AltModifier);
    ASSERT_EQ(Focused(), "1045");
    TypeText("Club day");
    Key(*sheet, Qt::Key_Return);
    ASSERT_EQ(sheet->result(), QDialog::Accepted);
    const QStringList typed = BuiltRows(*data, NewRaceWizard::Racing);
    NewRaceData expected(&conn, Day());
    expected.raceType = 10;
    expected.raceName = "Club day";
    EXPECT_EQ(typed, BuiltRows(expected, NewRaceWizard::Racing));
    // One activity row and its line of seats: the race itself exists and has nothing under it.
    EXPECT_EQ(typed.size(), 2);
}

// Replaces the chooser and the sheet's run with lambdas so the command runs without waiting for a
// user. It is called three times: with no wizard chosen, with a cancelled sheet and with a
// finished one. The hooks note their calls in a list, so their order can be checked.
TEST_F(SheetTest, TheCommandRunsTheChosenWizardAndCancelWritesNothing) {
    auto db = std::make_unique<CKalveroDB>();
    // The window gets a connection of its own, while the checks read through the fixture's, so a
    // race is seen only if the command really stored it.
    ASSERT_TRUE(db->Open(m_Db.CreateUser("WIZARD", "pw", true), "pw"));
    CommandWindow window(std::move(db));
    Activity cup(rows.Activity("Cup"), "Cup");
    window.selected = &cup;
    QStringList calls;
    NewRaceCommandHooks hooks;
    hooks.resetIdle = [&] { calls << "idle"; };
    hooks.printDueStartLists = [&] { calls << "print"; };
    hooks.closeAllDialogs = [&](bool all) { calls << QString("close %1").arg(all); };
    hooks.selectAfterReload = [&] { calls << "select flag"; };
    hooks.selectQueued = [&] { calls << "selected"; };
    hooks.services.refreshPoll = [&] { calls << "poll"; };
    std::optional<NewRaceWizard> answer;
    InstallWizardChooser([&](QWidget*) { return answer; });
    int sheets = 0;
    bool accept = false;
    // The returned value stands for the end of the sheet: true for finished, false for cancelled.
    InstallWizardSheetRunner([&](WizardSheet& sheet) {
        ++sheets;
        EXPECT_EQ(sheet.InitialTitle(), "Hello");
        EXPECT_TRUE(sheet.Page(WizPage::Start)->C(StartPage::HeatUnder).visible);
        EXPECT_TRUE(NewRaceWizardRunning());
        // Calls the command again while its wizard is open. The inner call must return 0 at once,
        // without another sheet and without any hook, as the count of sheets and the list of calls
        // show later.
        EXPECT_EQ(OnNewRace(&window, Day(), TestPrompter(), hooks), 0);
        return accept;
    });
    const int activities = Count("activity");

    // No wizard chosen, then a cancelled wizard: nothing written, no template values.
    EXPECT_EQ(OnNewRace(&window, Day(), TestPrompter(), hooks), 0);
    EXPECT_EQ(sheets, 0);
    answer = NewRaceWizard::Racing;
    EXPECT_EQ(OnNewRace(&window, Day(), TestPrompter(), hooks), 0);
    EXPECT_EQ(sheets, 1);
    EXPECT_EQ(Count("activity"), activities);
    EXPECT_EQ(Count("racetemplatevalue"), 0);
    // One idle reset for each of the two outer calls. The nested call added none, and neither
    // ending without a race touched the views.
    EXPECT_EQ(calls, (QStringList{"idle", "idle"}));

    // Finish: the race is built, then the views catch up and the tree selects it.
    calls.clear();
    answer = NewRaceWizard::Rental;
    accept = true;
    const int id = OnNewRace(&window, Day(), TestPrompter(), hooks);
    ASSERT_GT(id, 0) << TestPrompter().Texts().join("|").toStdString();
    EXPECT_FALSE(NewRaceWizardRunning());
    EXPECT_EQ(m_Db.Value(QString("SELECT name FROM activity WHERE autoid=%1").arg(id)), T(299) + " 1");
    EXPECT_GT(Count("racetemplatevalue"), 0);
    // The order is part of the contract: poll, print, close the dialogs, poll again, then set the
    // selection flag. "close 0" means the hook was given false.
    EXPECT_EQ(calls, (QStringList{"idle", "poll", "print", "close 0", "poll", "select flag"}));
    // The final selection is queued and runs only from the event loop, which is why it is missing
    // from the list checked before this line.
    QApplication::processEvents();
    EXPECT_EQ(calls.last(), "selected");
}

namespace {
// A screen of 1366 by 768 less a title bar and border.
constexpr int kScreenWidth = 1366;
constexpr int kScreenHeight = 768 - 40;

// Collects the ids in the page's own order. The cast gives null for controls that are no radio
// buttons, so they are passed over.
QStringList CheckedRadios(WizardSheet& sheet, WizPage page) {
    QStringList checked;
    for (int id : sheet.Page(page)->Order())
        if (auto* r = qobject_cast<QRadioButton*>(sheet.Widget(page)->Control(id)); r && r->isChecked())
            checked << QString::number(id);
    return checked;
}

// The sheet as laid out now: the page shows whole on the screen, every button on the sheet.
void ExpectFits(WizardSheet& sheet, const std::string& where) {
    // Layout changes are normally applied later from the event loop. Activating the layout first
    // makes the sizes and positions read below current.
    sheet.layout()->activate();
    // Both the wanted and the actual size are checked: a sheet could be small now and still ask
    // for more than the screen has.
    const QSize hint = sheet.sizeHint();
    EXPECT_LE(hint.width(), kScreenWidth) << where;
    EXPECT_LE(hint.height(), kScreenHeight) << where;
    EXPECT_LE(sheet.width(), kScreenWidth) << where;
    EXPECT_LE(sheet.height(), kScreenHeight) << where;
    for (int flag : {0, 1, 2, 4}) {
        QPushButton* b = sheet.Button(flag);
        EXPECT_TRUE(b->isVisible()) << where << " " << flag;
        // A button's position is relative to its parent, so it is mapped into the sheet first. The
        // whole rectangle must lie inside, which also catches a button that is partly cut off.
        const QRect at(b->mapTo(&sheet, QPoint(0, 0)), b->size());
        EXPECT_TRUE(sheet.rect().contains(at)) << where << " " << flag;
    }
}
} // namespace

TEST_F(SheetTest, EveryPageOfBothWizardsFitsTheScreenWithItsButtons) {
    AddCars(8);
    NewData();
    struct Case {
        bool racing;
        int choice;
    };
    // Between them the choices lead to every page of both sheets.
    const Case cases[] = {{false, StartPage::FirstKind7}, {false, StartPage::FirstKind1},
                          {false, StartPage::FirstKind6}, {false, StartPage::Timed},
                          {true, StartPage::FirstKind7},  {true, StartPage::DropIn2},
                          {true, StartPage::DropIn3}};
    // The wizard is part of the key, so a page shared by both wizards counts once for each,
    // however many choices lead to it.
    std::set<std::pair<bool, WizPage>> seen;
    for (const Case& c : cases) {
        // Each pass needs its own drivers, because the end of the loop replaces the race data.
        AddDrivers(6);
        auto sheet = Open(c.racing);
        ExpectFits(*sheet, "start");
        sheet->CurrentWidget().Run([&] { sheet->CurrentPage().Changed(c.choice); });
        // Starts at 1, as the start page was checked before the choice. The size is read again on
        // each turn because the page list follows the choices made so far.
        for (size_t i = 1; i < sheet->PageList().size(); ++i) {
            // Enables Next by hand, so the walk does not depend on each page having been filled
            // in.
            sheet->SetWizButtons(WizButton::Next);
            sheet->Next();
            const WizPage page = sheet->PageList()[i];
            ASSERT_EQ(&sheet->CurrentPage(), sheet->Page(page));
            seen.insert({c.racing, page});
            ExpectFits(*sheet, (c.racing ? "racing " : "rental ") + std::to_string(static_cast<int>(page)));
        }
        NewData();
    }
    EXPECT_EQ(seen.size(), 15u) << "8 pages after the rental start page, 7 after the racing one";
}

TEST_F(SheetTest, ASmallSheetScrollsItsPageAndKeepsItsButtons) {
    // Adds 36 templates, twelve of each of three kinds, so that the start page outgrows the small
    // sheet. The number is padded to two digits, from "Cup 00" to "Cup 11".
    for (int i = 0; i < 12; ++i)
        m_Db.Exec(QStringLiteral("INSERT INTO racetemplate (name,typeof_template) VALUES ('Cup %1',7),"
                                 "('Sprint %1',6),('Series %1',1)")
                      .arg(i, 2, 10, QLatin1Char('0')));
    auto sheet = Open(false);
    sheet->resize(420, 300);
    sheet->layout()->activate();
    // A layout with a larger minimum would have pushed the sheet back up, so the size must still
    // be the one asked for.
    EXPECT_EQ(sheet->size(), QSize(420, 300));
    ExpectFits(*sheet, "small");
    // A scroll area places its widget inside a viewport, so the area itself is two parents up.
    auto* scroll = qobject_cast<QScrollArea*>(sheet->CurrentWidget().parentWidget()->parentWidget());
    ASSERT_NE(scroll, nullptr);
    // A maximum above 0 means the page is larger than the visible part in that direction.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_GT(scroll->horizontalScrollBar()->maximum(), 0);
}

TEST_F(SheetTest, TheStartPageChecksTheLastChoiceAlone) {
    auto sheet = Open(false);
    // Clicks three choices in turn. The last must clear the earlier ones, also after the page has
    // been left and shown again.
    for (int id : {StartPage::FirstKind1, StartPage::Timed, StartPage::Empty})
        static_cast<QAbstractButton*>(sheet->Widget(WizPage::Start)->Control(id))->click();
    sheet->Next();
    sheet->Back();
    EXPECT_EQ(CheckedRadios(*sheet, WizPage::Start), QStringList{QString::number(StartPage::Empty)});
    Key(*sheet, Qt::Key_N, Qt::AltModifier);
    Key(*sheet, Qt::Key_Return);
    ASSERT_EQ(sheet->result(), QDialog::Accepted);
    const QStringList built = BuiltRows(*data);
    NewRaceData expected(&conn, Day());
    expected.raceType = 10;
    EXPECT_EQ(built, BuiltRows(expected));
    EXPECT_EQ(built.size(), 2);
}

// A mnemonic of a disabled button must not fall through to the focused field as a typed letter.
// Next is disabled here because the race has no driver yet, so after "Al" the field would
// otherwise become "Aln".
TEST_F(SheetTest, AltNWithNextDisabledTypesNothing) {
    auto sheet = Open(false);
    TabTo(*sheet, StartPage::Timed);
    Key(*sheet, Qt::Key_Space);
    Key(*sheet, Qt::Key_N, Qt::AltModifier);
    Key(*sheet, Qt::Key_N, Qt::AltModifier);
    ASSERT_EQ(&sheet->CurrentPage(), sheet->Page(WizPage::Participants));
    ASSERT_EQ(sheet->WizButtons(), WizButton::Back);
    ASSERT_EQ(Focused(), QString::number(ParticipantsPage::Name));
    TypeText("Al");
    // Takes the text of each line edit on the page, named by its control, so a letter landing in
    // another field is noticed too.
    auto fields = [&] {
        QStringList texts;
        for (QLineEdit* e : sheet->CurrentWidget().findChildren<QLineEdit*>())
            texts << e->objectName() + "=" + e->text();
        return texts;
    };
    const QStringList before = fields();
    for (int i = 0; i < 3; ++i)
        Key(*sheet, Qt::Key_N, Qt::AltModifier);
    Key(*sheet, Qt::Key_F, Qt::AltModifier);
    EXPECT_EQ(fields(), before);
    EXPECT_EQ(&sheet->CurrentPage(), sheet->Page(WizPage::Participants));
    // The page's logic holds its own copy of the text, which must be as unchanged as the widget's.
    EXPECT_EQ(sheet->Page(WizPage::Participants)->C(ParticipantsPage::Name).text, "Al");
    // An enabled button's key still presses it.
    Key(*sheet, Qt::Key_B, Qt::AltModifier);
    EXPECT_EQ(&sheet->CurrentPage(), sheet->Page(WizPage::Name));
}

TEST_F(SheetTest, ADrawnRentalRaceRotatesTheDeliveredTemplatesCars) {
    AddCars(4);
    NewData();
    auto sheet = Open(false);
    static_cast<QAbstractButton*>(sheet->Widget(WizPage::Start)->Control(StartPage::FirstKind1))->click();
    ASSERT_EQ(data->templateName, "Lottad");
    Key(*sheet, Qt::Key_N, Qt::AltModifier);
    Key(*sheet, Qt::Key_N, Qt::AltModifier);
    TypeDrivers(*sheet, {"al", "bo", "cy", "di", "ed", "fi"});
    Key(*sheet, Qt::Key_N, Qt::AltModifier);
    ASSERT_EQ(&sheet->CurrentPage(), sheet->Page(WizPage::Cars));
    PageLogic& cars = *sheet->Page(WizPage::Cars);
    // Four cars give heats of two to four. The warning about a missing template must stay hidden
    // for six drivers.
    EXPECT_EQ(cars.C(CarsPage::PerHeat).entries, (QStringList{"2", "3", "4"}));
    EXPECT_FALSE(cars.C(CarsPage::NoTemplate).visible);
    TabTo(*sheet, CarsPage::PerHeat);
    ArrowTo("4");
    TabTo(*sheet, CarsPage::All);
    Key(*sheet, Qt::Key_Space);
    Key(*sheet, Qt::Key_N, Qt::AltModifier);
    TabTo(*sheet, TrainingPage::Rounds);
    ArrowTo("0");
    Key(*sheet, Qt::Key_N, Qt::AltModifier);
    ASSERT_EQ(&sheet->CurrentPage(), sheet->Page(WizPage::Heats));
    Key(*sheet, Qt::Key_N, Qt::AltModifier);
    ASSERT_EQ(&sheet->CurrentPage(), sheet->Page(WizPage::Finals));
    Key(*sheet, Qt::Key_Return);
    ASSERT_EQ(sheet->result(), QDialog::Accepted);
    // Runs the race directly instead of through BuiltRows, which would clear the rows that the
    // queries below still need.
    data->Seed(7);
    ASSERT_GT(RunNewRace(&conn, *data, NewRaceWizard::Rental, TestPrompter(), nullptr), 0)
        << TestPrompter().Texts().join("|").toStdString();

    const QString group = data->raceName + " " + T(147);
    const QStringList heats =
        m_Db.Column("SELECT name FROM activity WHERE parent=(SELECT autoid FROM activity "
                    "WHERE name=" +
                    Quote(group) + ") ORDER BY autoid");
    // Six drivers at four a heat need two heats a round, and three rounds make six heats.
    EXPECT_EQ(heats.size(), 6);
    std::map<QString, std::set<QString>> carsOf;
    for (const QString& heat : heats) {
        QStringList seatedCars;
        // Seats come as a comma-separated list of driver and car joined by a colon, so part 0 is
        // the driver and part 1 the car.
        for (const QString& seat : Seats(heat).split(',')) {
            const QStringList driverCar = seat.split(':');
            seatedCars << driverCar.value(1);
            carsOf[driverCar.value(0)].insert(driverCar.value(1));
        }
        // Sorting removes the seat order from the comparison. A list is used rather than a set so
        // that a car given twice in a heat would still show.
        seatedCars.sort();
        // Two heats of three a round: three cars of the four, none twice.
        EXPECT_EQ(seatedCars, (QStringList{"1", "2", "3"})) << heat.toStdString();
    }
    ASSERT_EQ(carsOf.size(), 6u);
    // The six heats have 18 seats. Three different cars for each of six drivers use up all of
    // them, so each driver drives exactly three times and never in the same car twice.
    for (const auto& [driver, driven] : carsOf)
        EXPECT_EQ(driven, (std::set<QString>{"1", "2", "3"}))
            << "another car each round: " << driver.toStdString();
}
