/*
 * Checks what the entry trace leaves in debug.txt. The log folder and level belong to DebugLog as
 * a whole, so the fixture points them at a temporary folder for one test and resets them
 * afterwards. Each test makes the calls, then reads the log back as text and searches it.
 */
#include "keldra/util/debuglog.h"
#include "tests/model/racebuilder.h"
#include "tests/support/tempdir.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {
// The function-entry trace (level bit 2) of one test, in a folder of its own.
class EntryTrace : public ::testing::Test {
protected:
    void SetUp() override {
        m_OldDir = DebugLog::GetDebugDirectory();
        DebugLog::SetDebugDirectory(m_Dir.Path());
        DebugLog::SetDebugLevel(DebugLevel::Entry);
    }
    void TearDown() override {
        DebugLog::SetDebugLevel(0);
        DebugLog::SetDebugDirectory(m_OldDir);
    }
    QString Log() const {
        QFile f(DebugLog::PathFor("debug.txt"));
        // A log that cannot be opened reads as an empty string, so the searches fail instead of
        // the read.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    TempDir m_Dir;
    QString m_OldDir;
};
} // namespace

TEST_F(EntryTrace, InvalidActivitySaysWhy) {
    RaceBuilder race;
    race.Driver(1);
    race.activity().SetRefreshLapFlag(false);
    EXPECT_FALSE(race.activity().IsValid());
    EXPECT_TRUE(Log().contains("Activity::operator int() const mAutoId(100) refreshPP (1) MayHaveLap()(1) "
                               "refreshLap (0) NeedRefreshLap() (1)"))
        << Log().toStdString();
}

TEST_F(EntryTrace, JsonWritersTraceTheirEntry) {
    RaceBuilder race;
    ParticiPant* p = race.Driver(1);
    std::stringstream out;
    const ParticiPantList& list = race.activity().GetParticipants();
    p->GetJSON(out, 1, ShowLaptimeTime, list.begin(), list.begin(), list.end());
    p->GetJSONAllLaps(out);
    const QString log = Log();
    EXPECT_TRUE(log.contains("ParticiPant::GetJSON")) << log.toStdString();
    EXPECT_TRUE(log.contains("ParticiPant::GetJSONAllLaps"));
    // No call here asks for this gap; the writers reach it themselves while building their output.
    EXPECT_TRUE(log.contains("ParticiPant::GetGapFirstFormatLapTime"));
    EXPECT_TRUE(log.contains("6001"));
}
