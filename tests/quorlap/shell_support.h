#pragma once

#include "keldra/db/kalverodb.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/prompter.h"
#include "quorlap/dialog/logindlg.h"
#include "quorlap/main/kalverodlg.h"
#include "quorlap/main/kalverodlgids.h"
#include "quorlap/main/keystate.h"
#include "quorlap/main/newracecommand.h"
#include "tests/support/dbfixture.h"
#include "tests/support/recordingprompter.h"

#include <QCoreApplication>
#include <deque>
#include <memory>
#include <vector>

// Answers the log-on dialog from a script; an empty script cancels.
class ScriptedLoginAsker : public LoginAsker {
public:
    struct Answer {
        QString first, second, third;
    };
    bool Ask(QWidget*, int mode, QString& first, QString& second, QString& third) override {
        modes.push_back(mode);
        if (answers.empty())
            return false;
        first = answers.front().first;
        second = answers.front().second;
        third = answers.front().third;
        answers.pop_front();
        return true;
    }
    std::deque<Answer> answers;
    std::vector<int> modes;
};

// Records each box with its flags.
class BoxRecorder : public Prompter {
public:
    struct Box {
        QString text, title;
        int flags;
    };
    int Ask(const QString& text, const QString& title, int flags) override {
        boxes.push_back({text, title, flags});
        if (answers.empty())
            return (flags & 0xF) == MessageBox::MB_YESNO ? MessageBox::IDYES : MessageBox::IDOK;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::vector<Box> boxes;
    std::deque<int> answers;
};

// The main window as the tests drive it: hooks record what the other parts would do.
class TestKalveroDlg : public CKalveroDlg {
public:
    // The poll and the idle minutes count periods: they tick only when the test calls them.
    explicit TestKalveroDlg(std::unique_ptr<CKalveroDB> db = nullptr) : CKalveroDlg(nullptr, std::move(db)) {
        HoldTimers({KalveroTimer::Poll, KalveroTimer::Idle});
    }
    std::vector<const Activity*> loaded;
    std::vector<Activity*> running;
    bool hasRunningList = false;
    int toolbarCommand = 0;
    int dropIns = 0;
    int polls = 0;

    std::vector<Activity*>* pGetRunningActivitys() override { return hasRunningList ? &running : nullptr; }

protected:
    std::vector<const Activity*> LoadedActivities() override { return loaded; }
    int ToolbarCommandForKey(int, bool) override { return toolbarCommand; }
    void MakeDropIn(int count) override { dropIns += count; }
    void RefreshPoll() override { ++polls; }
};

// A fresh database, scripted log-on answers and recorded boxes for each test.
class ShellTest : public DbTest {
protected:
    void SetUp() override {
        asker = std::make_shared<ScriptedLoginAsker>();
        InstallLoginAsker(asker);
        boxes = std::make_shared<BoxRecorder>();
        InstallPrompter(boxes);
        HoldModifiers(Qt::KeyboardModifiers());
        // A new race asked for by a key or button would otherwise wait for a person.
        InstallWizardChooser([](QWidget*) { return std::optional<NewRaceWizard>(); });
    }
    void TearDown() override {
        InstallLoginAsker(nullptr);
        InstallPrompter(std::shared_ptr<Prompter>(&TestPrompter(), [](Prompter*) {}));
        HoldModifiers(std::nullopt);
        InstallWizardChooser(nullptr);
    }
    // A database setting, written as the cluster's superuser.
    void SetDbSetting(int id, const QString& value) {
        m_Db.Exec(QStringLiteral("INSERT INTO generalsetting (autoid, value) VALUES (%1, '%2') "
                                 "ON CONFLICT (autoid) DO UPDATE SET value = EXCLUDED.value")
                      .arg(id)
                      .arg(value));
    }
    std::unique_ptr<TestKalveroDlg> MakeWindow(std::unique_ptr<CKalveroDB> db = nullptr) {
        auto window = std::make_unique<TestKalveroDlg>(std::move(db));
        window->OnInitDialog();
        window->SetBeepHook([this](int hz, int ms) { beeps.push_back({hz, ms}); });
        return window;
    }
    // Logs on with the answers given; the window is left as OpenDb leaves it.
    void LogOnAs(CKalveroDlg& window, const QString& user, const QString& password) {
        asker->answers.push_back({user, password, QString()});
        window.OpenDb();
    }
    void ProcessPosted() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    std::shared_ptr<ScriptedLoginAsker> asker;
    std::shared_ptr<BoxRecorder> boxes;
    std::vector<std::pair<int, int>> beeps;
};
