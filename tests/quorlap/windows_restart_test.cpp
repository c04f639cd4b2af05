/*
 * Checks that a restart of one heat, made by another program in the database, is noticed even when
 * a newer live lap of a different heat has come in before the next load. The rows are written with
 * chosen edit times, loaded through the manager and counted per participant. The order of these
 * times is the heart of it: the voided laps are older than the live lap.
 */
#include "tests/quorlap/activitymanager_fixture.h"

#include <gtest/gtest.h>

namespace {

// Counts only laps with status 0 or 5, so a lap voided with status 3 drops out. A missing heat or
// participant gives -1, which keeps it apart from a participant with no counting laps.
int CountingLaps(const Activity* heat, int participant) {
    const ParticiPant* p = heat ? heat->GetParticiPant(participant) : nullptr;
    if (!p)
        return -1;
    int n = 0;
    for (auto it = p->GetLaps_begin(); it != p->GetLaps_end(); ++it)
        n += ((*it)->status == 0 || (*it)->status == 5) ? 1 : 0;
    return n;
}

} // namespace

using WindowsRestartSeenElsewhere = ManagerTest;

TEST_F(WindowsRestartSeenElsewhere, LiveLapsOfOneHeatDoNotHideAnotherHeatsRestart) {
    const int x = Act("X", "Running");
    const int y = Act("Y", "Running");
    const int px = Part(x, Person("Ann", "A"), Car(1));
    const int py = Part(y, Person("Bo", "B"), Car(2));
    const QString before = "clock_timestamp()::timestamp - interval '3 minutes'";
    LapRow(1, px, 60000, 60000, before);
    LapRow(2, px, 120000, 60000, before);
    External("U_ACTIVITY");
    External("U_PARTICIPANT");
    External("LAP");
    Load();
    ASSERT_EQ(CountingLaps(Find(x), px), 2);

    // Another program restarts X: its laps are voided and it stands prepared again.
    m_Db.Exec(
        QStringLiteral("UPDATE lap SET status=3, edited=clock_timestamp()::timestamp - interval '1 minute' "
                       "WHERE participant=%1")
            .arg(px));
    m_Db.Exec(QStringLiteral("UPDATE activity SET status='Prepared', edited=clock_timestamp()::timestamp "
                             "WHERE autoid=%1")
                  .arg(x));
    External("U_ACTIVITY");
    External("LAP");
    // Meanwhile a live lap of Y arrives over the link and marks the laps as seen.
    LapRow(3, py, 60000, 60000);
    auto* live = new Lap(3);
    live->passingTime = 60000;
    live->lapTime = 60000;
    // Edited 30 seconds ago, while the voiding of X's laps is dated one minute back. Reading only
    // what is newer than the newest known lap would therefore miss the voided ones.
    live->edited = MiCDateTime(std::time(nullptr) - 30);
    ASSERT_TRUE(manager.AddLap(y, py, live));
    {
        CCurrentRaceRecord refresh(&conn);
        // The stamp lies 7200 seconds, two hours, ahead, and the reader asks for it at once, so it
        // has already seen a LAP change with that time.
        refresh.SetRefreshItem(QStringLiteral("LAP"), MiCDateTime(std::time(nullptr) + 7200));
        refresh.RefreshItemExist(QString::fromLatin1(ActivityManager::Reader), QStringLiteral("LAP"));
    }

    Load();
    ASSERT_EQ(Find(x)->GetStatus(), "Prepared");
    EXPECT_EQ(CountingLaps(Find(x), px), 0) << "voided laps count no more";
    EXPECT_EQ(CountingLaps(Find(y), py), 1);

    // The heat's next run counts only its new laps.
    LapRow(4, px, 180000, 60000);
    m_Stamps = 180; // later than the live lap's time
    External("LAP");
    Load();
    manager.RefreshActivities(Find(x), false);
    // Three rows belong to this participant by now: laps 1 and 2 are void, so only lap 4 counts.
    EXPECT_EQ(CountingLaps(Find(x), px), 1);
}
