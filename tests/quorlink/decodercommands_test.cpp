/*
 * Drives DecoderCommands by menu id and checks the exact bytes that reach a decoder over a
 * loopback TCP link or a pseudo-terminal. The fixture scripts the dialog answers, records status,
 * log and prompt texts, and keeps the settings in an INI file in a temporary directory. Tests that
 * need the network call ConnectTcp() first, since the client counts as connected once the fake
 * decoder's status signal has arrived. Without that step a command goes to the serial port, if one
 * is set.
 */
#include "keldra/util/inifile.h"
#include "quorlink/decodercommands.h"
#include "quorlink/decoderprotocol.h"
#include "quorlink/serialport.h"
#include "quorlink/tcpdecoderclient.h"
#include "tests/quorlink/fakedecoder.h"
#include "tests/quorlink/pty.h"
#include "tests/quorlink/scriptasker.h"
#include "tests/support/recordingprompter.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

namespace {
// Stands in for the program around the commands. ShowStatus() keeps the last text while LogText()
// appends. m_Serial is borrowed, so a port put there must outlive its use.
class Link : public DecoderCommandLink {
public:
    explicit Link(IniFile& profile) : m_Tcp(profile) {}
    DecoderProtocol* Protocol() override { return m_Protocol.get(); }
    TcpDecoderClient& TcpClient() override { return m_Tcp; }
    SerialPort* SerialPortControl() override { return m_Serial; }
    void ShowStatus(const QString& text) override { m_Status = text; }
    bool LogFlag() const override { return m_LogFlag; }
    void LogText(const QString& text) override { m_Log += text; }

    std::unique_ptr<DecoderProtocol> m_Protocol;
    TcpDecoderClient m_Tcp;
    SerialPort* m_Serial = nullptr;
    QString m_Status;
    bool m_LogFlag = false;
    QString m_Log;
};

class DecoderCommandsTest : public ::testing::Test {
protected:
    DecoderCommandsTest()
        : m_Profile(m_Dir.File("Quorlink.INI")), m_Link(m_Profile), m_Commands(m_Link, m_Profile, m_Asker) {
        // Written before the protocol is made, so that the protocol finds 20 in the profile;
        // Line() expects the same number in each command.
        m_Profile.WriteProfileInt("System", "Decoder", 20);
        m_Link.m_Protocol = MakeDecoderProtocol("AMB130_2", m_Profile);
        TestPrompter().Clear();
    }
    // The decoder on the network, reached and proven by its status signal.
    void ConnectTcp() {
        m_Link.m_Tcp.SetMode(ClientOpenConnection::FixedAddress);
        m_Link.m_Tcp.SetIP("127.0.0.1");
        m_Link.m_Tcp.SetPort(m_Decoder.Port());
        m_Link.m_Tcp.Startup();
        ASSERT_TRUE(loopback::PollUntil([this] { return m_Link.m_Tcp.GetConnected(); },
                                        [this] {
                                            // TryAccept() also answers true for a client already
                                            // taken, so m_Sent keeps the signal to one per test
                                            // instead of one per polling round.
                                            if (m_Decoder.TryAccept() && !m_Sent) {
                                                m_Sent = true;
                                                m_Decoder.Send(FakeDecoder::StatusSignal());
                                            }
                                            m_Link.m_Tcp.Poll([](const QString&) {},
                                                              [](const std::string&) {});
                                        }));
    }
    // What the decoder receives after the client's next steps.
    std::string Received(const std::string& until) {
        std::string got;
        loopback::PollUntil([&] { return got.find(until) != std::string::npos; },
                            [&] {
                                m_Link.m_Tcp.Poll([](const QString&) {}, [](const std::string&) {});
                                got += m_Decoder.Read(5);
                            });
        // Returned even when the wanted text never came, so the caller's comparison shows what did
        // arrive.
        return got;
    }

    // Declaration order matters: the profile needs the directory's path, and m_Commands is handed
    // m_Link, m_Profile and m_Asker, so these are built first.
    TempDir m_Dir;
    IniFile m_Profile;
    ScriptAsker m_Asker;
    Link m_Link;
    DecoderCommands m_Commands;
    FakeDecoder m_Decoder;
    bool m_Sent = false;
};

// The frame around a command for decoder 20. A command ending in a tab gives two tabs before the
// line end: "12\t0\t" becomes 12, 0 and an empty field, then CR LF.
std::string Line(const std::string& command) {
    return "\x01?\t20\t0\t" + command + "\t\r\n";
}
} // namespace

TEST(DecoderCommandLine, ExactBytes) {
    EXPECT_EQ(DecoderCommands::CommandLine(20, "12\t0\t"), QByteArray("\x01?\t20\t0\t12\t0\t\t\r\n"));
    EXPECT_EQ(DecoderCommands::CommandLine(0, "1\t0\t0"), QByteArray("\x01?\t0\t0\t1\t0\t0\t\r\n"));
}

TEST_F(DecoderCommandsTest, EveryMenuCommandSendsItsTextOverTcp) {
    ConnectTcp();
    struct Case {
        int id;
        std::vector<QString> answers;
        std::string command;
    };
    using namespace DecoderCommand;
    // Addresses differ in form: mask and IP go out as tab-separated groups, the gateway with
    // semicolons. Leading zeros are dropped, 001.010 giving 1 and 10, and the protocol answer 5 is
    // sent as 0.
    const std::vector<Case> cases{
        {GetIp, {}, "67\t1\t"},
        {GetSubnetmask, {}, "68\t1\t"},
        {GetGateway, {}, "70\t1\t"},
        {Reset, {}, "0\t0\t"},
        {ResendRecord, {}, "1\t0\t0"},
        {ClearPassing, {}, "12\t0\t"},
        {AskVersion, {}, "33\t0\t"},
        {TimeReset, {}, "11\t0\t"},
        {SwitchProtocol, {"1"}, "37\t1\t"},
        {SwitchProtocol, {"2"}, "37\t2\t"},
        {SwitchProtocol, {"5"}, "37\t0\t"},
        {SetSubnetmask, {"255.255.255.0"}, "68\t1\t255\t255\t255\t0"},
        {SetGateway, {"192.168.1.1"}, "70\t1\t192;168;1;1"},
        {SetIp, {"192.168.001.010"}, "67\t1\t192\t168\t1\t10"},
    };
    for (const Case& c : cases) {
        for (const QString& a : c.answers)
            m_Asker.Queue(a);
        EXPECT_TRUE(m_Commands.OnCommand(c.id));
        // The line is read off before the next command goes out, so the bytes of two cases do not
        // mix.
        EXPECT_EQ(Received(Line(c.command)), Line(c.command)) << c.id;
    }
    EXPECT_EQ(m_Link.m_Status, "Sending");
    // The address entered for the decoder is kept in plain decimal and used from now on.
    EXPECT_EQ(m_Profile.GetProfileString("System", "IP"), "192.168.1.10");
    EXPECT_EQ(m_Link.m_Tcp.GetIP(), "192.168.1.10");
    // An id that is no decoder command is answered with false, which leaves it to other handlers.
    EXPECT_FALSE(m_Commands.OnCommand(32775));
}

TEST_F(DecoderCommandsTest, AddressesThatAreNotFourDecimalGroupsAreRefused) {
    ConnectTcp();
    m_Profile.WriteProfileString("System", "IP", "10.1.1.1");
    const QStringList bad{"10.0.0.1\r\n0\t0", "10.0.0",     "256.1.1.1",    "1.2.3.4.5",
                          "a.b.c.d",          "1\t0.0.0.1", "\u0661.2.3.4", ""};
    for (const QString& text : bad) {
        m_Asker.Queue(text);
        m_Commands.OnCommand(DecoderCommand::SetIp);
    }
    m_Asker.Queue("1.2.3.4\n5");
    m_Commands.OnCommand(DecoderCommand::SetGateway);
    m_Asker.Queue("255.255.0");
    m_Commands.OnCommand(DecoderCommand::SetSubnetmask);
    // One message per refusal: the addresses in the list, the gateway and the mask.
    EXPECT_EQ(TestPrompter().Texts().size(), bad.size() + 2);
    EXPECT_TRUE(TestPrompter().Texts().front().startsWith("Not a valid IP address: "));
    EXPECT_EQ(m_Profile.GetProfileString("System", "IP"), "10.1.1.1");
    EXPECT_EQ(m_Decoder.Read(300), "");
}

TEST_F(DecoderCommandsTest, DialogsProposeTheStoredValuesAndCancelSendsNothing) {
    ConnectTcp();
    m_Profile.WriteProfileString("System", "SubNetMask", "255.255.255.0");
    // No answers are queued, so the dialogs end as cancelled; m_Asked notes the title and proposed
    // value of each. The mask comes from the profile, while the gateway, not stored here, is
    // proposed as 0.0.0.0.
    for (int id : {DecoderCommand::SetIp, DecoderCommand::SetSubnetmask, DecoderCommand::SetGateway,
                   DecoderCommand::SwitchProtocol})
        m_Commands.OnCommand(id);
    EXPECT_EQ(m_Asker.m_Asked, (QStringList{"IP=561.219.93.55", "Subnetmask=255.255.255.0", "Gateway=0.0.0.0",
                                            "Switch Protocol=0"}));
    EXPECT_EQ(m_Decoder.Read(300), "");
}

TEST_F(DecoderCommandsTest, WithoutTcpTheSerialPortTakesTheCommand) {
    Pty pty;
    SerialPort port;
    // Port number 1 is tied to the pseudo-terminal before it is selected and opened.
    port.SetDevice(1, pty.Path());
    port.SetCommPort(1);
    port.SetPortOpen(true);
    ASSERT_TRUE(port.PortOpen());
    m_Link.m_Serial = &port;
    m_Link.m_LogFlag = true;
    m_Commands.OnCommand(DecoderCommand::ClearPassing);
    const QByteArray line = QByteArray::fromStdString(Line("12\t0\t"));
    EXPECT_EQ(pty.Read(line.size()), line);
    EXPECT_EQ(m_Link.m_Log, QString::fromLatin1(line)); // the "Log" flag shows sent commands
    port.SetPortOpen(false);
}

TEST_F(DecoderCommandsTest, NothingIsSentWithoutProtocolOrLink) {
    m_Commands.OnCommand(DecoderCommand::AskVersion); // no link: dropped without a word
    EXPECT_EQ(m_Link.m_Status, "Sending");
    ConnectTcp();
    m_Link.m_Status.clear();
    // The link is up now, so the missing protocol alone stops the command, and does so before the
    // status text is set; above, without a link, "Sending" still appeared.
    m_Link.m_Protocol.reset();
    m_Commands.OnCommand(DecoderCommand::AskVersion);
    EXPECT_EQ(m_Link.m_Status, "");
    EXPECT_EQ(m_Decoder.Read(300), "");
    EXPECT_TRUE(TestPrompter().Texts().isEmpty());
}
