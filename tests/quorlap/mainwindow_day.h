#pragma once

#include "keldra/db/currentracerecord.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/raceclock.h"
#include "quorlap/main/datetoshow.h"
#include "tests/db/racerows.h"
#include "tests/quorlap/shell_support.h"

#include <ctime>

// Today's races of the test database as the main window shows them: the tree in plain view,
// the owner of the change stamps, empty caches and the local clock in the test's hand.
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
    }
    void TearDown() override {
        DateToShow::Instance().Clear();
        CCurrentRaceRecord::DeleteUserRefresh();
        RaceClock::SetLocalClock({});
        ShellTest::TearDown();
    }

    RaceRows rows{m_Db};
    int64_t now = 0;
};
