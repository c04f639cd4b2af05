/*
 * Tick a RefreshStamper by hand, with a recorder in place of the server, and check which stamp
 * goes out on which tick. The flags belong to the test and carry the open work from one tick to
 * the next; the stamper itself only remembers how long it has held back. Tick hands a stamp type
 * to one callback and trace text to the other, and its result tells whether the timer must keep
 * running.
 */
#include "quorlink/refreshflags.h"
#include "quorlink/refreshstamper.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {
struct Recorder {
    QStringList stamps;
    QStringList traces;
    MiCDateTime lapTime{0, 0};
    bool fail = false;
    // The callable keeps a pointer to this recorder, so the recorder must outlive it. It looks at
    // fail on each call and throws before noting anything, so a failed stamp never shows up in
    // stamps.
    RefreshStamper::Stamp Stamp() {
        return [this](const QString& type, const MiCDateTime* time) {
            if (fail)
                throw std::runtime_error("server gone");
            stamps << type;
            if (time)
                lapTime = *time;
        };
    }
    RefreshStamper::Trace Trace() {
        return [this](const QString& text) { traces << text; };
    }
};
} // namespace

TEST(RefreshStamper, OneStampPerTickInItsOrderThenTheTimerStops) {
    RefreshFlags flags;
    flags.lapInserted = flags.participantFinished = flags.heatStatusChanged = true;
    flags.participantCreated = flags.participantChanged = true;
    RefreshStamper stamper;
    Recorder r;
    const MiCDateTime lap(1'700'000'000, 250000);
    std::vector<bool> running;
    for (int tick = 0; tick < 5; ++tick)
        running.push_back(stamper.Tick(false, flags, lap, r.Stamp(), r.Trace()));
    // Five flags give only four stamps, so two of them share one. The fifth tick finds no flag
    // left, sends nothing and returns false.
    EXPECT_EQ(r.stamps, (QStringList{"U_PARTICIPANT", "LAP", "U_PARTICIPANT", "U_ACTIVITY"}));
    EXPECT_EQ(r.lapTime, lap);
    EXPECT_EQ(running, (std::vector<bool>{true, true, true, true, false}));
    EXPECT_EQ(r.traces, QStringList{"Heat was finished"});
    EXPECT_FALSE(flags.Any());
}

TEST(RefreshStamper, PacketsGoingOutHoldStampsBackAtMostTenTicks) {
    RefreshFlags flags;
    flags.lapInserted = true;
    RefreshStamper stamper;
    Recorder r;
    // A client that never reads: the "LAP" stamp comes on the eleventh tick, 6.6 s after the insert.
    for (int tick = 0; tick < RefreshStamper::MaxWaitTicks; ++tick)
        EXPECT_TRUE(stamper.Tick(true, flags, MiCDateTime(), r.Stamp(), r.Trace()));
    EXPECT_TRUE(r.stamps.isEmpty());
    EXPECT_EQ(r.traces.size(), RefreshStamper::MaxWaitTicks);
    EXPECT_EQ(r.traces.front(), "Waiting for all packest to be send");
    EXPECT_TRUE(stamper.Tick(true, flags, MiCDateTime(), r.Stamp(), r.Trace()));
    EXPECT_EQ(r.stamps, QStringList{"LAP"});
    // The same stuck client does not hold back the next stamp again.
    flags.heatStatusChanged = true;
    EXPECT_TRUE(stamper.Tick(true, flags, MiCDateTime(), r.Stamp(), r.Trace()));
    EXPECT_EQ(r.stamps, (QStringList{"LAP", "U_ACTIVITY"}));
    // Once the packets are out, a later burst waits again.
    flags.lapInserted = true;
    // This tick sends the third stamp and, with no packets pending, ends the waiver. The busy tick
    // after it holds the new lap back, so the count stays at 3.
    stamper.Tick(false, flags, MiCDateTime(), r.Stamp(), r.Trace());
    flags.lapInserted = true;
    EXPECT_TRUE(stamper.Tick(true, flags, MiCDateTime(), r.Stamp(), r.Trace()));
    EXPECT_EQ(r.stamps.size(), 3);
}

TEST(RefreshStamper, FailedStampKeepsItsFlag) {
    RefreshFlags flags;
    flags.lapInserted = true;
    RefreshStamper stamper;
    Recorder r;
    r.fail = true;
    // The exception has to leave Tick with the flag still set; clearing it before the stamp
    // succeeded would lose the refresh.
    EXPECT_THROW(stamper.Tick(false, flags, MiCDateTime(), r.Stamp(), r.Trace()), std::runtime_error);
    EXPECT_TRUE(flags.lapInserted);
    r.fail = false;
    // The flag is not set again here: the retry lives on what the failed tick left behind.
    stamper.Tick(false, flags, MiCDateTime(), r.Stamp(), r.Trace());
    EXPECT_EQ(r.stamps, QStringList{"LAP"});
}
