/*
 * Finds a free window name by trying the base alone and then suffixes from 2 upwards, so with base
 * and base2 taken the answer is base3. Without a main window no name counts as taken and base
 * comes back.
 */
#include "quorlap/service/windowname.h"

#include "quorlap/service/generalkalverodialog.h"

QString LowestFreeWindowName(const QString& base, const std::function<bool(const QString&)>& taken) {
    if (!taken(base))
        return base;
    for (int n = 2;; ++n) {
        const QString name = base + QString::number(n);
        if (!taken(name))
            return name;
    }
}

QString LowestFreeWindowName(const QString& base, CGeneralKalveroDialog* mainWindow) {
    return LowestFreeWindowName(
        base, [mainWindow](const QString& name) { return mainWindow && mainWindow->bExistThisDialog(name); });
}
