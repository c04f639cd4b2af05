#include "keldra/util/languagefile.h"
#include "quorlap/main/newracecommand.h"
#include "quorlap/wizard/newracedata.h"
#include "quorlap/wizard/pagewidget.h"
#include "quorlap/wizard/stagepages.h"
#include "quorlap/wizard/wizardsheet.h"
#include "tests/quorlap/wizard_harness.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

namespace {
// A main window on its own connection whose tree has an activity selected.
class CommandWindow : public CGeneralKalveroDialog {
public:
    explicit CommandWindow(std::unique_ptr<CKalveroDB> db) : CGeneralKalveroDialog(nullptr, std::move(db)) {}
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
    void TearDown() override {
        InstallWizardChooser(nullptr);
        InstallWizardSheetRunner(nullptr);
        CMiString::LoadFromFile(QString()); // back to no texts
        WizardTest::TearDown();
    }
    static QString Focused() {
        QWidget* w = QApplication::focusWidget();
        return w ? w->objectName() : QString();
    }
    // Tabs until the control of id has the focus.
    static void TabTo(WizardSheet& sheet, int id) {
        for (int i = 0; i < 200 && Focused() != QString::number(id); ++i)
            QTest::keyClick(&sheet, Qt::Key_Tab);
        ASSERT_EQ(Focused(), QString::number(id));
    }
    static void Key(WizardSheet& sheet, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &sheet;
        QTest::keyClick(target, key, mods);
    }
    static void TypeText(const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); }
    // Arrows the focused combo box to the entry of text.
    static void ArrowTo(const QString& text) {
        auto* box = qobject_cast<QComboBox*>(QApplication::focusWidget());
        ASSERT_NE(box, nullptr);
        const int target = box->findText(text);
        ASSERT_GE(target, 0) << text.toStdString();
        while (box->currentIndex() != target)
            QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    }
    std::unique_ptr<WizardSheet> Open(bool racing) {
        auto sheet = racing ? std::unique_ptr<WizardSheet>(new RacingWizard(*data, "Hello"))
                            : std::unique_ptr<WizardSheet>(new RentalWizard(*data, "Hello"));
        sheet->show();
        sheet->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
        sheet->CurrentWidget().Focus();
        return sheet;
    }
    // The rows of the race built from a description: activities and the seats of each.
    QStringList BuiltRows(NewRaceData& d, NewRaceWizard wizard = NewRaceWizard::Rental) {
        d.Seed(7);
        const int id = RunNewRace(&conn, d, wizard, TestPrompter(), nullptr);
        EXPECT_GT(id, 0) << TestPrompter().Texts().join("|").toStdString();
        QStringList rowsOut = Activities();
        for (const QString& name : m_Db.Column("SELECT name FROM activity ORDER BY autoid"))
            rowsOut << name + ": " + Seats(name);
        Clear();
        return rowsOut;
    }
};
} // namespace

TEST_F(SheetTest, ButtonsFollowTheFlagsAndCarryMnemonics) {
    auto sheet = Open(false);
    for (int flags = 0; flags < 8; ++flags) {
        sheet->SetWizButtons(flags);
        for (int flag : {1, 2, 4})
            EXPECT_EQ(sheet->Button(flag)->isEnabled(), (flags & flag) != 0) << flags << " " << flag;
    }
    for (int flag : {0, 1, 2, 4})
        EXPECT_TRUE(sheet->Button(flag)->text().contains('&')) << flag;
    EXPECT_EQ(sheet->InitialTitle(), "Hello");
    EXPECT_EQ(sheet->windowTitle(), T(115));
}

TEST_F(SheetTest, EnterFinishesOrGoesOnAndEscapeCancels) {
    auto sheet = Open(false);
    EXPECT_EQ(sheet->WizButtons(), WizButton::Next);
    EXPECT_EQ(sheet->PageList(), (std::vector<WizPage>{WizPage::Start, WizPage::Name}));
    Key(*sheet, Qt::Key_Return);
    EXPECT_EQ(&sheet->CurrentPage(), sheet->Page(WizPage::Name));
    EXPECT_EQ(sheet->windowTitle(), T(110));
    EXPECT_EQ(Focused(), "1046");
    Key(*sheet, Qt::Key_Return);
    EXPECT_EQ(sheet->result(), QDialog::Accepted);

    auto second = Open(false);
    Key(*second, Qt::Key_B, Qt::AltModifier);
    Key(*second, Qt::Key_N, Qt::AltModifier);
    EXPECT_EQ(&second->CurrentPage(), second->Page(WizPage::Name));
    Key(*second, Qt::Key_Escape);
    EXPECT_EQ(second->result(), QDialog::Rejected);
    EXPECT_FALSE(second->isVisible());
}

TEST_F(SheetTest, AChoiceInitialisesItsPagesAgainAtTheirNextShow) {
    AddCars(2);
    NewData();
    auto sheet = Open(false);
    TabTo(*sheet, StartPage::Named1);
    Key(*sheet, Qt::Key_Space);
    EXPECT_EQ(data->raceType, 8);
    AddDrivers(2);
    for (int i = 0; i < 3; ++i)
        sheet->Next();
    ASSERT_EQ(&sheet->CurrentPage(), sheet->Page(WizPage::Cars));
    sheet->CurrentWidget().Run([&] { sheet->CurrentPage().Changed(1194); });
    sheet->Next();
    ASSERT_EQ(&sheet->CurrentPage(), sheet->Page(WizPage::Training));
    EXPECT_EQ(sheet->WizButtons(), WizButton::Back | WizButton::Finish);
    EXPECT_EQ(sheet->Page(WizPage::Training)->C(TrainingPage::Rounds).entries.first(), "1");
    // A later show runs no initialisation: a length set meanwhile stays.
    data->trainingLength = 17;
    sheet->Back();
    sheet->Next();
    EXPECT_EQ(data->trainingLength, 17);
    for (int i = 0; i < 4; ++i)
        sheet->Back();
    TabTo(*sheet, StartPage::FirstKind6);
    Key(*sheet, Qt::Key_Space);
    EXPECT_EQ(data->raceType, 6);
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
    for (const char* name : {"anna", "bo"}) {
        TypeText(name);
        Key(*sheet, Qt::Key_Return);
    }
    TabTo(*sheet, 1062);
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

    NewRaceData expected(&conn, Day());
    expected.raceType = 8;
    expected.raceName = T(299) + " 1";
    expected.templateName = "__Dropin1__";
    expected.dropInLength = expected.trainingLength = 5;
    expected.trainingUnit = "Time";
    expected.trainingRounds = 1;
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
    for (const char* name : {"anna", "bo", "cy"}) {
        TypeText(name);
        Key(*sheet, Qt::Key_Return);
    }
    Key(*sheet, Qt::Key_N, Qt::AltModifier);
    TabTo(*sheet, 1194);
    Key(*sheet, Qt::Key_Space);
    Key(*sheet, Qt::Key_N, Qt::AltModifier);
    TabTo(*sheet, TrainingPage::Rounds);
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
    EXPECT_TRUE(typed.join("\n").contains("|65|")) << typed.join("\n").toStdString();
}

TEST_F(SheetTest, QualifyingHeatsAndFinalsTypedByKeyboardBuildWhatTheRunnerBuilds) {
    AddCars(6);
    NewData();
    auto sheet = Open(false);
    TabTo(*sheet, StartPage::FirstKind7);
    Key(*sheet, Qt::Key_Space);
    Key(*sheet, Qt::Key_N, Qt::AltModifier);
    Key(*sheet, Qt::Key_N, Qt::AltModifier);
    for (const char* name : {"al", "bo", "cy", "di", "ed", "fi"}) {
        TypeText(name);
        Key(*sheet, Qt::Key_Return);
    }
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
    EXPECT_GT(typed.size(), 10);
}

TEST_F(SheetTest, AnEmptyClubRaceTypedByKeyboardBuildsWhatTheRunnerBuilds) {
    auto sheet = Open(true);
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
    EXPECT_EQ(typed.size(), 2);
}

TEST_F(SheetTest, TheCommandRunsTheChosenWizardAndCancelWritesNothing) {
    auto db = std::make_unique<CKalveroDB>();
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
    InstallWizardSheetRunner([&](WizardSheet& sheet) {
        ++sheets;
        EXPECT_EQ(sheet.InitialTitle(), "Hello");
        EXPECT_TRUE(sheet.Page(WizPage::Start)->C(StartPage::HeatUnder).visible);
        EXPECT_TRUE(NewRaceWizardRunning());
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
    EXPECT_EQ(calls, (QStringList{"idle", "poll", "print", "close 0", "poll", "select flag"}));
    QApplication::processEvents();
    EXPECT_EQ(calls.last(), "selected");
}
