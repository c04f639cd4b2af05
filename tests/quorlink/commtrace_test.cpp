#include "keldra/util/debuglog.h"
#include "quorlink/logview.h"
#include "quorlink/mainframe.h"
#include "tests/quorlink/commlog.h"
#include "tests/quorlink/fakedecoder.h"
#include "tests/quorlink/framefixture.h"
#include "tests/quorlink/waitfor.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {
// Restores the process's debug level, which the menu commands change.
class DebugLevelGuard {
public:
    DebugLevelGuard() : m_Level(DebugLog::GetDebugLevel()) {}
    ~DebugLevelGuard() { DebugLog::SetDebugLevel(m_Level); }

private:
    int m_Level;
};

int Occurrences(const QString& text, const QString& part) {
    return int(text.count(part));
}
} // namespace

// With "View all communication" on, each line from a decoder on the network is written to the
// debug log once and shown in the log view once, whichever other debug bits the menus have left.
TEST(CommTrace, EveryLineFromTheDecoderIsInTheDebugLogOnce) {
    struct Case {
        const char* what;
        std::vector<int> commands;
    };
    const Case cases[] = {
        {"view all communication on", {FrameCommand::ViewAllCommunication}},
        // SQL debug off clears the socket layer's trace bit but leaves view all on.
        {"then SQL debug on and off",
         {FrameCommand::ViewAllCommunication, FrameCommand::ViewSql, FrameCommand::ViewSql}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DebugLevelGuard level;
        DebugLog::SetDebugLevel(0);
        CommLogCapture logs;
        TempDir dir;
        IniFile profile(dir.File("Quorlink.INI"));
        WriteTcpDecoder(profile);
        FakeDecoder decoder;
        FrameOptions options;
        options.profilePath = profile.Path();
        options.decoderPort = decoder.Port();
        CMainFrame frame(std::move(options));
        for (const int command : c.commands)
            frame.OnCommand(command);
        TestPrompter().Clear();

        frame.OpenLink();
        ASSERT_TRUE(WaitFor([&] {
            frame.OnTimer(FrameTimer::TcpDecoder);
            return decoder.TryAccept();
        }));
        const std::string first = FakeDecoder::StatusSignal(20);
        const std::string second = "#\t20\t201\t35\txE0DE\r\n";
        decoder.Send(first + second);
        ASSERT_TRUE(WaitFor([&] {
            frame.OnTimer(FrameTimer::TcpDecoder);
            return frame.GetLog().Text().contains(QString::fromStdString(second));
        }));
        frame.CloseLink();

        QFile file(DebugLog::PathFor(QStringLiteral("debug.txt")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString debug = QString::fromLatin1(file.readAll());
        const QString log = frame.GetLog().Text();
        for (const std::string& line : {first, second}) {
            const QString text = QString::fromStdString(line);
            EXPECT_EQ(Occurrences(debug, text), 1) << debug.toStdString();
            EXPECT_EQ(Occurrences(log, text), 1) << log.toStdString();
        }
    }
}
