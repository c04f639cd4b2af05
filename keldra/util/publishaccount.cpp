/*
 * Holds the process's single publishing account, which starts with built-in values and is replaced
 * as a whole. Loading edits a copy and passes it to SetPublishAccount, so a number from the
 * profile goes through the same digit check as one set directly.
 */
#include "keldra/util/publishaccount.h"

#include "keldra/util/debuglog.h"

#include <QStringList>
#include <algorithm>

namespace {
PublishAccount BuiltIn() {
    return {{"kimo1.quorlap.net", "kimo2.quorlap.net", "kimo3.quorlap.net"}, "", "0"};
}

PublishAccount& Current() {
    // Built on first use, so it is ready even for a call made during static initialisation.
    static PublishAccount account = BuiltIn();
    return account;
}

bool AllDigits(const std::string& text) {
    // all_of is true for an empty range, hence the separate test. Signs and spaces fail too, such
    // as "-5".
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}
} // namespace

const PublishAccount& GetPublishAccount() {
    return Current();
}

void SetPublishAccount(PublishAccount account) {
    if (!AllDigits(account.number)) {
        KELDRA_LOG(QStringLiteral("Publishing account number \"%1\" is not a number; 0 is used")
                       .arg(QString::fromStdString(account.number)),
                   DebugLevel::Always);
        account.number.assign(1, '0');
    }
    Current() = std::move(account);
}

void LoadPublishAccount(const IniFile& profile) {
    const QString section = QStringLiteral("KIMO");
    // Starts from the account in force, so a missing key keeps what an earlier call set.
    PublishAccount account = Current();
    const QString hosts = profile.GetProfileString(section, QStringLiteral("HOSTS"));
    if (!hosts.isEmpty()) {
        account.hosts.clear();
        // Blank entries are dropped and the order is kept: "a, ,b" gives a and b.
        for (const QString& host : hosts.split(QLatin1Char(','), Qt::SkipEmptyParts))
            if (!host.trimmed().isEmpty())
                account.hosts.push_back(host.trimmed().toStdString());
    }
    account.email =
        profile.GetProfileString(section, QStringLiteral("EMAIL"), QString::fromStdString(account.email))
            .toStdString();
    account.number =
        profile.GetProfileString(section, QStringLiteral("LICENS"), QString::fromStdString(account.number))
            .toStdString();
    SetPublishAccount(std::move(account));
}
