/*
 * Works out the folders for configuration and for installed data, letting a non-empty environment
 * variable win over the computed place.
 */
#include "keldra/util/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef KELDRA_SOURCE_DATA_DIR
#define KELDRA_SOURCE_DATA_DIR ""
#endif

QString ConfigFolder() {
    const QString env = qEnvironmentVariable("KELDRA_CONFIG_DIR");
    QString dir = env;
    if (dir.isEmpty()) {
        const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
        dir = (xdg.isEmpty() ? QDir::homePath() + "/.config" : xdg) + "/kartiming";
    }
    // Creates missing parent folders as well, and changes nothing when the folder already exists.
    QDir().mkpath(dir);
    return dir;
}

QString InstallFolder() {
    const QString env = qEnvironmentVariable("KELDRA_DATA_DIR");
    if (!env.isEmpty())
        return env;
    // applicationDirPath needs the application object, so a call before it exists goes straight to
    // the compiled-in folder.
    if (QCoreApplication::instance()) {
        const QString installed = QCoreApplication::applicationDirPath() + "/../share/keldra";
        if (QFileInfo(installed).isDir())
            return QDir(installed).canonicalPath();
    }
    return QStringLiteral(KELDRA_SOURCE_DATA_DIR);
}

QString ConfigFile(const QString& name) {
    return ConfigFolder() + "/" + name;
}
