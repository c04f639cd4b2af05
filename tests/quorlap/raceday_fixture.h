#pragma once

// A track's day on the real programs: the communication program with its simulated network
// decoder, whose cars the test drives lap by lap on a clock of its own, and the timing program's
// main window, logged on to the same database and linked to the communication program. The
// timing program is driven only through its commands, dialogs and windows.
#include "keldra/db/currentracerecord.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/grid/gridprint.h"
#include "keldra/model/resultmodes.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/inifile.h"
#include "keldra/util/paths.h"
#include "quorlap/main/activitydlg.h"
#include "quorlap/main/activitytreewidget.h"
#include "quorlap/main/kalverodlgids.h"
#include "quorlap/main/newracecommand.h"
#include "quorlap/service/datetoshow.h"
#include "quorlap/service/savefilechooser.h"
#include "quorlap/views/griddlg.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/programprofile.h"
#include "quorlap/views/racecells.h"
#include "quorlap/wizard/carspage.h"
#include "quorlap/wizard/participantspage.h"
#include "quorlap/wizard/stagepages.h"
#include "quorlap/wizard/wizardsheet.h"
#include "quorlink/logview.h"
#include "quorlink/mainframe.h"
#include "quorlink/simulationdlg.h"
#include "tests/db/racerows.h"
#include "tests/quorlap/print_support.h"
#include "tests/quorlap/shell_support.h"
#include "tests/quorlink/scriptasker.h"
#include "tests/quorlink/waitfor.h"
#include "tests/support/patience.h"
#include "tests/support/tempdir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <arpa/inet.h>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <thread>

class RaceDayFixture : public ShellTest {
protected:
    static constexpr int kDrivers = 16;
    static constexpr int kPerHeat = 8;
    static constexpr int kLaps = 3;
    // Seconds a heat goes on after its first finisher. The frame's own timer never counts them
    // down in a test's life: the test runs the grace out once the field is over the line.
    static constexpr int kGrace = kNeverMs / 1000;
    // The windows that print at a heat's end and when a heat is locked.
    static constexpr const char* kPrinted[] = {"LapListDlg",        "QualifyDlg",
                                               "RaceResultDlg",     "Result_DlgNumberOfLaps",
                                               "Result_DlgBestLap", "TotalResultDlg"};

    void SetUp() override {
        ShellTest::SetUp();
        RaceRows{m_Db}.RootUser();
        CCurrentRaceRecord::DeleteUserRefresh();
        DateToShow::Instance().Clear();
        SetProgramProfile(&m_Profile);
        m_Db.Exec("UPDATE tracklicens SET minlaptime = 0.1");
        // The track's register: one car for each simulated transponder.
        for (int n = 1; n <= kDrivers; ++n)
            m_Db.Exec(
                QStringLiteral("INSERT INTO car (name,number,transponder,used) VALUES ('Kart %1',%1,%1,1)")
                    .arg(n));
        // The delivered database holds no race template: the track made this one.
        if (m_Db.Value("SELECT count(*) FROM racetemplate WHERE name='Tid+Final'") == "0")
            m_Db.Exec("INSERT INTO racetemplate (name,typeof_template) VALUES ('Tid+Final',6)");
        m_User = m_Db.CreateUser("RACEDAY", "pw", true);
        // The track's set-up, as another administrator at another desk.
        ASSERT_TRUE(m_Admin.Open(m_Db.CreateUser("RACEDAYSET", "pw", true), "pw"));
        // Both programs read these at their log-on.
        const std::pair<unsigned, int> settings[] = {
            {3, 0},       {4, 0},  // every simulated passing is strong enough
            {11, 1},               // a heat's end prints the windows marked for it
            {12, 0},      {15, 0}, // no start lists
            {13, 0},      {14, 0}, // the windows stay; no next-heat window
            {18, 1},      {23, 0}, // races in the tree, finished ones too, to be locked
            {25, 0},      {41, 0}, // the heat's own result window, by its mode
            {30, 0},               // the lap server's port: the system's choice
            {34, 0},               // a heat runs from its start command
            {40, kGrace}, {52, 1}, // the grace; locking prints the results
        };
        // Some live in the process's settings file: they go back at the end.
        for (const auto& [id, value] : settings) {
            m_Restore.emplace_back(id, GetValueFromGeneralSettings(id, &m_Admin));
            SetValueGeneralSettings(id, value, &m_Admin);
        }
        for (const char* window : kPrinted)
            m_Profile.WriteProfileInt(QString::fromLatin1(window), "ExternPrint", 1);
        InstallGridPrinterChooser([this](QPrinter* printer, QWidget*) {
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(m_Dir.File(QStringLiteral("print%1.pdf").arg(++m_Printed)));
            return true;
        });
    }
    void TearDown() override {
        InstallGridPrinterChooser({});
        InstallSaveFileChooser({});
        InstallWizardSheetRunner(nullptr);
        if (m_Window && m_Window->GetDB()->IsOpen())
            m_Window->CloseDbDirect();
        m_Window.reset();
        delete m_Simulation.data();
        m_Frame.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (m_Admin.IsOpen())
            for (const auto& [id, text] : m_Restore)
                SetValueGeneralSettings(id, text, &m_Admin);
        for (const char* window : kPrinted)
            m_Profile.DeleteKey(QString::fromLatin1(window), "ExternPrint");
        m_Admin.Close();
        ResetProgramProfile();
        DateToShow::Instance().Clear();
        CCurrentRaceRecord::DeleteUserRefresh();
        ShellTest::TearDown();
    }

    // The communication program with its simulated decoder on a loopback port, logged on and
    // serving laps on a port of its own choice, which the timing program is then told.
    void StartQuorlink() {
        IniFile profile(m_Dir.File("Quorlink.INI"));
        profile.WriteProfileInt("System", "Simulate", 1);
        profile.WriteProfileString("System", "szTCPIP_RS232", "TCPIP");
        profile.WriteProfileInt("System", "TCPStaticIp", 1);
        profile.WriteProfileString("System", "IP", "127.0.0.1");
        FrameOptions options;
        options.profilePath = m_Dir.File("Quorlink.INI");
        options.asker = &m_Asker;
        options.decoderPort = FrameOptions::AnyPort;
        m_Frame = std::make_unique<CMainFrame>(std::move(options));
        SimulationPeriods periods;
        periods.statusMs = 1000;
        m_Simulation = new SimulationDlg(
            m_Frame->GetSimulation(), m_Profile, m_Frame.get(), [this] { return m_Clock; }, periods);
        for (int n = 1; n <= SimulationDlg::Cars; ++n)
            m_Simulation->Check(SimulationDlg::IDC_ENABLE + n)->setChecked(true);
        m_Frame->OnTimer(FrameTimer::LogOn);
        ASSERT_TRUE(m_Frame->Db().IsOpen()) << Log();
        ASSERT_TRUE(WaitFor([&] { return DecoderUp(); })) << Log();
        const int lapPort = int(m_Frame->GetLapServer().GetPort());
        ASSERT_GT(lapPort, 0) << Log();
        SetValueGeneralSettings(30, lapPort, &m_Admin);
    }

    // The timing program's main window, logged on as a race administrator and linked.
    void StartQuorlap() {
        m_Window = std::make_unique<CKalveroDlg>(nullptr, std::make_unique<CKalveroDB>());
        m_Window->OnInitDialog();
        m_Window->GetLink().SetSearchAddresses(std::set<uint32_t>{ntohl(inet_addr("127.0.0.1"))});
        LogOnAs(*m_Window, m_User, "pw");
        ASSERT_TRUE(m_Window->GetDB()->IsOpen());
        ASSERT_TRUE(WaitFor([&] { return m_Window->GetLink().GetConnected(); }));
    }

    // The rental wizard as an administrator fills it in: the "Tid+Final" template, the drivers
    // typed in, every car of the register, eight a heat, no training, one round of qualifying
    // heats and one final for everybody, all over the laps.
    int BuildRace(const QStringList& drivers) {
        InstallWizardChooser([](QWidget*) { return NewRaceWizard::Rental; });
        bool walked = false;
        InstallWizardSheetRunner([&](WizardSheet& sheet) {
            walked = WalkWizard(sheet, drivers);
            return walked;
        });
        const QString before = m_Db.Value("SELECT coalesce(max(autoid),0) FROM activity");
        m_Window->OnCommand(KalveroCmd::NewRace);
        InstallWizardChooser([](QWidget*) { return std::optional<NewRaceWizard>(); });
        EXPECT_TRUE(walked);
        QCoreApplication::sendPostedEvents();
        return m_Db.Value("SELECT min(autoid) FROM activity WHERE parent IS NULL AND autoid > " + before)
            .toInt();
    }

    bool WalkWizard(WizardSheet& sheet, const QStringList& drivers) {
        const auto choose = [](PageLogic& page, int id, int index) {
            page.C(id).selected = index;
            page.Changed(id);
        };
        const auto chooseText = [&](PageLogic& page, int id, const QString& text) {
            const int index = int(page.C(id).entries.indexOf(text));
            EXPECT_GE(index, 0) << id << " " << text.toStdString();
            choose(page, id, index);
        };
        PageLogic& start = sheet.CurrentPage();
        int button = 0;
        for (int i = 0; i < StartPage::ButtonsPerKind; ++i)
            if (start.C(StartPage::FirstKind6 + i).text == QLatin1String("Tid+Final"))
                button = StartPage::FirstKind6 + i;
        if (!button)
            return false;
        start.C(button).checked = true;
        start.Changed(button);
        const auto next = [&](WizPage page) {
            sheet.Next();
            return &sheet.CurrentPage() == sheet.Page(page);
        };
        if (!next(WizPage::Name) || !next(WizPage::Participants))
            return false;
        PageLogic& names = sheet.CurrentPage();
        for (const QString& name : drivers) {
            names.C(ParticipantsPage::Name).text = name;
            names.Changed(ParticipantsPage::Name);
            names.Changed(ParticipantsPage::New);
        }
        if (!next(WizPage::Cars))
            return false;
        PageLogic& cars = sheet.CurrentPage();
        cars.Changed(CarsPage::All);
        chooseText(cars, CarsPage::PerHeat, QString::number(kPerHeat));
        if (!next(WizPage::Training))
            return false;
        chooseText(sheet.CurrentPage(), TrainingPage::Rounds, "0");
        if (!next(WizPage::Qualifying))
            return false;
        PageLogic& qualifying = sheet.CurrentPage();
        chooseText(qualifying, QualifyPage::Rounds, "1");
        chooseText(qualifying, QualifyPage::Length, QString::number(kLaps));
        choose(qualifying, QualifyPage::Unit, 0);
        choose(qualifying, QualifyPage::ResultMode, ResultModes::ToIndex("BestLap", 1, false, nullptr));
        qualifying.C(QualifyPage::Random).checked = false;
        qualifying.Changed(QualifyPage::Random);
        if (!next(WizPage::Finals))
            return false;
        PageLogic& finals = sheet.CurrentPage();
        chooseText(finals, FinalsPage::PerFinal, QString::number(kDrivers));
        const FinalsPage::Row& a = FinalsPage::kRows[0];
        chooseText(finals, a.length, QString::number(kLaps));
        choose(finals, a.unit, 0);
        choose(finals, a.result, ResultModes::ToIndex("NumberOfLaps", 1, true, nullptr));
        if (!(sheet.WizButtons() & WizButton::Finish))
            return false;
        sheet.Finish();
        return sheet.result() == QDialog::Accepted;
    }

    // The drivers of the day, in the order they are typed into the wizard.
    static QStringList DriverNames() {
        return {"Ada", "Bea", "Cid", "Dag", "Eva", "Fia", "Gus", "Hal",
                "Ida", "Jon", "Kim", "Lea", "Max", "Nea", "Ola", "Pia"};
    }
    // The activities of the race the wizard built: its qualifying group with the two heats, and
    // its finals group with the final.
    struct RaceTree {
        int race = 0, qualifying = 0, finals = 0, final = 0;
        QList<int> heats;
    };
    RaceTree ReadTree(int race) const {
        RaceTree tree;
        tree.race = race;
        const QStringList groups = Ids(QStringLiteral("parent=%1").arg(race));
        if (groups.size() != 2)
            return tree;
        tree.qualifying = groups[0].toInt();
        tree.finals = groups[1].toInt();
        for (const QString& heat : Ids("parent=" + groups[0]))
            tree.heats << heat.toInt();
        const QStringList finals = Ids("parent=" + groups[1]);
        tree.final = finals.size() == 1 ? finals[0].toInt() : 0;
        return tree;
    }

    // Types the points of the places into the race's properties panel and saves them.
    void GivePoints(int race, const QString& points) {
        ASSERT_NO_FATAL_FAILURE(Select(race));
        ActivityDlg* panel = m_Window->GetActivityPanel();
        ASSERT_NE(panel, nullptr);
        auto* edit = qobject_cast<QLineEdit*>(panel->Control(ActivityDlg::Points));
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(edit->isEnabled());
        edit->setText(points);
        ASSERT_TRUE(panel->SaveButton()->isEnabled());
        panel->SaveButton()->click();
    }

    // Types the heat's length in minutes into the race properties panel and saves it.
    void FinishByTime(int heat, int minutes) {
        ASSERT_NO_FATAL_FAILURE(Select(heat));
        ActivityDlg* panel = m_Window->GetActivityPanel();
        ASSERT_NE(panel, nullptr);
        auto* value = qobject_cast<QLineEdit*>(panel->Control(ActivityDlg::FinishValue));
        auto* unit = qobject_cast<QComboBox*>(panel->Control(ActivityDlg::FinishUnit));
        ASSERT_TRUE(value && unit);
        ASSERT_TRUE(value->isEnabled() && unit->isEnabled());
        unit->setCurrentIndex(1);
        value->setText(QString::number(minutes));
        ASSERT_TRUE(panel->SaveButton()->isEnabled());
        panel->SaveButton()->click();
    }

    // Selects the activity in the tree, as a click on it does.
    void Select(int activity) {
        // The tree shows what the last poll loaded; a selection the main window posted earlier
        // goes first.
        const auto selected = [&] {
            QCoreApplication::sendPostedEvents();
            const Activity* shown = m_Window->pGetSelectedActivity(0);
            return shown && shown->AutoId == activity;
        };
        ASSERT_TRUE(WaitFor([&] { return m_Window->GetTree()->SelectActivity(activity) && selected(); }))
            << activity << " selected "
            << (m_Window->pGetSelectedActivity(0) ? m_Window->pGetSelectedActivity(0)->AutoId : 0)
            << " in tree " << m_Window->GetTree()->SelectActivity(activity) << " loaded "
            << (m_Window->pFindActivity(activity, false) != nullptr) << " " << Boxes();
    }
    ChildGridDlg* Window(const QString& name) const {
        for (Modeless* w : m_Window->Windows().List())
            if (w->GetWindowName() == name)
                return dynamic_cast<ChildGridDlg*>(w);
        return nullptr;
    }

    // Counting laps shown per driver in a lap list: each driver's name heads a column of lap times.
    std::map<QString, int> LapListCounts(const QString& name, const QStringList& drivers) const {
        std::map<QString, int> counts;
        const ChildGridDlg* w = Window(name);
        if (!w || !w->GetGridCtrl())
            return counts;
        const CKalveroGridCtrl* grid = w->GetGridCtrl();
        for (int c = 1; c < grid->GetColumnCount(); ++c) {
            QString driver;
            for (int r = 0; r < grid->GetRowCount(); ++r) {
                const QString text = grid->GetItemText(r, c);
                if (drivers.contains(text)) {
                    driver = text;
                    counts[driver] = 0;
                } else if (!driver.isEmpty() && !text.isEmpty()) {
                    ++counts[driver];
                }
            }
        }
        return counts;
    }
    // The result laps a result grid shows per driver.
    std::map<QString, int> ResultCounts(const QString& name) const {
        std::map<QString, int> counts;
        const ChildGridDlg* w = Window(name);
        if (!w || !w->GetGridCtrl() || w->GetGridCtrl()->GetRowCount() == 0)
            return counts;
        const CKalveroGridCtrl* grid = w->GetGridCtrl();
        // The caption row stands below the race's header rows.
        int nameColumn = -1, lapsColumn = -1, captions = 0;
        for (; captions < grid->GetRowCount() && (nameColumn < 0 || lapsColumn < 0); ++captions)
            for (int c = 0; c < grid->GetColumnCount(); ++c) {
                if (grid->GetItemText(captions, c) == CMiString::GetLangString(Caption::Name))
                    nameColumn = c;
                if (grid->GetItemText(captions, c) == CMiString::GetLangString(Caption::ResultLaps))
                    lapsColumn = c;
            }
        if (nameColumn < 0 || lapsColumn < 0)
            return counts;
        for (int r = captions; r < grid->GetRowCount(); ++r)
            if (!grid->GetItemText(r, nameColumn).isEmpty())
                counts[grid->GetItemText(r, nameColumn)] = grid->GetItemText(r, lapsColumn).toInt();
        return counts;
    }
    // Counting laps stored per active driver of the heat.
    std::map<QString, int> StoredLaps(int heat) const {
        std::map<QString, int> counts;
        const QStringList rows = m_Db.Column(
            QStringLiteral("SELECT person.name||'='||(SELECT count(*) FROM lap WHERE lap.participant="
                           "participant.autoid AND lap.status IN (0,5)) FROM participant JOIN person ON "
                           "person.autoid=participant.person WHERE participant.activity=%1 AND "
                           "participant.active=1")
                .arg(heat));
        for (const QString& row : rows)
            counts[row.section('=', 0, 0)] = row.section('=', 1).toInt();
        return counts;
    }

    // The transponder of every active driver of the heat by name.
    std::map<QString, int> Transponders(int heat) const {
        std::map<QString, int> cars;
        for (const QString& row : m_Db.Column(
                 QStringLiteral("SELECT person.name||'='||car.transponder FROM participant JOIN person ON "
                                "person.autoid=participant.person JOIN car ON car.autoid=participant.car "
                                "WHERE participant.activity=%1 AND participant.active=1")
                     .arg(heat)))
            cars[row.section('=', 0, 0)] = row.section('=', 1).toInt();
        return cars;
    }

    // Runs the started heat to its end, a lap at a time: the drivers of order cross the line in
    // that order, each lap of place i taking 120 s + 2 s * i + heatIndex s on the decoder's clock,
    // so that the order is the order of the best laps too, and no two drivers of the day share a
    // lap time. A driver of stopAfter passes no more once he has that many passings. After each
    // lap the passings must be stored, and the lap list and the result window must show the laps
    // stored. With leaderAlone the leader is stored before the field follows; otherwise the
    // field crosses with him. A heat over time has its minutes run on the track's clock before the
    // first round whose leader crosses after them. A heat still running once its field is done
    // ends when its grace runs out. True when the heat finished.
    bool RunHeat(int heat, int heatIndex, const QStringList& order, const std::map<QString, int>& stopAfter,
                 const QString& resultWindow, bool leaderAlone = true) {
        const std::map<QString, int> cars = Transponders(heat);
        const QDateTime start = m_Clock;
        const int minutes = MinutesToRun(heat);
        bool minutesRun = false;
        for (int round = 0; round < kLaps + 3 && Status(heat) != QLatin1String("Finished"); ++round) {
            // A heat over time: its minutes are up before this round's leader crosses the line.
            if (minutes > 0 && !minutesRun &&
                qint64(round) * (120000 + heatIndex * 1000) >= minutes * 60000) {
                if (!RunClock(heat, minutes))
                    return false;
                minutesRun = true;
            }
            // On a track the field comes by seconds after the leader.
            bool leader = leaderAlone;
            for (int place = 0; place < order.size(); ++place) {
                const QString& driver = order[place];
                const auto stop = stopAfter.find(driver);
                if ((stop != stopAfter.end() && m_Passings[heat][driver] >= stop->second) ||
                    Finished(heat, driver))
                    continue;
                const int before = PassingRows(heat);
                if (!WaitFor([&] { return DecoderUp(); })) {
                    ADD_FAILURE() << "no decoder line\n" << Log();
                    return false;
                }
                m_Clock =
                    start.addMSecs(qint64(round) * (120000 + place * 2000 + heatIndex * 1000) + place * 3000);
                m_Simulation->CarLap(cars.at(driver));
                ++m_Passings[heat][driver];
                if (leader && !Delivered(heat, round))
                    return false;
                if (leader && !WaitFor([&] { return PassingRows(heat) == before + 1; })) {
                    ADD_FAILURE() << "lap " << round << " of " << driver.toStdString() << " not stored\n"
                                  << Log();
                    return false;
                }
                leader = false;
            }
            if (!Delivered(heat, round))
                return false;
            const int sent = Sent(heat);
            if (!WaitFor([&] { return PassingRows(heat) == sent; })) {
                ADD_FAILURE() << "lap " << round << " not stored: " << PassingRows(heat) << " of " << sent
                              << "\n"
                              << Log();
                return false;
            }
            if (!WaitFor([&] {
                    const auto stored = StoredLaps(heat);
                    return LapListCounts("LapListDlg", order) == stored &&
                           ResultCounts(resultWindow) == stored;
                })) {
                ADD_FAILURE() << "lap " << round << " not shown: stored " << Text(StoredLaps(heat))
                              << " lap list " << Text(LapListCounts("LapListDlg", order)) << " result "
                              << Text(ResultCounts(resultWindow)) << "\n"
                              << Cells("LapListDlg") << Cells(resultWindow);
                return false;
            }
        }
        m_Clock = start.addSecs(3600);
        // A driver still out: the grace ends the heat.
        if (Status(heat) != QLatin1String("Finished") && !RunOutGrace()) {
            ADD_FAILURE() << "no heat waits for its grace\n" << Log();
            return false;
        }
        return WaitFor([&] { return Status(heat) == QLatin1String("Finished"); });
    }

    int Sent(int heat) {
        return std::accumulate(m_Passings[heat].begin(), m_Passings[heat].end(), 0,
                               [](int n, const auto& driver) { return n + driver.second; });
    }
    // Carries the records on the decoder's line to the communication program before anything
    // else runs: the simulated decoder sends them and the frame reads them by their own timers'
    // handlers. The frame's link-status timer drops the line once it has heard no sign of life
    // from the decoder for ten seconds of the machine's clock, which a busy machine lets pass
    // before the frame's next read; whatever was still on the line is lost then. True once the
    // frame holds or has stored every passing sent in the heat.
    bool Delivered(int heat, int round) {
        const int sent = Sent(heat);
        QElapsedTimer waited;
        waited.start();
        while (PassingRows(heat) + int(m_Frame->Passings().size()) < sent) {
            if (waited.elapsed() > kPatienceMs) {
                ADD_FAILURE() << "lap " << round << " still on the decoder's line\n" << Log();
                return false;
            }
            m_Frame->OnTimer(FrameTimer::LapServer);
            m_Frame->OnTimer(FrameTimer::TcpDecoder);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // The minutes a heat over time runs; 0 for a heat over laps.
    int MinutesToRun(int heat) const {
        return m_Db
            .Value(
                QStringLiteral("SELECT when_to_finish FROM activity WHERE autoid=%1 AND who_to_finish='Time'")
                    .arg(heat))
            .toInt();
    }
    // The track's clock runs on by the minutes while the heat runs: its start lies that much
    // further back, as the database server's clock would have moved on from it, and the change is
    // stamped for the timing program to load. Both programs read the heat's race time from the
    // server's clock and its start. True once the timing program's race clock shows them.
    bool RunClock(int heat, int minutes) {
        m_Db.Exec(
            QStringLiteral("UPDATE activity SET start=start-interval '%1 minutes',edited=clock_timestamp()"
                           "::timestamp WHERE autoid=%2 AND status='Running'")
                .arg(minutes)
                .arg(heat));
        m_Admin.TimeToRefreshItem(QStringLiteral("U_ACTIVITY"), nullptr);
        if (!WaitFor([&] { return RaceSeconds(heat) >= minutes * 60; })) {
            ADD_FAILURE() << "the race clock shows " << RaceSeconds(heat) << " s, not " << minutes << " min";
            return false;
        }
        return true;
    }
    // The heat's race time as the timing program's model shows it; -1 when it holds no such heat.
    int64_t RaceSeconds(int heat) {
        const Activity* a = m_Window->pFindActivity(heat, false);
        return a ? a->GetRaceSeconds() : -1;
    }
    // The race time the communication program reads for the heat.
    int64_t ServerRaceSeconds(int heat) {
        std::vector<Activity> heats;
        CKalveroRecord rs(&m_Admin);
        rs.OpenActivity(&heats, QStringLiteral("ACTIVITY.AUTOID=%1").arg(heat), QString());
        return heats.size() == 1 ? heats[0].GetRaceTime().toLongLong() : -1;
    }
    // The grace of setting 40 runs out: the frame's heat-end timers that count it fire. True when
    // one did; each counted the grace.
    bool RunOutGrace() {
        bool any = false;
        for (int id = FrameTimer::FirstHeatEnd; id <= FrameTimer::LastHeatEnd; ++id) {
            if (!m_Frame->Timers().IsActive(id))
                continue;
            EXPECT_EQ(m_Frame->Timers().Interval(id), kGrace * 1000) << id;
            // A timer does nothing while the connection is busy or away.
            if (!WaitFor([&] {
                    m_Frame->OnTimer(id);
                    return !m_Frame->Timers().IsActive(id);
                }))
                return false;
            any = true;
        }
        return any;
    }

    QStringList Ids(const QString& where) const {
        return m_Db.Column("SELECT autoid FROM activity WHERE " + where + " ORDER BY autoid");
    }
    // name=resultpos:point:startpos of the active drivers, by name.
    QString Places(int activity) const {
        return m_Db.Value(
            QStringLiteral("SELECT string_agg(person.name||'='||coalesce(resultpos::text,'-')||':'||"
                           "coalesce(point::text,'-')||':'||coalesce(startpos::text,'-'),' ' ORDER BY "
                           "person.name) FROM participant JOIN person ON person.autoid=participant.person "
                           "WHERE activity=%1 AND active=1")
                .arg(activity));
    }
    // The active drivers by result position.
    QStringList ByResult(int activity) const {
        return m_Db.Column(QStringLiteral("SELECT person.name FROM participant JOIN person ON "
                                          "person.autoid=participant.person WHERE activity=%1 AND active=1 "
                                          "AND resultpos > 0 ORDER BY resultpos")
                               .arg(activity));
    }
    QStringList ByStartPos(int activity) const {
        return m_Db.Column(QStringLiteral("SELECT person.name FROM participant JOIN person ON "
                                          "person.autoid=participant.person WHERE activity=%1 AND active=1 "
                                          "ORDER BY startpos")
                               .arg(activity));
    }
    QString Flags(int activity) const {
        return m_Db.Value(QStringLiteral("SELECT flags FROM activity WHERE autoid=%1").arg(activity));
    }
    // name=place:points of the active drivers.
    QString Standing(int activity) const {
        return m_Db.Value(
            QStringLiteral("SELECT string_agg(person.name||'='||coalesce(resultpos::text,'-')||':'||"
                           "coalesce(point,0),' ' ORDER BY person.name) FROM participant JOIN person "
                           "ON person.autoid=participant.person WHERE activity=%1 AND active=1")
                .arg(activity));
    }
    // "rows counting" of the driver's laps in the heat.
    QString Stored(int heat, const QString& driver) const {
        return m_Db.Value(
            QStringLiteral("SELECT count(lap.autoid)||' '||count(lap.autoid) FILTER (WHERE "
                           "lap.status IN (0,5)) FROM "
                           "participant JOIN person ON person.autoid=participant.person LEFT JOIN lap "
                           "ON lap.participant=participant.autoid WHERE activity=%1 AND "
                           "person.name='%2'")
                .arg(heat)
                .arg(driver));
    }
    // Runs one heat from its selection in the tree to the end of its finish handling: the lap list
    // is opened by its command, the result window of the heat's mode by the start.
    void RunHeatThroughTheWindows(int heat, int heatIndex, const QStringList& order,
                                  const std::map<QString, int>& stopAfter, const QString& resultWindow,
                                  bool leaderAlone = true) {
        ASSERT_NO_FATAL_FAILURE(Select(heat));
        if (ChildGridDlg* earlier = Window(resultWindow))
            earlier->OnCancel();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(Window(resultWindow), nullptr);
        m_Window->OnCommand(KalveroCmd::LapList);
        ASSERT_NE(Window("LapListDlg"), nullptr);
        m_Window->OnCommand(102); // start
        ASSERT_EQ(Status(heat), "Running") << Boxes();
        ASSERT_NE(Window(resultWindow), nullptr);
        const int printed = m_Printed;
        ASSERT_TRUE(RunHeat(heat, heatIndex, order, stopAfter, resultWindow, leaderAlone)) << Log();
        // The timing program sees the end at its next poll: the windows print, the results and
        // points are written.
        ASSERT_TRUE(WaitFor([&] { return (Flags(heat).toInt() & 4) != 0; })) << Places(heat).toStdString();
        EXPECT_GT(m_Printed, printed);
        for (int page = printed + 1; page <= m_Printed; ++page)
            EXPECT_GE(PdfPages(m_Dir.File(QStringLiteral("print%1.pdf").arg(page))), 1) << page;
    }
    QString Status(int activity) const {
        return m_Db.Value(QStringLiteral("SELECT status FROM activity WHERE autoid=%1").arg(activity));
    }
    bool Finished(int heat, const QString& driver) const {
        return m_Db.Value(QStringLiteral("SELECT max(finished) FROM participant JOIN person ON "
                                         "person.autoid=participant.person WHERE activity=%1 AND "
                                         "person.name='%2'")
                              .arg(heat)
                              .arg(driver)) == "1";
    }
    int PassingRows(int heat) const {
        return m_Db
            .Value(QStringLiteral("SELECT count(*) FROM lap JOIN participant ON participant.autoid="
                                  "lap.participant WHERE participant.activity=%1")
                       .arg(heat))
            .toInt();
    }
    static std::string Text(const std::map<QString, int>& counts) {
        std::string text;
        for (const auto& [name, n] : counts)
            text += name.toStdString() + "=" + std::to_string(n) + " ";
        return text;
    }
    // A window's cells, a line a row.
    std::string Cells(const QString& name) const {
        const ChildGridDlg* w = Window(name);
        if (!w || !w->GetGridCtrl())
            return name.toStdString() + ": none\n";
        std::string text = name.toStdString() + ":\n";
        const CKalveroGridCtrl* grid = w->GetGridCtrl();
        for (int r = 0; r < grid->GetRowCount(); ++r) {
            for (int c = 0; c < grid->GetColumnCount(); ++c)
                text += grid->GetItemText(r, c).toStdString() + "|";
            text += "\n";
        }
        return text;
    }
    // The simulated decoder has the communication program on its line. A record sent while the
    // line is down is lost, as a decoder without memory would lose it.
    bool DecoderUp() {
        const SimulationServer* server = m_Frame->GetSimulation().Server();
        return server && !server->Connections().empty() && m_Frame->TcpClient().GetConnected();
    }
    // Every message box the timing program showed.
    std::string Boxes() const {
        std::string text;
        for (const auto& box : boxes->boxes)
            text += box.text.toStdString() + "|";
        return text;
    }
    std::string Log() const { return m_Frame ? m_Frame->GetLog().Text().toStdString() : std::string(); }

    TempDir m_Dir;
    IniFile m_Profile{ConfigFile(QString::fromLatin1(GeneralSettings::QuorlapIni))};
    CKalveroDB m_Admin;
    QString m_User;
    ScriptAsker m_Asker;
    std::unique_ptr<CMainFrame> m_Frame;
    QPointer<SimulationDlg> m_Simulation;
    std::unique_ptr<CKalveroDlg> m_Window;
    // The decoder's clock: a morning of its own, so that no lap runs over midnight.
    QDateTime m_Clock{QDate(2026, 1, 2), QTime(9, 0)};
    int m_Printed = 0;
    std::vector<std::pair<unsigned, QString>> m_Restore;
    // Passings sent per heat and driver.
    std::map<int, std::map<QString, int>> m_Passings;
};
