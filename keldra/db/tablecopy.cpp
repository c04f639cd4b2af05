// Whole tables to and from tab-delimited files (PostgreSQL's COPY text format), read and
// written by the program through the client connection, so the path is the program's
// whatever machine the server runs on.
#include "keldra/db/tablecopy.h"

#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/nativecodes.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/inifile.h"
#include "keldra/util/paths.h"
#include "keldra/util/prompter.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <libpq-fe.h>

namespace {
const QString kSource = QStringLiteral("./VersionDB");

// Callers pass their own __LINE__, so the log entry points at the place that failed and not at
// this helper.
void LogError(const QString& text, int line) {
    OutPutErrorToDebugFile(QStringLiteral("dberror.txt"), kSource, line, text, 0);
}

// Table names come from the program, but they are pasted into SQL: only plain words.
bool IsPlainName(const QString& table) {
    // One letter or underscore plus up to 62 more characters makes 63, PostgreSQL's usual limit
    // for a name. "template" passes; "dba.template" fails on the dot, so callers give the table
    // without its schema.
    static const QRegularExpression plain("^[A-Za-z_][A-Za-z0-9_]{0,62}$");
    return plain.match(table).hasMatch();
}

// Collects every result of the COPY; raises the first failure.
void FinishCopy(pg_conn* conn) {
    // Owns the first failing result beyond the loop, because its error text is still needed once
    // the later results have been freed.
    PgResult failed;
    // libpq accepts no new command until PQgetResult has returned null, so the loop goes on after
    // a failure.
    while (pg_result* next = PQgetResult(conn)) {
        PgResult result(next);
        if (PQresultStatus(next) != PGRES_COMMAND_OK && !failed)
            failed = std::move(result);
    }
    // A dropped connection counts as a failure even when no result reported one; RaiseDbError then
    // gets a null result.
    if (failed || PQstatus(conn) != CONNECTION_OK)
        RaiseDbError(conn, failed.get());
}

// The COPY names no columns, so the data must hold all the table's columns in the table's own
// order.
void CopyIn(pg_conn* conn, const QString& table, const QByteArray& data) {
    if (!conn)
        RaiseDbError(nullptr, nullptr);
    const QByteArray sql = "COPY dba." + table.toLower().toUtf8() + " FROM STDIN";
    PgResult start(PQexec(conn, sql.constData()));
    if (PQresultStatus(start.get()) != PGRES_COPY_IN)
        RaiseDbError(conn, start.get());
    const bool sent = PQputCopyData(conn, data.constData(), int(data.size())) == 1;
    // A non-null message makes the server fail the COPY, so a broken send reaches the caller as
    // the error FinishCopy raises.
    PQputCopyEnd(conn, sent ? nullptr : "the file could not be sent");
    FinishCopy(conn);
}

// Ids loaded from the file must not be handed out again.
void ResetIdentities(CKalveroDB& db, const QString& table) {
    // PostgreSQL folds unquoted names to lower case, and the query below compares relname as text:
    // "Template" would find no columns.
    const QString name = table.toLower();
    QStringList columns;
    {
        // The names are gathered first, so the record set is out of scope before the setval
        // statements run.
        CKalveroRecord rs(&db);
        rs.Open("SELECT a.attname FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
                "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = 'dba' AND c.relname = '" +
                    name + "' AND a.attidentity <> '' AND NOT a.attisdropped",
                true);
        for (; !rs.IsEOF(); rs.MoveNext()) {
            QString column;
            rs.GetFieldValue(0, column);
            columns << column;
        }
    }
    // The third setval argument says whether the value is already used. With a highest id of 41
    // the next one is 42; an empty table gives setval(1, false), so the next is 1.
    for (const QString& column : columns)
        db.ExecuteSQL(QStringLiteral("SELECT setval(pg_get_serial_sequence('dba.%1', '%2'), "
                                     "GREATEST(COALESCE(MAX(%2), 0), 1), MAX(%2) IS NOT NULL) FROM dba.%1")
                          .arg(name, column));
}
} // namespace

QString UpgradeFileFolder() {
    const QString path = IniFile(ConfigFile(GeneralSettings::QuorlapIni)).GetProfileString("INSTALL", "PATH");
    return path.isEmpty() ? InstallFolder() : path;
}

QString UpgradeFilePath(const QString& name) {
    const QString folder = UpgradeFileFolder();
    // Without a folder the bare name is used, which resolves against the current directory.
    return folder.isEmpty() ? name : folder + "/" + name;
}

// File errors are logged, shown and end in a normal return; database errors are raised.
void CKalveroDB::ExportTemplate() {
    const QString path = UpgradeFilePath(QStringLiteral("templateunload.txt"));
    // The old file stays whole until the new one is complete.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        const QString text = QStringLiteral("Can't write %1: %2").arg(path, file.errorString());
        LogError(text, __LINE__);
        KMessageBox(text, MessageBox::MB_OK | MessageBox::MB_ICONERROR);
        return;
    }
    pg_conn* conn = Handle();
    if (!conn)
        throw CDBException(StateText("08003", Native::NotConnected), "Not connected to a database");
    PgResult start(
        PQexec(conn, "COPY (SELECT * FROM dba.template ORDER BY type, template, car, heat) TO STDOUT"));
    if (PQresultStatus(start.get()) != PGRES_COPY_OUT) {
        try {
            RaiseDbError(conn, start.get());
        } catch (const CDBException& e) {
            LogError(e.m_strStateNativeOrigin + "-<>-" + e.m_strError, __LINE__);
            throw;
        }
    }
    bool written = true;
    char* buffer = nullptr;
    int length = 0;
    // A positive length is one row; -1 (end) and -2 (error) both stop the loop, and FinishCopy
    // tells them apart. After a failed write the remaining rows are still fetched, since the
    // connection stays in copy mode until they are drained.
    while ((length = PQgetCopyData(conn, &buffer, 0)) > 0) {
        written = written && file.write(buffer, length) == length;
        PQfreemem(buffer);
    }
    // Must come before commit(): if the server failed midway, this raises and the partial file
    // never replaces the old one.
    FinishCopy(conn);
    if (!written || !file.commit()) {
        const QString text = QStringLiteral("Can't write %1: %2").arg(path, file.errorString());
        LogError(text, __LINE__);
        KMessageBox(text, MessageBox::MB_OK | MessageBox::MB_ICONERROR);
    }
}

// Replaces all rows of the table with those in the file. A bad name, a missing or empty file, a
// failed DELETE or a failed final statement gives false; a failed load is raised.
bool CKalveroDB::ImportTable(const std::string& table, const std::string& fileName) {
    const QString name = QString::fromStdString(table);
    if (!IsPlainName(name)) {
        LogError("ImportTable: not a table name: " + name, __LINE__);
        return false;
    }
    const QString path = fileName.empty() ? UpgradeFilePath(name + ".txt") : QString::fromStdString(fileName);
    QFile file(path);
    // Checked before the DELETE, so an empty file leaves the existing rows in place.
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0) {
        LogError(QStringLiteral("ImportTable %1: no data in %2").arg(name, path), __LINE__);
        return false;
    }
    const QByteArray data = file.readAll();
    file.close();

    // Inside the caller's transaction the import is a savepoint of it: committing here
    // would store the caller's half-done work.
    const bool nested = InTransaction();
    const QString begin = nested ? "SAVEPOINT keldra_import" : "BEGIN TRANSACTION";
    const QString undo = nested ? "ROLLBACK TO SAVEPOINT keldra_import" : "ROLLBACK TRANSACTION";
    const QString end = nested ? "RELEASE SAVEPOINT keldra_import" : "COMMIT TRANSACTION";
    ExecuteSQL(begin);
    try {
        ExecuteSQL("DELETE FROM DBA." + name);
    } catch (const CDBException&) {
        ExecuteSQL(undo);
        return false;
    }
    // The DELETE belongs to the same transaction or savepoint, so undoing a failed load also
    // brings the old rows back.
    try {
        CopyIn(Handle(), name, data);
        ResetIdentities(*this, name);
    } catch (const CDBException& e) {
        LogError(e.m_strStateNativeOrigin + "-<>-" + e.m_strError + "-<>-" + path, __LINE__);
        // An exception from the undo would replace the load error, so it is skipped when no
        // transaction is open.
        if (InTransaction())
            ExecuteSQL(undo);
        throw;
    }
    // Only rows without a date are stamped; dates that came with the file are kept.
    try {
        // A table without EDITED: nothing to stamp (the statement's savepoint keeps the rows).
        ExecuteSQL("UPDATE DBA." + name + " SET EDITED=clock_timestamp()::timestamp WHERE EDITED IS NULL");
    } catch (const CDBException&) {
    }
    try {
        // When nested, this only releases the savepoint, and the rows become permanent with the
        // caller's own commit.
        ExecuteSQL(end);
    } catch (const CDBException& e) {
        LogError(e.m_strStateNativeOrigin + "-<>-" + e.m_strError, __LINE__);
        return false;
    }
    return true;
}
