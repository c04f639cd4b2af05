#pragma once

#include <QString>
#include <optional>
#include <string>

class IniFile;
class X2Client;

struct X2ResendAnswer {
    int maxPassings = 1000;
    int minutesBack = 30;
    int minutesLater = 30; // 0 from the dialog without the field
};

// Asks the person at the track; the program shows dialogs, tests answer from a script.
class X2Asker {
public:
    virtual ~X2Asker() = default;
    // One-line input with the value proposed; nothing on Cancel.
    virtual std::optional<QString> AskText(const QString& title, const QString& value) = 0;
    // Dialog 301 with minutes later, or 302 without; nothing on Cancel.
    virtual std::optional<X2ResendAnswer> AskResend(bool withMinutesLater) = 0;
};

// Menu "My Laps X2 Settings".
namespace X2Command {
constexpr int SetIp = 11005;
constexpr int SetUser = 11006;
constexpr int SetPassword = 11007;
constexpr int Resend = 11008;
constexpr int ResendContinue = 11009;
} // namespace X2Command

class X2Commands {
public:
    // Proposed when the profile holds no user or password.
    static constexpr const char* ProposedWord = "pavik";

    X2Commands(X2Client& client, IniFile* profile, X2Asker& asker);

    // Runs the command; false when the id is not one of these.
    bool OnCommand(int id);
    // Settings only while the link is closed (they take effect at the next open), resends only
    // while it is open.
    static bool IsEnabled(int id, bool linkOpen);
    // Four groups of 1-3 digits, each at most 255, in plain decimal ("192.168.001.010" gives
    // "192.168.1.10"): a leading zero would otherwise be read as octal when connecting.
    static std::optional<std::string> NormalizeIp(const QString& text);

private:
    void OnSetIp();
    void OnSetUser();
    void OnSetPassword();
    void OnResend(bool withMinutesLater);
    QString StoredOrProposed(const char* key) const;

    X2Client& m_Client;
    IniFile* m_Profile;
    X2Asker& m_Asker;
};
