#pragma once

#include "keldra/db/currentracerecord.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/raceclock.h"
#include "quorlap/service/datetoshow.h"
#include "tests/db/racerows.h"
#include "tests/quorlap/shell_support.h"

#include <ctime>
#include <initializer_list>

// Rows of a race dated on the day the test holds.
struct DayRows : RaceRows {
    QString day; // as SQL
    int Activity(const QString& name, const QString& status = "Prepared", int parent = 0) const {
        const int id = RaceRows::Activity(name, status, parent);
        Set(id, "date=" + day);
        return id;
    }
};

// Today's races of the test database as the main window shows them: the tree in plain view,
// the owner of the change stamps, empty caches and the local clock in the test's hand. The day
// is the server's when the test starts and stays so, midnight or not: new activities get it and
// the shown date follows a server clock held at its noon.
class MainWindowDayTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        SetValueGeneralSettings(23, 0, nullptr);
        SetValueGeneralSettings(18, 1, nullptr);
        rows.RootUser();
        CCurrentRaceRecord::DeleteUserRefresh();
        DateToShow::Instance().Clear();
        now = std::time(nullptr);
        RaceClock::SetLocalClock([this] { return now; });
        today = m_Db.Value("SELECT current_date");
        rows.day = "DATE '" + today + "'";
        MiCDateTime noon(0);
        ASSERT_TRUE(noon.SetAsDateTime(today + " 12:00:00", MiCDateTime::DateAndTime));
        DateToShow::Instance().SetServerClock([noon] { return noon; });
        DateToShow::Instance().SetDate(noon);
    }
    void TearDown() override {
        DateToShow::Instance().SetServerClock({});
        DateToShow::Instance().SetDate(DateToShow::Instance().ServerTime());
        DateToShow::Instance().Clear();
        CCurrentRaceRecord::DeleteUserRefresh();
        RaceClock::SetLocalClock({});
        ShellTest::TearDown();
    }

    // The real main window logged on as a new race administrator, the day loaded and these
    // races' participants with it, as the tree shows them.
    template <class Window>
    void LogOnToDay(Window& window, const QString& user, std::initializer_list<int> races) {
        window.OnInitDialog();
        LogOnAs(window, m_Db.CreateUser(user, "pw", true), "pw");
        ASSERT_TRUE(window.GetDB()->IsOpen());
        window.GetAllActivity(0, nullptr);
        for (int id : races)
            window.RefreshActivities(window.pFindActivity(id, false), true);
        window.RefreshTree();
        ProcessPosted();
    }
    template <class Window> static void LogOff(Window& window) {
        if (window.GetDB()->IsOpen())
            window.CloseDbDirect();
    }

    DayRows rows{{m_Db}, QString()};
    int64_t now = 0;
    QString today; // YYYY-MM-DD
};
