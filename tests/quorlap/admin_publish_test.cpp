/*
 * Publishes and withdraws races against two HTTP servers on loopback addresses and reads back what
 * each server received. PublishHosts installs a factory that directs the service connections to
 * these servers, and supplies hooks that find activities by id, note refreshes and count pumps,
 * where a test can step in between requests. Both servers accept by default, and a queued reply is
 * given ahead of that default. The first fixture calls Publisher directly, while the second goes
 * through the main window with a database, settings and a scripted wizard.
 */
#include "keldra/db/currentracerecord.h"
#include "keldra/model/activity.h"
#include "keldra/publish/kimoapi.h"
#include "keldra/util/publishaccount.h"
#include "keldra/util/raceclock.h"
#include "keldra/widgets/waitabortdlg.h"
#include "quorlap/main/publisher.h"
#include "quorlap/service/datetoshow.h"
#include "quorlap/wizard/wizardsheet.h"
#include "tests/net/httpserver.h"
#include "tests/quorlap/shell_support.h"
#include "tests/support/patience.h"

#include <QApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <ctime>
#include <map>
#include <optional>

using namespace loopback;

namespace {
constexpr uint32_t kSecondLocal = 0x7F000002;
const std::string kAccepted = HttpReply("{\"error\": 0,\"jsonerror\": 0}");
const std::string kRefused = HttpReply("{\"error\": 3,\"jsonerror\": 0,\"text\": \"refused\"}");

// Two service hosts on two loopback addresses, and the race model as ids to activities.
class PublishHosts {
public:
    PublishHosts() {
        SetPublishAccount({{"127.0.0.1"}, "track@example.com", "4711"});
        first.SetDefault({kAccepted});
        second.SetDefault({kAccepted});
        // The factory captures this object and reads the ports, clocks, reply limit and
        // unconnected host when it is called, so a test sets these before it makes a publisher.
        // The destructor must remove the factory, or it would refer to a dead object.
        Publisher::InstallApiFactory([this] {
            // Listed out of address order: the passes go by address.
            auto api = std::make_unique<Kimo::Api>(std::vector<std::string>{"127.0.0.2", "127.0.0.1"});
            for (HttpConnection* c : api->GetConnections()) {
                // The servers listen on ports of their own, so the port has to follow the address,
                // not the position in the list.
                c->SetPort(c->GetIP() == "127.0.0.1" ? first.Port() : second.Port());
                c->SetReplyTimeLimit(replyLimit);
                // A clock registered for this host wins over the shared one. With neither set, the
                // connection keeps the clock it was built with.
                if (const auto own = clocks.find(c->GetIP()); own != clocks.end())
                    c->SetClock(own->second);
                else if (clock)
                    c->SetClock(clock);
                if (c->GetIP() == unconnected)
                    c->Disconnect();
            }
            return api;
        });
    }
    ~PublishHosts() {
        Publisher::InstallApiFactory(nullptr);
        SetPublishAccount(saved);
    }

    // The model owns the activity, and the returned pointer is good until its id is erased. A
    // parent must be added before its children: indexing the map with an unknown id would create a
    // null entry, which is then dereferenced.
    Activity* Add(int id, int parent = 0) {
        auto a = std::make_unique<Activity>(id, QStringLiteral("Heat %1").arg(id));
        a->SetParentId(parent);
        a->SetDateValue(MiCDateTime(1765000000 + id));
        // Loaded with its participants and laps.
        a->SetRefreshPPFlag(true);
        a->SetRefreshLapFlag(true);
        Activity* added = a.get();
        model[id] = std::move(a);
        if (parent)
            model[parent]->WeAddChildHere(added);
        return added;
    }
    // The hooks capture this object, so it must outlive the publisher made here.
    Publisher MakePublisher() {
        Publisher::Hooks hooks;
        hooks.find = [this](int id) {
            const auto found = model.find(id);
            // Null for an unknown id is how the publisher learns that an activity has gone since
            // the work began.
            return found == model.end() ? nullptr : found->second.get();
        };
        hooks.refresh = [this](Activity* a) { refreshed.push_back(a->AutoId); };
        hooks.pump = [this](WaitAbortDlg& dialog) {
            // The counter is not reset between publishers, so title, range and the text signal are
            // taken from the first dialog of a test. Texts set before the first pump are not
            // recorded.
            if (pumps++ == 0) {
                title = dialog.windowTitle();
                range =
                    dialog.findChild<QProgressBar*>(QString::number(WaitAbortDlg::IDC_PROGRESS))->maximum();
                QObject::connect(&dialog, &WaitAbortDlg::CurrentTextChanged,
                                 [this](const QString& text) { texts << text; });
            }
            // The counter has already been raised, so a test sees the first pump as number 1.
            if (onPump)
                onPump(pumps, dialog);
        };
        return Publisher(std::move(hooks));
    }
    // "path id" of each request a host got from the one numbered from on, by the activity id
    // in its body.
    static QStringList Requests(const HttpServer& server, size_t from = 0) {
        QStringList list;
        const std::vector<ReceivedRequest> all = server.Requests();
        for (size_t i = from; i < all.size(); ++i) {
            const ReceivedRequest& r = all[i];
            const size_t path = r.head.find("/kimo/server/push/");
            // The prefix is 18 characters long and the name runs to the next space:
            // "/kimo/server/push/data.php HTTP/1.1" yields "data.php".
            const std::string name = r.head.substr(path + 18, r.head.find(' ', path) - path - 18);
            const size_t at = r.body.find("\"id\": ");
            QString id = "?";
            // The number starts 6 characters in, after the quoted key, colon and space. stoi stops
            // at the first character that is not a digit.
            if (at != std::string::npos)
                id = QString::number(std::stoi(r.body.substr(at + 6)));
            // Both kinds of data go to the same script, so the id is replaced by the kind, which
            // the body's extra_path reveals. Which heat they belong to then follows from the
            // publishactivity.php entry before them.
            if (name == "data.php")
                id = QString::fromStdString(r.body).contains("\"extra_path\": \"laps_\"") ? "laps" : "data";
            list << QString::fromStdString(name) + " " + id;
        }
        return list;
    }

    // Member initializers run before the constructor body, so this holds the account as it was
    // before the test account was set, ready for the destructor to put back.
    PublishAccount saved = GetPublishAccount();
    HttpServer first;
    HttpServer second{kSecondLocal};
    std::chrono::milliseconds replyLimit{kPatienceMs};
    HttpConnection::Clock clock;
    std::map<std::string, HttpConnection::Clock> clocks; // by host, in place of clock
    std::string unconnected;
    std::map<int, std::unique_ptr<Activity>> model;
    std::vector<int> refreshed;
    int pumps = 0;
    QString title;
    int range = -1;
    QStringList texts;
    std::function<void(int, WaitAbortDlg&)> onPump;
};

class AdminPublishTest : public ::testing::Test {
protected:
    void SetUp() override {
        boxes = std::make_shared<BoxRecorder>();
        InstallPrompter(boxes);
    }
    void TearDown() override {
        // The deleter does nothing because TestPrompter() returns a reference to an object that
        // this pointer does not own.
        InstallPrompter(std::shared_ptr<Prompter>(&TestPrompter(), [](Prompter*) {}));
    }
    std::shared_ptr<BoxRecorder> boxes;
    PublishHosts hosts;
};

TEST_F(AdminPublishTest, AHeatGoesToEveryHostPublishDataThenLaps) {
    Activity* heat = hosts.Add(17);
    // The edit time is read before publishing, so the test can build the two expected bodies
    // itself and compare them whole.
    const int edited = int(heat->GetMaxEdited().GetSeconds());
    EXPECT_TRUE(hosts.MakePublisher().Publish(heat));
    for (const HttpServer* server : {&hosts.first, &hosts.second}) {
        const auto requests = server->Requests();
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_NE(requests[0].head.find("publishactivity.php"), std::string::npos);
        EXPECT_EQ(requests[1].body, heat->GetJSON(edited));
        EXPECT_EQ(requests[2].body, heat->GetJSONAllLaps(edited));
    }
    EXPECT_EQ(hosts.title, "Test");
    // Three requests for one heat to each of two hosts make 6 steps.
    EXPECT_EQ(hosts.range, 6);
    EXPECT_EQ(hosts.refreshed, std::vector<int>{17});
    // The first two texts name different hosts, since a pass gives each host one request before
    // any host gets its next.
    EXPECT_EQ(hosts.texts.mid(0, 2), (QStringList{"127.0.0.1 17 publicerar", "127.0.0.2 17 publicerar"}));
    EXPECT_TRUE(boxes->boxes.empty());
}

TEST_F(AdminPublishTest, ACompetitionSendsItsHeatsHighestIdFirstNeverItself) {
    Activity* competition = hosts.Add(14);
    hosts.Add(15, 14);
    hosts.Add(16, 14);
    EXPECT_TRUE(hosts.MakePublisher().Publish(competition));
    const QStringList expected = {"publishactivity.php 16", "data.php data", "data.php laps",
                                  "publishactivity.php 15", "data.php data", "data.php laps"};
    EXPECT_EQ(PublishHosts::Requests(hosts.first), expected);
    EXPECT_EQ(PublishHosts::Requests(hosts.second), expected);
}

TEST_F(AdminPublishTest, ARefusingHostIsAskedAgainWhileTheOtherGoesOn) {
    Activity* heat = hosts.Add(17);
    // The queued refusal answers one request and the default accepts the rest. That is why
    // publishactivity.php appears twice for this host and the data requests once.
    hosts.first.Queue({kRefused});
    // A silent reply ends at the reply limit and the request is sent again. The silent host's
    // clock moves a millisecond a look and passes the limit once when the host holds the line, so
    // no answered request runs out of time however slow the run.
    int64_t looks = 0;
    // The reply limit is kPatienceMs here, so a single held connection adds one full limit to the
    // clock and ends the wait.
    hosts.clocks["127.0.0.2"] = [&] { return ++looks + hosts.second.Held() * int64_t(kPatienceMs); };
    hosts.second.Queue({"", true});
    EXPECT_TRUE(hosts.MakePublisher().Publish(heat));
    EXPECT_EQ(
        PublishHosts::Requests(hosts.first),
        (QStringList{"publishactivity.php 17", "publishactivity.php 17", "data.php data", "data.php laps"}));
    EXPECT_EQ(
        PublishHosts::Requests(hosts.second),
        (QStringList{"publishactivity.php 17", "publishactivity.php 17", "data.php data", "data.php laps"}));
    ASSERT_GE(hosts.texts.size(), 2);
    // The refusal is shown as the raw reply cut to 175 characters. It directly follows the first
    // host's own text, before the second host has its turn.
    EXPECT_EQ(hosts.texts[1], QString::fromStdString(kRefused.substr(0, 175)));
}

TEST_F(AdminPublishTest, AHeatGoneBetweenPassesIsNamedAndNotRead) {
    Activity* competition = hosts.Add(14);
    hosts.Add(15, 14);
    hosts.Add(16, 14);
    // Pumps 1 and 2 are the two hosts' turns in the first pass. At pump 3 both have been sent
    // publishactivity.php for heat 16, but no data for it yet.
    hosts.onPump = [this](int pump, WaitAbortDlg&) {
        if (pump == 3) {
            // The heat is taken out of its parent before it is destroyed, or the competition would
            // keep a pointer to freed memory.
            hosts.model[14]->RemoveActivity(hosts.model[16].get());
            hosts.model.erase(16);
        }
    };
    EXPECT_FALSE(hosts.MakePublisher().Publish(competition));
    // Heat 16 gets no data requests once it is gone, while heat 15 still gets all three. The
    // overall result is false all the same.
    const QStringList expected = {"publishactivity.php 16", "publishactivity.php 15", "data.php data",
                                  "data.php laps"};
    EXPECT_EQ(PublishHosts::Requests(hosts.first), expected);
    EXPECT_EQ(PublishHosts::Requests(hosts.second), expected);
    EXPECT_TRUE(hosts.texts.contains("127.0.0.1 16 saknas"));
    ASSERT_EQ(boxes->boxes.size(), 1u);
    EXPECT_EQ(boxes->boxes[0].text, "Aktivitet 16 finns inte längre och publicerades inte.");
    EXPECT_EQ(boxes->boxes[0].flags & 0xF0, MessageBox::MB_ICONERROR);
}

TEST_F(AdminPublishTest, CancelWhileAHostIsSilentEndsAtOnce) {
    // Each look at the clock of the wait is a second later, so a wait that outlasted the cancel
    // shows in seconds however fast or slow the machine is.
    int64_t now = 0;
    hosts.clock = [&] { return now += 1000; };
    hosts.replyLimit = HttpConnection::kReplyTimeLimit;
    constexpr int64_t kCancelLimitMs = 5000;
    Activity* heat = hosts.Add(17);
    hosts.first.SetDefault({"", true});
    int turns = 0;
    std::optional<int64_t> cancelledAt;
    QTimer clicks;
    QObject::connect(&clicks, &QTimer::timeout, [&] {
        // Events run on each turn of the wait for the silent host: press Cancel on the fifth.
        if (++turns != 5)
            return;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<WaitAbortDlg*>(w); dialog && dialog->isVisible()) {
                dialog->findChild<QPushButton*>(QString::number(WaitAbortDlg::IDC_CANCEL))->click();
                // click() runs the connected handlers before it returns, so this is the clock
                // reading just after the cancel took effect.
                cancelledAt = now;
            }
    });
    // A timer with interval 0 fires whenever Qt's event loop comes round, so it ticks along with
    // the event processing done inside Publish.
    clicks.start(0);
    EXPECT_FALSE(hosts.MakePublisher().Publish(heat));
    ASSERT_TRUE(cancelledAt) << "the wait ended before the cancel";
    // At 1000 ms a look, the limit of 5000 leaves room for at most five more looks at the clock
    // after the cancel.
    EXPECT_LE(now - *cancelledAt, kCancelLimitMs);
    EXPECT_TRUE(hosts.second.Requests().empty()) << "the cancel ended the passes";
}

TEST_F(AdminPublishTest, AnUnconnectedHostKeepsItsRequestWhileTheOtherGoesOn) {
    Activity* heat = hosts.Add(17);
    hosts.unconnected = "127.0.0.2";
    // Cancel at the second host's turn of the second pass.
    hosts.onPump = [](int pump, WaitAbortDlg& dialog) {
        if (pump == 4)
            dialog.OnTimetocancel();
    };
    EXPECT_FALSE(hosts.MakePublisher().Publish(heat));
    EXPECT_TRUE(hosts.texts.contains("127.0.0.2 17 ansluter"));
    EXPECT_TRUE(hosts.second.Requests().empty());
    // Pumps 3 and 4 form the second pass. The first host has had its data request at pump 3 when
    // the cancel comes at pump 4, so its laps are never sent.
    EXPECT_EQ(PublishHosts::Requests(hosts.first), (QStringList{"publishactivity.php 17", "data.php data"}));
}

TEST_F(AdminPublishTest, NothingSelectedSendsNothing) {
    EXPECT_FALSE(hosts.MakePublisher().Publish(nullptr));
    EXPECT_FALSE(hosts.MakePublisher().UnPublish(nullptr, true));
    // Connections are counted rather than requests, so even a line opened without sending anything
    // would fail the test.
    EXPECT_EQ(hosts.first.Connections() + hosts.second.Connections(), 0);
    EXPECT_TRUE(boxes->boxes.empty());
}

TEST_F(AdminPublishTest, WithdrawStopsAtTheFirstFailingHostAndShowsItsMessages) {
    Activity* heat = hosts.Add(17);
    EXPECT_TRUE(hosts.MakePublisher().UnPublish(heat, true));
    EXPECT_EQ(PublishHosts::Requests(hosts.first), QStringList{"unpublishactivity.php 17"});
    EXPECT_EQ(PublishHosts::Requests(hosts.second), QStringList{"unpublishactivity.php 17"});

    // Hosts in the configured order: 127.0.0.2 first.
    hosts.second.Queue({kRefused});
    EXPECT_FALSE(hosts.MakePublisher().UnPublish(heat, true));
    // The single request is the one from the successful withdrawal above.
    EXPECT_EQ(hosts.first.Requests().size(), 1u) << "the next host is not asked";
    ASSERT_GE(boxes->boxes.size(), 2u);
    EXPECT_EQ(boxes->boxes[0].text, QString::fromStdString(kRefused.substr(0, 175)));
    for (const auto& box : boxes->boxes)
        EXPECT_EQ(box.flags & 0xF0, MessageBox::MB_ICONERROR);

    boxes->boxes.clear();
    hosts.unconnected = "127.0.0.2";
    EXPECT_FALSE(hosts.MakePublisher().UnPublish(heat, true));
    EXPECT_EQ(hosts.first.Requests().size(), 1u);
    // The second host has seen the accepted and the refused withdrawal. The attempt while it is
    // unconnected adds no third.
    EXPECT_EQ(hosts.second.Requests().size(), 2u);
    // An unconnected host makes the withdrawal fail without a message box, unlike one that
    // refuses.
    EXPECT_TRUE(boxes->boxes.empty());
}

// The main window's commands on its selected activity.
class PublishingWindow : public TestKalveroDlg {
public:
    explicit PublishingWindow(PublishHosts& hosts) : m_Hosts(hosts) {}
    Activity* pGetSelectedActivity(int) override { return selected; }
    // Looks in the test's own model, so the commands find the same activities that the publisher
    // hooks do.
    Activity* pFindActivity(int id, bool) override {
        const auto found = m_Hosts.model.find(id);
        return found == m_Hosts.model.end() ? nullptr : found->second.get();
    }
    // The activities live in the test's model, so there is no table to reload after a command.
    void RefreshActivities(TableItem*, bool) override {}
    Activity* selected = nullptr;

private:
    PublishHosts& m_Hosts;
};

// The main window's own drop-in (F9), as the key runs it.
class DropInWindow : public TestKalveroDlg {
protected:
    // The qualified call goes straight to the program's own version and passes by whatever
    // TestKalveroDlg puts in its place.
    void MakeDropIn(int kind) override { CKalveroDlg::MakeDropIn(kind); }
};

class AdminPublishCommandTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        m_Db.Exec("INSERT INTO granteduser (granteduser, raceadmin) VALUES ('KALVEROROOT', 0)");
        // The refresh record and the shown date are shared across the process, so they are cleared
        // here and again in TearDown to keep one test's state from reaching the next.
        CCurrentRaceRecord::DeleteUserRefresh();
        DateToShow::Instance().Clear();
        user = m_Db.CreateUser("PUBLISHER", "pw", true);
        // The program's own clock held still; the server's day is read once by the tests that need it.
        const int64_t now = std::time(nullptr);
        RaceClock::SetLocalClock([now] { return now; });
    }
    void TearDown() override {
        InstallWizardChooser(nullptr);
        InstallWizardSheetRunner(nullptr);
        RaceClock::SetLocalClock({});
        DateToShow::Instance().Clear();
        CCurrentRaceRecord::DeleteUserRefresh();
        ShellTest::TearDown();
    }
    void LogOn(CKalveroDlg& window) {
        // These tests create their windows directly, so the initialisation has to be called here,
        // before the log-on.
        window.OnInitDialog();
        LogOnAs(window, user, "pw");
        ASSERT_TRUE(window.GetDB()->IsOpen());
    }
    // Compared before and after a command, the highest id tells whether an activity was added and
    // which one it is.
    QString Newest() { return m_Db.Value("SELECT max(autoid) FROM activity"); }

    PublishHosts hosts;
    QString user;
};

// A new race goes after the day's latest race: one at 23:58 dates it past midnight, as a race
// made in the last minutes of the day is. It is still loaded and published.
TEST_F(AdminPublishCommandTest, ANewRaceIsPublishedWhenTheSettingsAskForIt) {
    // The wizard's first race type is a drop-in one.
    SetDbSetting(63, "1");
    // Setting 63 governs new races and 64 drop-ins. Both are on, so the race is published
    // whichever of the two applies to the type the wizard picks.
    SetDbSetting(64, "1");
    InstallWizardChooser([](QWidget*) { return NewRaceWizard::Rental; });
    InstallWizardSheetRunner([](WizardSheet& sheet) { return sheet.WizButtons() == WizButton::Next; });
    // Past the day of the late race, whichever day the server has come to since.
    const QString day = "DATE '" + m_Db.Value("SELECT current_date") + "'";
    for (const bool lateRace : {false, true}) {
        SCOPED_TRACE(lateRace ? "after a race at 23:58" : "now");
        // The relday column gets the days since 2000-01-01, as PostgreSQL subtracts two dates into
        // a whole number: 2 January 2000 would give 1.
        if (lateRace)
            m_Db.Exec(
                "INSERT INTO activity (name, status, flags, date, relday) VALUES ('Late', 'Prepared', 0, " +
                day + " + time '23:58', " + day + " - date '2000-01-01')");
        // The servers keep the requests of the earlier round, so the counts are noted here and the
        // list is later read from that point on.
        const size_t first = hosts.first.Requests().size(), second = hosts.second.Requests().size();
        TestKalveroDlg window;
        LogOn(window);
        window.OnCommand(104);
        const QString id = Newest();
        ASSERT_FALSE(id.isEmpty());
        // Confirms that the new race really fell on the following day; without that, this round
        // would repeat the first one.
        if (lateRace) {
            ASSERT_EQ(m_Db.Value("SELECT date::date > " + day + " FROM activity WHERE autoid=" + id), "t");
        }
        const QStringList requests = PublishHosts::Requests(hosts.first, first);
        ASSERT_FALSE(requests.isEmpty());
        EXPECT_EQ(requests[0], "publishactivity.php " + id);
        EXPECT_EQ(PublishHosts::Requests(hosts.second, second), requests);
        EXPECT_NE(window.pFindActivity(id.toInt(), false), nullptr) << "the new race is shown";
    }
}

// F9 builds a drop-in session and publishes it when the drop-in setting asks, never for the
// setting of new races.
TEST_F(AdminPublishCommandTest, ADropInIsPublishedWhenTheDropInSettingAsks) {
    struct Case {
        const char* newRaces;
        const char* dropIns;
        bool published;
    };
    // The two settings are opposed in both cases, which shows which one decides: new races off
    // with drop-ins on must publish, and the reverse must not.
    for (const Case& c : {Case{"0", "1", true}, Case{"1", "0", false}}) {
        SCOPED_TRACE(c.dropIns);
        SetDbSetting(63, c.newRaces);
        SetDbSetting(64, c.dropIns);
        const size_t first = hosts.first.Requests().size(), second = hosts.second.Requests().size();
        const QString before = Newest();
        DropInWindow window;
        LogOn(window);
        // 120 is the virtual key code of F9, 0x78 in hexadecimal.
        EXPECT_TRUE(window.KeyDown(120));
        const QString id = Newest();
        ASSERT_NE(id, before) << "a drop-in was built";
        if (c.published) {
            const QStringList requests = PublishHosts::Requests(hosts.first, first);
            ASSERT_FALSE(requests.isEmpty());
            EXPECT_EQ(requests[0], "publishactivity.php " + id);
            EXPECT_EQ(PublishHosts::Requests(hosts.second, second), requests);
        } else {
            EXPECT_EQ(hosts.first.Requests().size() + hosts.second.Requests().size(), first + second);
        }
    }
    EXPECT_TRUE(boxes->boxes.empty());
}

TEST_F(AdminPublishCommandTest, CommandsSayOkOnlyWhenEveryHostAccepted) {
    PublishingWindow window(hosts);
    window.OnCommand(802);
    window.OnCommand(803);
    EXPECT_TRUE(boxes->boxes.empty()) << "nothing selected";
    EXPECT_EQ(hosts.first.Connections(), 0);

    window.selected = hosts.Add(17);
    window.OnCommand(802);
    window.OnCommand(803);
    ASSERT_EQ(boxes->boxes.size(), 2u);
    for (const auto& box : boxes->boxes) {
        EXPECT_EQ(box.text, "OK");
        EXPECT_EQ(box.flags & 0xF0, MessageBox::MB_ICONWARNING);
    }
    boxes->boxes.clear();
    // One refusal is enough here, because withdrawing stops at the first failing host, where
    // publishing would ask it again.
    hosts.second.Queue({kRefused});
    window.OnCommand(803);
    for (const auto& box : boxes->boxes)
        EXPECT_NE(box.text, "OK");
}

} // namespace
