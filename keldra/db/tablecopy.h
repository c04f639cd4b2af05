#pragma once

#include <QString>

// Folder of the files that the upgrade imports and the template export writes: "PATH" of
// section "INSTALL" in QUORLAP.INI, else the installation's data folder.
QString UpgradeFileFolder();

// The file of that folder with the given name.
QString UpgradeFilePath(const QString& name);
