#include "keldra/util/inifile.h"
#include "keldra/util/paths.h"
#include "tests/quorlink/insertionharness.h"
#include "tests/support/commitcutter.h"

#include <gtest/gtest.h>

namespace {
// The insertion logged on through a socket that can lose the answer to a COMMIT.
class LostCommitTest : public InsertionTest {
protected:
    void SetUp() override {
        IniFile(ConfigFile("QUORLAP.INI"))
            .WriteProfileString("SETTINGS", "DATABASE_SERVER", m_Cutter.Server());
        InsertionTest::SetUp();
    }
    CommitCutter m_Cutter{TestCluster::Get()};
};
} // namespace

// A lap whose COMMIT reached the server, but whose answer was lost with the connection, counts as
// stored: it is not stored again, and its packet goes out.
TEST_F(LostCommitTest, LapWhoseCommitAnswerWasLostCountsAsStored) {
    const int heat = Heat();
    Driver(heat, 21, 1);
    Pass(21, 100000);
    ASSERT_TRUE(m_Inserter.InsertPassings());
    m_Cutter.Arm();
    Pass(21, 130000);
    Pass(21, 160000);
    EXPECT_TRUE(m_Inserter.InsertPassings());
    ASSERT_TRUE(m_Cutter.Cut());
    EXPECT_EQ(m_Db.Column("SELECT laptime FROM dba.lap ORDER BY autoid"),
              (QStringList{"0", "30000", "30000"}));
    ASSERT_EQ(m_Sink.laps.size(), 3u);
    EXPECT_EQ(m_Sink.laps[1].passingTime, 130000);
    EXPECT_EQ(m_Sink.laps[1].lapAutoId,
              m_Db.Value("SELECT autoid FROM dba.lap WHERE passingtime = 130000").toInt());
    EXPECT_TRUE(m_Inserter.Queue().empty());
}
