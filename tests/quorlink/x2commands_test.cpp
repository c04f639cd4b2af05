/*
 * Checks the commands that change the X2 settings or request a resend, and the dialog that asks
 * for a resend's numbers. A command puts its question to an X2Asker, which here answers from
 * queues, and gives the answer to X2Client, which writes the profile or calls the fake library.
 * The tests compare the questions, the stored values and the library calls. A cancelled question
 * must end the command before anything is stored or requested. The dialog is tested directly,
 * without asker or client.
 */
#include "keldra/util/inifile.h"
#include "quorlink/x2client.h"
#include "quorlink/x2commands.h"
#include "quorlink/x2dialogs.h"
#include "tests/quorlink/x2fakesdk.h"
#include "tests/support/recordingprompter.h"
#include "tests/support/tempdir.h"

#include <QLineEdit>
#include <gtest/gtest.h>

namespace {
// Answers from queues (Cancel when empty) and remembers what was asked.
class ScriptedAsker : public X2Asker {
public:
    // A queued nullopt counts as Cancel too, just like an empty queue.
    std::deque<std::optional<QString>> texts;
    std::deque<std::optional<X2ResendAnswer>> resends;
    std::vector<std::pair<QString, QString>> askedText; // title, proposed value
    // True when the question included the minutes later, false when it left them out.
    std::vector<bool> askedResend;

    std::optional<QString> AskText(const QString& title, const QString& value) override {
        // Noted before the answer is looked up, so a cancelled question can be checked as well.
        askedText.emplace_back(title, value);
        if (texts.empty())
            return std::nullopt;
        // Copied out first, because pop_front destroys the element.
        auto answer = texts.front();
        texts.pop_front();
        return answer;
    }
    std::optional<X2ResendAnswer> AskResend(bool withMinutesLater) override {
        askedResend.push_back(withMinutesLater);
        if (resends.empty())
            return std::nullopt;
        auto answer = resends.front();
        resends.pop_front();
        return answer;
    }
};
} // namespace

class X2CommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Texts recorded by an earlier test would otherwise count in the check for exactly one
        // message.
        TestPrompter().Clear();
        auto fake = std::make_unique<X2FakeSdk>();
        sdk = fake.get();
        client = std::make_unique<X2Client>(std::move(fake), &profile);
        // Works on the same client and profile that the tests inspect. It is declared after both,
        // so it is destroyed before them.
        commands = std::make_unique<X2Commands>(*client, &profile, asker);
    }
    QString Stored(const char* key) const { return profile.GetProfileString("MyLapsX2", key, "<none>"); }

    TempDir dir;
    IniFile profile{dir.File("Quorlink.INI")};
    ScriptedAsker asker;
    X2FakeSdk* sdk = nullptr;
    std::unique_ptr<X2Client> client;
    std::unique_ptr<X2Commands> commands;
};

TEST(X2Commands, NormalizeIp) {
    // Leading zeros are dropped and outer spaces trimmed, but a part may have at most three
    // digits: "010" becomes 10, "0004" is refused. Line breaks and tabs inside the text, host
    // names and a wrong number of parts give no address.
    const std::vector<std::pair<QString, std::optional<std::string>>> cases = {
        {"192.168.001.010", "192.168.1.10"},
        {"0.0.0.0", "0.0.0.0"},
        {" 10.0.0.1 ", "10.0.0.1"},
        {"127.0.0.1", "127.0.0.1"},
        {"255.255.255.255", "255.255.255.255"},
        {"256.1.1.1", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1.2.3.0004", std::nullopt},
        {"10.0.0.1\r\n0\t0", std::nullopt},
        {"x2.track", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, ip] : cases)
        EXPECT_EQ(X2Commands::NormalizeIp(text), ip) << text.toStdString();
}

TEST(X2Commands, SettingsOnlyWhileClosedResendsOnlyWhileOpen) {
    // The client's setters drop the connection, so these commands are offered only while there is
    // none to lose.
    for (int id : {X2Command::SetIp, X2Command::SetUser, X2Command::SetPassword}) {
        EXPECT_TRUE(X2Commands::IsEnabled(id, false)) << id;
        EXPECT_FALSE(X2Commands::IsEnabled(id, true)) << id;
    }
    for (int id : {X2Command::Resend, X2Command::ResendContinue}) {
        EXPECT_FALSE(X2Commands::IsEnabled(id, false)) << id;
        EXPECT_TRUE(X2Commands::IsEnabled(id, true)) << id;
    }
    // An id that is not an X2 command is disabled even with the link closed.
    EXPECT_FALSE(X2Commands::IsEnabled(11010, false));
}

TEST_F(X2CommandsTest, SetIpStoresPlainDecimal) {
    asker.texts = {QString("192.168.001.010")};
    EXPECT_TRUE(commands->OnCommand(X2Command::SetIp));
    // With nothing stored yet, the question proposes the client's default address.
    EXPECT_EQ(asker.askedText, (std::vector<std::pair<QString, QString>>{{"X2 SetIp", "127.0.0.1"}}));
    EXPECT_EQ(Stored("IP"), "192.168.1.10");
    EXPECT_EQ(client->Ip(), "192.168.1.10");
    // The stored value is proposed the next time.
    asker.texts = {std::nullopt};
    commands->OnCommand(X2Command::SetIp);
    EXPECT_EQ(asker.askedText.back().second, "192.168.1.10");
}

TEST_F(X2CommandsTest, BadIpIsRefusedAndNothingStored) {
    // The line break makes the text invalid, so the user gets one message and neither the profile
    // nor the client's address changes.
    asker.texts = {QString("10.0.0.1\r\n0")};
    commands->OnCommand(X2Command::SetIp);
    EXPECT_EQ(Stored("IP"), "<none>");
    EXPECT_EQ(client->Ip(), "127.0.0.1");
    ASSERT_EQ(TestPrompter().Texts().size(), 1);
    EXPECT_TRUE(TestPrompter().Texts().front().contains("Not a valid IP address"));
}

TEST_F(X2CommandsTest, CancelChangesNothing) {
    // Both queues are empty, so each question is cancelled. The result is still true, because it
    // says that the command was recognised, not that something changed; the foreign id 32775 below
    // gives false.
    for (int id : {X2Command::SetIp, X2Command::SetUser, X2Command::SetPassword, X2Command::Resend,
                   X2Command::ResendContinue})
        EXPECT_TRUE(commands->OnCommand(id));
    EXPECT_EQ(Stored("IP"), "<none>");
    EXPECT_EQ(Stored("User"), "<none>");
    EXPECT_EQ(Stored("Password"), "<none>");
    EXPECT_TRUE(sdk->calls.empty());
    EXPECT_FALSE(commands->OnCommand(32775));
}

TEST_F(X2CommandsTest, UserAndPasswordProposeTheStoredValueOrTheWord) {
    asker.texts = {QString("anna"), QString("s3cret")};
    commands->OnCommand(X2Command::SetUser);
    commands->OnCommand(X2Command::SetPassword);
    EXPECT_EQ(asker.askedText, (std::vector<std::pair<QString, QString>>{{"X2 SetUser", "pavik"},
                                                                         {"X2 SetPassword", "pavik"}}));
    EXPECT_EQ(Stored("User"), "anna");
    EXPECT_EQ(Stored("Password"), "s3cret");
    EXPECT_EQ(client->User(), "anna");
    EXPECT_EQ(client->Password(), "s3cret");
    // The answers are used up, so these two questions are cancelled, but the values they propose
    // are still recorded at index 2 and 3.
    commands->OnCommand(X2Command::SetUser);
    commands->OnCommand(X2Command::SetPassword);
    EXPECT_EQ(asker.askedText[2].second, "anna");
    EXPECT_EQ(asker.askedText[3].second, "s3cret");
}

TEST_F(X2CommandsTest, ResendCommandsAskTheirDialogAndRequest) {
    // No connect event is pumped here: a resend needs the connection handle, not a confirmed
    // log-on.
    client->Connect();
    sdk->utcNow = 3'600'000'000;
    // At 3,600,000,000, 20 minutes back is 2,400,000,000 and 5 minutes later 2,700,000,000. For
    // the second answer 15 minutes back is 2,700,000,000 as well, and its 99 must have no effect.
    asker.resends = {X2ResendAnswer{200, 20, 5}, X2ResendAnswer{300, 15, 99}};
    commands->OnCommand(X2Command::Resend);
    EXPECT_TRUE(client->IsHistoryOnly());
    commands->OnCommand(X2Command::ResendContinue);
    EXPECT_EQ(asker.askedResend, (std::vector<bool>{true, false}));
    // Dialog 302 has no minutes later: history from 15 minutes back, then live.
    EXPECT_EQ(sdk->CallsNamed({"EventDataHandleAllocResend", "EventDataHandleAllocLiveWithResend"}),
              (std::vector<std::string>{"EventDataHandleAllocLiveWithResend(20,0,0)",
                                        "EventDataHandleAllocResend(20,2400000000,2700000000,0)",
                                        "EventDataHandleAllocLiveWithResend(20,2700000000,0)"}));
    EXPECT_EQ(client->AcceptedKeys(), (std::vector<int>{0, 1}));
}

TEST(X2ResendDlg, FieldsAndDefaults) {
    X2ResendDlg resend(true);
    EXPECT_EQ(resend.TemplateId(), 301u);
    EXPECT_EQ(resend.windowTitle(), "X2 Server Resend passing");
    EXPECT_EQ(resend.Answer().maxPassings, 1000);
    EXPECT_EQ(resend.Answer().minutesBack, 30);
    EXPECT_EQ(resend.Answer().minutesLater, 30);

    X2ResendDlg resendContinue(false);
    EXPECT_EQ(resendContinue.TemplateId(), 302u);
    EXPECT_EQ(resendContinue.windowTitle(), "X2 Server Resend passing and continue");
    // Without the field the answer is a fixed 0, which RequestResend takes as going on with live
    // passings.
    EXPECT_EQ(resendContinue.LaterEdit(), nullptr);
    EXPECT_EQ(resendContinue.Answer().minutesLater, 0);
}

TEST(X2ResendDlg, OkWaitsForNumbersInRange) {
    X2ResendDlg dlg(true);
    // Shown first, so that isVisible can prove that the refused OK left the dialog open; Rejected
    // alone is also the result before any answer.
    dlg.show();
    dlg.CountEdit()->setText("");
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_TRUE(dlg.isVisible());
    dlg.CountEdit()->setText("250");
    // Zero lies within the range of this field, unlike an empty text in the count.
    dlg.LaterEdit()->setText("0");
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Answer().maxPassings, 250);
    EXPECT_EQ(dlg.Answer().minutesLater, 0);
}
