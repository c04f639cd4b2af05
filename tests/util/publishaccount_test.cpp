/*
 * Checks which account numbers are accepted and how a profile overrides the current account.
 */
#include "keldra/util/publishaccount.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

namespace {
// The account is shared by the whole process, so each test puts back what it found.
struct AccountScope {
    PublishAccount saved = GetPublishAccount();
    ~AccountScope() { SetPublishAccount(saved); }
};
} // namespace

TEST(PublishAccount, NumberHoldsDigitsOnly) {
    AccountScope scope;
    for (const char* bad : {"", "12a", "1,2", "-5", "1 }"}) {
        SetPublishAccount({{"h"}, "e", bad});
        EXPECT_EQ(GetPublishAccount().number, "0") << bad;
    }
    SetPublishAccount({{"h"}, "e", "0042"});
    EXPECT_EQ(GetPublishAccount().number, "0042");
}

TEST(PublishAccount, ProfileReplacesWhatItNames) {
    AccountScope scope;
    SetPublishAccount({{"a", "b", "c"}, "old@example.com", "1"});
    TempDir dir;
    // The host list is split at commas, trimmed, and its empty last entry dropped; it replaces all
    // three old hosts.
    dir.Write("QUORLAP.INI", "[KIMO]\nHOSTS= one.example , two.example,\nLICENS=77\n");
    LoadPublishAccount(IniFile(dir.File("QUORLAP.INI")));
    EXPECT_EQ(GetPublishAccount().hosts, (std::vector<std::string>{"one.example", "two.example"}));
    EXPECT_EQ(GetPublishAccount().email, "old@example.com");
    EXPECT_EQ(GetPublishAccount().number, "77");
}
