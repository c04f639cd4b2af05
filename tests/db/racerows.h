#pragma once

#include "keldra/db/kalverodb.h"
#include "tests/support/dbfixture.h"

#include <QString>
#include <QStringList>
#include <functional>

// A connection that counts its statements by their opening text and can run a hook
// before one (to let another program act at exactly that moment).
class CountingDB : public CKalveroDB {
public:
    QStringList statements;
    std::function<void(const QString&)> before;
    // Polls of the change-stamp cache.
    int RefreshPolls() const {
        int n = 0;
        for (const QString& sql : statements)
            n += sql.contains("FROM DBA.REFRESH WHERE REFRESHED IS NOT NULL") ? 1 : 0;
        return n;
    }
    int Count(const QString& start) const {
        int n = 0;
        for (const QString& sql : statements)
            n += sql.startsWith(start) ? 1 : 0;
        return n;
    }

protected:
    PgResult RunStatement(const QString& sql) override {
        statements << sql;
        if (before)
            before(sql);
        return CKalveroDB::RunStatement(sql);
    }
};

// Rows of a race written as the cluster's superuser. Values are SQL texts.
struct RaceRows {
    const TestDatabase& db;

    // The owner of the change stamps.
    void RootUser() const {
        db.Exec("INSERT INTO granteduser (granteduser, raceadmin) VALUES ('KALVEROROOT', 0)");
    }
    int Activity(const QString& name, const QString& status = "Prepared", int parent = 0) const {
        return db
            .Value("INSERT INTO activity (name,status,parent,flags,date) VALUES ('" + name + "','" + status +
                   "'," + (parent ? QString::number(parent) : "NULL") + ",0,current_date) RETURNING autoid")
            .toInt();
    }
    // Updates the activity's row with "column=value,...".
    void Set(int id, const QString& assignments) const {
        db.Exec("UPDATE activity SET " + assignments + " WHERE autoid=" + QString::number(id));
    }
    QString Field(int id, const QString& expression) const {
        return db.Value("SELECT " + expression + " FROM activity WHERE autoid=" + QString::number(id));
    }
};
