// Logging off, or quitting, while a heat runs or stands paused and its properties are shown:
// nothing reads the database once the connection is closed.
#include "quorlap/main/activitydlg.h"
#include "quorlap/main/activitytreewidget.h"
#include "quorlap/main/kalverodlgids.h"
#include "tests/quorlap/mainwindow_day.h"

namespace {

class HeatsWindow : public TestKalveroDlg {
public:
    explicit HeatsWindow(std::unique_ptr<CKalveroDB> db) : TestKalveroDlg(std::move(db)) {}
    using CKalveroDlg::RefreshTree;
};

class LogOffWithHeats : public MainWindowDayTest {
protected:
    // A failed assertion ends a test body early with the window still logged on, so the log-off
    // happens here. A round that ran to its end has already reset the pointer, hence the null
    // check. The window must be gone before the base class takes its own parts down.
    void TearDown() override {
        if (window)
            LogOff(*window);
        window.reset();
        MainWindowDayTest::TearDown();
    }
    // A race whose heat has the status; the heat is selected and its properties shown.
    void ShowHeat(const QString& status, const QString& user) {
        const int race = rows.Activity("Race", "Running");
        const int heat = rows.Activity("Heat", status, race);
        // There is no WHERE, so the race and its heat both get their day number, counted from
        // 2000-01-01: a date of 2000-01-03 gives 2.
        m_Db.Exec("UPDATE activity SET relday=date::date - DATE '2000-01-01',when_to_finish='600',"
                  "who_to_finish='Time'");
        m_Db.Exec(
            QStringLiteral("INSERT INTO participant (activity,active,startpos) VALUES (%1,1,1),(%2,1,1)")
                .arg(race)
                .arg(heat));
        window = std::make_unique<HeatsWindow>(std::make_unique<CKalveroDB>());
        LogOnToDay(*window, user, {race, heat});
        // An ASSERT leaves just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
        // as well.
        ASSERT_TRUE(window->GetTree()->SelectActivity(heat));
        ProcessPosted();
        ASSERT_EQ(window->GetActivityPanel()->Logic().ActivityId(), heat);
    }

    std::unique_ptr<HeatsWindow> window;
};

TEST_F(LogOffWithHeats, NoErrorWhenLoggingOffOrQuittingWithARunningOrPausedHeat) {
    struct Case {
        const char* status;
        bool quit;
    };
    const Case cases[] = {{"Running", false}, {"Stopped", false}, {"Running", true}, {"Stopped", true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.status) + (c.quit ? " quit" : " log-off"));
        // Empty tables keep the UPDATE in ShowHeat to the race and heat of this round.
        m_Db.Exec("DELETE FROM participant; DELETE FROM activity");
        ASSERT_NO_FATAL_FAILURE(ShowHeat(c.status, QStringLiteral("OFFHEAT%1").arg(++n)));
        // The counts are taken after the log-on, so mid() below returns only what the log-off
        // adds: with 12 lines before and 12 after, mid(12) is empty.
        const int debugLines = static_cast<int>(LogLines("debug.txt").size());
        const int dbErrors = static_cast<int>(LogLines("dberror.txt").size());
        boxes->boxes.clear();
        if (c.quit) {
            window->show();
            boxes->answers.push_back(MessageBox::IDYES); // the question about the running heat
            EXPECT_TRUE(window->close());
        } else {
            window->OnCommand(KalveroCmd::LogOff);
        }
        // Work still queued by the log-off runs now, with the connection closed; a late read would
        // show up in the logs or as a box.
        ProcessPosted();
        EXPECT_FALSE(window->GetDB()->IsOpen());
        QStringList texts;
        // The low four bits of the flags hold the set of buttons, so a yes/no question is
        // recognised whatever icon it has. Any other box counts as an error message.
        for (const auto& box : boxes->boxes)
            if ((box.flags & 0xF) != MessageBox::MB_YESNO)
                texts << box.text;
        EXPECT_TRUE(texts.isEmpty()) << texts.join('|').toStdString();
        EXPECT_EQ(LogLines("dberror.txt").mid(dbErrors), QStringList());
        EXPECT_EQ(LogLines("debug.txt").mid(debugLines), QStringList());
        // ShowHeat builds the next window before its assignment would destroy the old one; the
        // reset avoids two windows at once.
        window.reset();
    }
}

} // namespace
