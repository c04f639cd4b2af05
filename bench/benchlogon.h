#pragma once

#include "bench/benchdb.h"
#include "keldra/db/kalverodb.h"

#include <QString>
#include <stdexcept>
#include <unistd.h>

// Logs db on as a race administrator of its own (base + the process id), with the owner of
// the change stamps granted too, so that the windows' polls see every stamp.
inline void LogOnRaceAdmin(BenchDatabase& database, CKalveroDB& db, const QString& base) {
    const QString user = QStringLiteral("%1_%2").arg(base).arg(getpid());
    CreateLoginRole(database.admin, user);
    const QByteArray setup =
        QStringLiteral("INSERT INTO granteduser (granteduser,raceadmin) VALUES ('%1',1),('KALVEROROOT',0);")
            .arg(user)
            .toUtf8();
    Exec(database.admin, setup.constData());
    if (!db.Open(user, "pw"))
        throw std::runtime_error("log-on refused");
}
