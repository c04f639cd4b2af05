#include "keldra/util/generalsettings.h"
#include "keldra/util/inifile.h"
#include "keldra/util/paths.h"
#include "quorlink/logview.h"
#include "quorlink/mainframe.h"
#include "quorlink/simulationdlg.h"
#include "tests/quorlink/commlog.h"
#include "tests/quorlink/framefixture.h"
#include "tests/quorlink/waitfor.h"

#include <gtest/gtest.h>

namespace {
// Quorlink as the start script's --simulate runs it: its own network decoder, cars driving.
class SimulationStartTest : public FrameFixture<> {
protected:
    SimulationStartTest() {
        m_Profile.WriteProfileInt("System", "Simulate", 1);
        UseTcpDecoder();
        // Two cars with short laps, the others in the pits.
        IniFile cars(ConfigFile(QString::fromLatin1(GeneralSettings::QuorlapIni)));
        for (int n = 1; n <= SimulationDlg::Cars; ++n) {
            cars.WriteProfileInt("SIMULATE", QStringLiteral("TRANSPONDERCHECK%1").arg(n), n <= 2 ? 1 : 0);
            cars.WriteProfileInt("SIMULATE",
                                 QStringLiteral("TRANSPONDER%1").arg(SimulationDlg::IDC_DELAY + n), 300);
        }
        m_Frame = std::make_unique<CMainFrame>(Options(FrameOptions::AnyPort));
    }
    ~SimulationStartTest() override { m_Frame.reset(); }

    CommLogCapture m_Log;
    std::unique_ptr<CMainFrame> m_Frame;
};
} // namespace

TEST_F(SimulationStartTest, CarsDriveLapsIntoTheDatabaseUntilTheWindowGoes) {
    m_Frame->StartSimulation();
    m_Frame->StartSimulation(); // one dialog only
    const auto dialogs = m_Frame->findChildren<SimulationDlg*>();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_TRUE(dialogs.front()->isVisible());
    EXPECT_TRUE(dialogs.front()->CarTimerActive(1));
    EXPECT_FALSE(dialogs.front()->CarTimerActive(3));

    m_Frame->OnTimer(FrameTimer::LogOn);
    ASSERT_TRUE(m_Frame->Db().IsOpen());
    ASSERT_TRUE(WaitFor([this] {
        return m_Db.Value("SELECT count(DISTINCT transponder) FROM dba.lap WHERE transponder IN (1, 2)") ==
               "2";
    })) << m_Frame->GetLog().Text().toStdString();
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM dba.lap WHERE transponder NOT IN (1, 2)"), "0");
    // The dialog goes with the window, before what its cars drive.
    m_Frame.reset();
}
