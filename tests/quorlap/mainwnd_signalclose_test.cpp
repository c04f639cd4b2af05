#include "keldra/model/activity.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/inifile.h"
#include "keldra/widgets/boxprompter.h"
#include "keldra/widgets/signalclose.h"
#include "tests/db/testwindows.h"
#include "tests/quorlap/shell_support.h"
#include "tests/quorlink/signaldefaults.h"
#include "tests/quorlink/waitfor.h"
#include "tests/support/patience.h"

#include <QTimer>
#include <csignal>
#include <functional>
#include <optional>

namespace {

// The program's boxes, real ones; a signal may come as one opens.
class SignalledBoxes : public Prompter {
public:
    std::function<void(const QString&)> onAsk;
    QStringList texts;
    int Ask(const QString& text, const QString& title, int flags) override {
        texts << text;
        if (onAsk)
            onAsk(text);
        return m_Boxes.Ask(text, title, flags);
    }
    void EndUnattended() override { m_Boxes.EndUnattended(); }

private:
    BoxPrompter m_Boxes{QStringLiteral("Quorlap")};
};

// The log-on dialog: answered from the script, or the real dialog when the script is empty.
class SignalledLogOn : public LoginAsker {
public:
    std::function<void()> onAsk;
    std::optional<ScriptedLoginAsker::Answer> answer;
    int asked = 0;
    bool Ask(QWidget* parent, int mode, QString& first, QString& second, QString& third) override {
        ++asked;
        if (onAsk)
            onAsk();
        if (!std::exchange(answer, std::nullopt).has_value())
            return DialogLoginAsker().Ask(parent, mode, first, second, third);
        first = m_Answer.first;
        second = m_Answer.second;
        return true;
    }
    void Script(const QString& user, const QString& password) {
        m_Answer = {user, password, QString()};
        answer = m_Answer;
    }

private:
    ScriptedLoginAsker::Answer m_Answer;
};

// Whatever the program is doing when the signal comes.
enum class Moment { LogOnDialog, LoggingOn, CloseQuestion, ReconnectWait };
const char* Name(Moment m) {
    switch (m) {
    case Moment::LogOnDialog:
        return "the log-on dialog is open";
    case Moment::LoggingOn:
        return "the user is logging on";
    case Moment::CloseQuestion:
        return "the close asks about the running heat";
    case Moment::ReconnectWait:
        return "the database is waited for";
    }
    return "";
}

// The program's start, as its entry point wires it: the window runs its own loop, signals to
// this process go to it through the signal close, and a database wait gives up on them.
class MainWindowSignalClose : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // No Quorlink to reach: the link fails at once.
        SetDbSetting(30, "1");
        waits = std::make_shared<WindowLog>();
        InstallProgressWindows(SignalClose::CancelledOnSignal(std::make_shared<ScopedTestWindows>(waits)));
        InstallLoginAsker(logOn);
    }
    void TearDown() override {
        InstallProgressWindows(nullptr);
        ShellTest::TearDown();
    }
    bool UserConnected(const QString& user) const {
        return m_Db.Value(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = '%1' AND "
                                         "usename = '%2'")
                              .arg(m_Db.Name(), user)) != "0";
    }

    SignalDefaults signalDefaults;
    std::shared_ptr<WindowLog> waits;
    std::shared_ptr<SignalledBoxes> signalledBoxes = std::make_shared<SignalledBoxes>();
    std::shared_ptr<SignalledLogOn> logOn = std::make_shared<SignalledLogOn>();
};

} // namespace

// Each signal, once or twice, closes the window as its close box does: the user is logged off
// and the window's place is kept; nobody is asked anything the close would wait for.
TEST_F(MainWindowSignalClose, ASignalClosesTheProgramWithTheLogOffWhateverItFinds) {
    const struct {
        int signal;
        Moment moment;
        int times;
    } cases[] = {
        {SIGTERM, Moment::LogOnDialog, 1},   {SIGINT, Moment::LogOnDialog, 2},
        {SIGHUP, Moment::LogOnDialog, 1},    {SIGTERM, Moment::LoggingOn, 2},
        {SIGINT, Moment::LoggingOn, 1},      {SIGHUP, Moment::LoggingOn, 1},
        {SIGTERM, Moment::CloseQuestion, 1}, {SIGINT, Moment::CloseQuestion, 1},
        {SIGHUP, Moment::CloseQuestion, 2},  {SIGTERM, Moment::ReconnectWait, 1},
        {SIGINT, Moment::ReconnectWait, 2},  {SIGHUP, Moment::ReconnectWait, 1},
    };
    const QString user = m_Db.CreateUser("SIG", "pw", true);
    Activity heat(5, "Heat");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + " " + std::to_string(c.times) + "x while " +
                     Name(c.moment));
        // The boxes of a new run of the program: none answers for nobody yet.
        signalledBoxes = std::make_shared<SignalledBoxes>();
        InstallPrompter(signalledBoxes);
        logOn->asked = 0;
        logOn->onAsk = nullptr;
        waits->onStep = nullptr;
        m_Db.AllowConnections(true);
        TestKalveroDlg window;
        // The window loads the language file.
        const QString question = CMiString::GetLangString(335);
        window.Profile().DeleteKey("CKalveroDlg", "CKalveroDlgRIGHT");
        SignalClose closer([&window] { window.CloseBySignal(); });
        const auto signalNow = [&] {
            for (int i = 0; i < c.times; ++i)
                raise(c.signal);
        };
        // Done in the window's loop, once the log-on is over.
        const auto afterLogOn = [&](std::function<void()> action) {
            logOn->onAsk = [&window, action] { QTimer::singleShot(0, &window, action); };
        };
        switch (c.moment) {
        case Moment::LogOnDialog:
            logOn->onAsk = signalNow;
            break;
        case Moment::LoggingOn:
            logOn->Script(user, "pw");
            logOn->onAsk = signalNow;
            break;
        case Moment::CloseQuestion:
            logOn->Script(user, "pw");
            window.hasRunningList = true;
            window.running = {&heat};
            signalledBoxes->onAsk = [&](const QString& text) {
                if (text == question)
                    signalNow();
            };
            afterLogOn([&window] { window.close(); });
            break;
        case Moment::ReconnectWait:
            logOn->Script(user, "pw");
            waits->steps = 0;
            waits->onStep = [&](int step) {
                if (step == 1)
                    signalNow();
            };
            // The first tick of the idle timer reads the idle limit from a server gone away.
            afterLogOn([&] {
                m_Db.AllowConnections(false);
                m_Db.Terminate(window.GetDB()->BackendPid());
                window.OnTimer(KalveroTimer::Idle);
            });
            break;
        }
        // Only a window that does not close meets this.
        bool stuck = false;
        QTimer::singleShot(kPatienceMs, &window, [&] {
            stuck = true;
            window.done(0);
        });
        window.Run();
        m_Db.AllowConnections(true);
        ASSERT_FALSE(stuck) << "the window did not close";
        EXPECT_EQ(logOn->asked, 1) << "no log-on asked for after the signal";
        EXPECT_FALSE(window.GetDB()->IsOpen());
        // The server drops a closed session from its list once the backend has ended.
        EXPECT_TRUE(WaitFor([&] { return !UserConnected(user); }));
        EXPECT_FALSE(
            IniFile(window.Profile().Path()).GetProfileString("CKalveroDlg", "CKalveroDlgRIGHT").isEmpty())
            << "the window's place is kept";
        // The log-off of the lost connection says so to nobody, before or after the close.
        QStringList asked = signalledBoxes->texts;
        asked.removeAll(CMiString::GetLangString(24581));
        EXPECT_EQ(asked, c.moment == Moment::CloseQuestion ? QStringList{question} : QStringList{})
            << signalledBoxes->texts.join('\n').toStdString();
        if (c.moment == Moment::ReconnectWait) {
            EXPECT_GE(waits->steps, 1);
        }
    }
}
