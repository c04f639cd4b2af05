#pragma once

#include <QString>

// Folder holding QUORLAP.INI and Quorlink.INI; both programs read the same one.
// KELDRA_CONFIG_DIR overrides it (tests, several installations on one PC).
QString ConfigFolder();

// The "installation folder": language, template, country and club files.
// KELDRA_DATA_DIR overrides it; otherwise share/keldra beside the binary, else the source tree's data/.
QString InstallFolder();

// Full path of a file in ConfigFolder().
QString ConfigFile(const QString& name);
