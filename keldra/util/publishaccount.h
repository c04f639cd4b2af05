#pragma once

#include "keldra/util/inifile.h"

#include <string>
#include <vector>

// The installation's account with the online publishing service: the service hosts
// (the first one serves the registration log-on), the account's e-mail address and
// its number. The number goes unquoted into every published JSON body, so it only
// ever holds digits.
struct PublishAccount {
    std::vector<std::string> hosts;
    std::string email;
    std::string number;
};

const PublishAccount& GetPublishAccount();
// A number that is empty or not all digits is logged and replaced by "0".
void SetPublishAccount(PublishAccount account);
// Section "KIMO" of the profile: "HOSTS" (comma-separated), "EMAIL" and "LICENS"; a
// missing key keeps the built-in value.
void LoadPublishAccount(const IniFile& profile);
