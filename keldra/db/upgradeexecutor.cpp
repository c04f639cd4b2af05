/*
 * Carries out the upgrade steps' requests on one open connection, mostly by handing them to the
 * connection or to a record opened on it. The connection is held by reference and must outlive the
 * executor. Apart from the row test, which swallows database errors, and the version write, which
 * handles one of them, errors pass through to the step.
 */
#include "keldra/db/upgradeexecutor.h"

#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/sqltext.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/generalsettings.h"

void DbUpgradeExecutor::Execute(const QString& sql) {
    m_Db.ExecuteSQL(sql);
}

void DbUpgradeExecutor::ExecuteUpdate(const QString& sql) {
    m_Db.ExecuteSQLUpdate(sql);
}

bool DbUpgradeExecutor::HasRow(const QString& sql) {
    // A query that fails, for instance on a table that does not exist, counts as having no row.
    // False therefore does not tell an empty result from an error.
    try {
        CKalveroRecord rs(&m_Db);
        return rs.Open(sql, true) && !rs.IsEOF();
    } catch (const CDBException&) {
        return false;
    }
}

bool DbUpgradeExecutor::TableExists(const QString& table) {
    CKalveroRecord rs(&m_Db);
    return rs.TableExists(table.toStdString());
}

bool DbUpgradeExecutor::ColumnExists(const QString& table, const QString& column) {
    CKalveroRecord rs(&m_Db);
    return rs.ColumnExists(table.toStdString(), column.toStdString());
}

bool DbUpgradeExecutor::ImportTable(const QString& table) {
    return m_Db.ImportTable(table.toStdString(), std::string());
}

bool DbUpgradeExecutor::AddUser(const QString& user, const QString& password) {
    return m_Db.AddUser(user, password, false);
}

void DbUpgradeExecutor::SetSetting(int id, const QString& value) {
    SetValueGeneralSettings(unsigned(id), value, &m_Db);
}

int DbUpgradeExecutor::ReadVersion(int id) {
    return GetIntValueFromGeneralSettings(unsigned(id), &m_Db);
}

void DbUpgradeExecutor::SetNewVersion(int id, int version, const QString& name) {
    m_Db.UpdateModelessUpgradeDlg();
    OutPutErrorToDebugFile(QStringLiteral("dberror.txt"), QStringLiteral("VersionDB"), 740,
                           QStringLiteral("Id=%1 New version=%2 Name =%3").arg(id).arg(version).arg(name), 0);
    const QString value = SqlQuote(QString::number(version));
    // The row is inserted first and updated only when the INSERT fails with native code -193, so
    // the same call serves a first version and a later one. Any other error is logged and thrown
    // again, which keeps the upgrade from going on with an unrecorded version.
    try {
        m_Db.ExecuteInsertOrRaise(
            QStringLiteral("INSERT INTO GENERALSETTING (VALUE,AUTOID,NAME) VALUES(%1,%2,%3)")
                .arg(value)
                .arg(id)
                .arg(SqlQuote(name)));
    } catch (const CDBException& e) {
        if (!e.HasNative("-193")) {
            OutPutErrorToDebugFile(QStringLiteral("dberror.txt"), QStringLiteral("VersionDB"), 754,
                                   e.m_strStateNativeOrigin + "-<>-" + e.m_strError, 0);
            throw;
        }
        m_Db.ExecuteSQL(QStringLiteral("UPDATE GENERALSETTING SET VALUE=%1,NAME=%2 WHERE AUTOID=%3")
                            .arg(value, SqlQuote(name))
                            .arg(id));
    }
}
