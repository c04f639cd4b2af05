/*
 * Runs SQL over one libpq connection and turns its failures into CDBException. Execute picks the
 * path by the first word and the transaction's state: outside a transaction, and for transaction
 * control, the text goes out through Run or, for a BEGIN, RunBegin; other statements get a
 * savepoint first. m_StatementSavepoint carries that savepoint from one call to the next, where
 * ReleasePending drops it. Connect must come before Execute; without a connection Run raises.
 */
#include "keldra/db/pgsession.h"

#include "keldra/db/dbexception.h"
#include "keldra/db/nativecodes.h"
#include "keldra/util/debuglog.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTimeZone>
#include <libpq-fe.h>
#include <vector>

void PgResult::Clear::operator()(pg_result* r) const {
    PQclear(r);
}

namespace {
// The statements share this one name, so the old savepoint is released before the next is set;
// otherwise the server would stack them up until the transaction ends.
constexpr const char* kSavepoint = "SAVEPOINT keldra_statement";
constexpr const char* kRelease = "RELEASE SAVEPOINT keldra_statement";
constexpr const char* kRollbackTo = "ROLLBACK TO SAVEPOINT keldra_statement";

QString Trimmed(const char* text) {
    return QString::fromUtf8(text ? text : "").trimmed();
}

// The zone of the track: the session's clock must agree with the program's. Only a
// named zone is passed on; anything else leaves the server's own.
QString LocalZone() {
    // The name is joined into the connection's options, where a space would begin a new one, so
    // the pattern lets no space or backslash through.
    const QByteArray id = QTimeZone::systemTimeZoneId();
    static const QRegularExpression safe("^[A-Za-z][A-Za-z0-9_/+-]{0,63}$");
    const QString zone = QString::fromLatin1(id);
    if (id.isEmpty() || !QTimeZone::isTimeZoneIdAvailable(id) || !safe.match(zone).hasMatch())
        return QString();
    return zone;
}

// Gives the leading word in capitals, so "  commit;" is COMMIT; a text that starts with a comment
// or a bracket gives an empty string and counts as an ordinary statement.
QString FirstWord(const QString& sql) {
    static const QRegularExpression word("^\\s*([A-Za-z]+)");
    return word.match(sql).captured(1).toUpper();
}

bool IsTransactionControl(const QString& word) {
    static const QStringList words{"BEGIN", "START",     "COMMIT",  "END",    "ROLLBACK",
                                   "ABORT", "SAVEPOINT", "RELEASE", "PREPARE"};
    return words.contains(word);
}

void LogNotice(void*, const char* message) {
    OutPutToDebugFile("./db", __LINE__, Trimmed(message), DebugLevel::Sql, 0);
}
} // namespace

// Takes state and text from the result where it has them, else the text from the connection. Both
// pointers may be null, and the caller still owns the result.
[[noreturn]] void RaiseDbError(pg_conn* conn, pg_result* result) {
    QString state = result ? Trimmed(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QString();
    QString text;
    if (result) {
        text = Trimmed(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY));
        const QString detail = Trimmed(PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL));
        if (!detail.isEmpty())
            text += " " + detail;
    }
    if (text.isEmpty())
        text = Trimmed(conn ? PQerrorMessage(conn) : "no connection to the database server");
    // One log line per error.
    text = text.simplified();
    // The server's last word before it closed the connection, read without its state.
    if (state.isEmpty() &&
        text.contains(QLatin1String("terminating connection due to administrator command")))
        state = QStringLiteral("57P01");
    int native = NativeCodeFor(state, text);
    // The server or the link went away: whatever the result says, the connection is lost.
    if (!conn || PQstatus(conn) == CONNECTION_BAD) {
        // 08006 is the standard's state for a connection failure. The native code is replaced only
        // when the state and code at hand do not already read as a lost connection.
        if (state.isEmpty())
            state = QStringLiteral("08006");
        if (!IsLostConnectionText(StateText(state, native)))
            native = Native::LostCommunication;
    }
    throw CDBException(StateText(state, native), text);
}

PgSession::~PgSession() {
    Close();
}

void PgSession::Connect(const ConnectParams& params) {
    // An earlier connection is dropped first, so a failed attempt leaves the session closed, not
    // on the old one.
    Close();
    // No JIT: the queries read few rows, and on a long history the planner's estimates of some
    // (recursive ones above all) pass its threshold, so that compiling took a second a query.
    QString options =
        QStringLiteral("-c search_path=dba,public -c DateStyle=ISO,YMD "
                       "-c standard_conforming_strings=on -c IntervalStyle=postgres -c jit=off");
    const QString zone = LocalZone();
    if (!zone.isEmpty())
        options += " -c TimeZone=" + zone;
    const QByteArray app = QCoreApplication::instance()
                               ? QCoreApplication::applicationName().left(60).toUtf8()
                               : QByteArray("keldra");
    std::vector<std::pair<QByteArray, QByteArray>> values{
        {"dbname", params.dbname.toUtf8()},
        {"user", params.user.toUtf8()},
        {"password", params.password.toUtf8()},
        {"client_encoding", "UTF8"},
        {"options", options.toUtf8()},
        {"connect_timeout", "10"},
        {"keepalives", "1"},
        {"keepalives_idle", "30"},
        {"keepalives_interval", "10"},
        {"keepalives_count", "3"},
        {"application_name", app},
    };
    if (!params.host.isEmpty())
        values.emplace_back("host", params.host.toUtf8());
    if (!params.port.isEmpty())
        values.emplace_back("port", params.port.toUtf8());
    std::vector<const char*> keys, vals;
    for (const auto& [k, v] : values) {
        keys.push_back(k.constData());
        vals.push_back(v.constData());
    }
    keys.push_back(nullptr);
    vals.push_back(nullptr);
    // The last argument 0 makes libpq take dbname as a plain name, not as a connection string.
    PGconn* conn = PQconnectdbParams(keys.data(), vals.data(), 0);
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        const QString message = Trimmed(conn ? PQerrorMessage(conn) : "out of memory").simplified();
        if (conn)
            PQfinish(conn);
        const int native = NativeCodeForConnectFailure(message);
        throw CDBException(StateText(native == Native::BadUserOrPassword ? "28000" : "08001", native),
                           message);
    }
    PQsetNoticeProcessor(conn, LogNotice, nullptr);
    m_Conn = conn;
}

void PgSession::Close() {
    if (m_Conn)
        PQfinish(m_Conn);
    m_Conn = nullptr;
    m_StatementSavepoint = false;
}

bool PgSession::IsOpen() const {
    return m_Conn != nullptr;
}

int PgSession::BackendPid() const {
    return m_Conn ? PQbackendPID(m_Conn) : 0;
}

bool PgSession::InTransaction() const {
    if (!m_Conn)
        return false;
    const PGTransactionStatusType status = PQtransactionStatus(m_Conn);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

PgResult PgSession::Run(const QByteArray& sql, bool raise, const SqlParams* params) {
    if (!m_Conn)
        RaiseDbError(nullptr, nullptr);
    PgResult result;
    // PQexecParams accepts one statement only, while PQexec takes several parted by semicolons, so
    // a text without values may hold more than one.
    if (params && !params->empty()) {
        std::vector<QByteArray> texts;
        texts.reserve(params->size());
        std::vector<const char*> values;
        for (const auto& p : *params) {
            texts.push_back(p ? p->toUtf8() : QByteArray());
            // A null pointer is sent as SQL NULL, while an empty string stays an empty text.
            values.push_back(p ? texts.back().constData() : nullptr);
        }
        result = PgResult(PQexecParams(m_Conn, sql.constData(), int(values.size()), nullptr, values.data(),
                                       nullptr, nullptr, 0));
    } else {
        result = PgResult(PQexec(m_Conn, sql.constData()));
    }
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY;
    if (!ok && raise)
        RaiseDbError(m_Conn, result.get());
    return result;
}

PgResult PgSession::Execute(const QString& sql) {
    return Execute(sql, {});
}

PgResult PgSession::Execute(const QString& sql, const SqlParams& params) {
    const QString word = FirstWord(sql);
    const QByteArray text = sql.toUtf8();
    if (!InTransaction())
        m_StatementSavepoint = false;
    if (!InTransaction() || IsTransactionControl(word)) {
        QByteArray release;
        // COMMIT drops the savepoint itself. Other control words release it first: a savepoint of
        // the caller's set inside keldra_statement would vanish with the release that precedes the
        // next statement.
        if (word == "COMMIT" || word == "END")
            m_StatementSavepoint = false;
        else
            release = ReleasePending();
        if (!params.empty() && !release.isEmpty()) {
            Run(release, true);
            release.clear();
        }
        const bool begins = params.empty() && !InTransaction() && (word == "BEGIN" || word == "START");
        PgResult result = begins ? RunBegin(text) : Run(release + text, true, &params);
        // The server answers COMMIT of a failed transaction with the tag ROLLBACK and no error, so
        // only the tag shows that nothing was kept.
        if ((word == "COMMIT" || word == "END") && Trimmed(PQcmdStatus(result.get())) == "ROLLBACK")
            throw CDBException(StateText("40000", Native::RunTimeError),
                               "The transaction had failed and was rolled back; nothing of it was committed");
        return result;
    }
    if (PQtransactionStatus(m_Conn) == PQTRANS_INERROR) {
        // Only the end of the transaction (or a rollback to an older savepoint) helps now,
        // and either drops the statement's savepoint too.
        m_StatementSavepoint = false;
        // The server refuses SAVEPOINT in a failed transaction, so this raises and the statement
        // is not sent.
        Run(kSavepoint, true);
    }
    // The savepoint goes out with the statement in one round trip, and is released with
    // the next statement of the transaction (a COMMIT releases it anyway).
    PgResult result;
    if (params.empty()) {
        // After a successful statement the next goes out as RELEASE ...;SAVEPOINT ...;UPDATE ...,
        // and PQexec gives the last result, or the error that stopped the text.
        result = Run(ReleasePending() + kSavepoint + ";" + text, false);
    } else {
        Run(ReleasePending() + kSavepoint, true);
        result = Run(text, false, &params);
    }
    const ExecStatusType status = PQresultStatus(result.get());
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY) {
        m_StatementSavepoint = true;
        return result;
    }
    // ROLLBACK TO undoes the statement but keeps the savepoint, so the release follows. A failure
    // here is not raised: the first error, still held in result, is the one reported.
    if (PQstatus(m_Conn) == CONNECTION_OK)
        Run(QByteArray(kRollbackTo) + ";" + kRelease, false);
    RaiseDbError(m_Conn, result.get());
}

PgResult PgSession::RunBegin(const QByteArray& text) {
    // The transaction's id comes back in the same round trip as its BEGIN, right behind it, so
    // that statements sent on with the BEGIN answer as they would alone.
    m_TransactionId = 0;
    // The id is asked for right after the first statement: BEGIN;DELETE FROM t goes out as
    // BEGIN;SELECT txid_current();DELETE FROM t. If any of them fails, the id stays 0.
    const int end = text.indexOf(';');
    const QByteArray rest = end < 0 ? QByteArray() : text.mid(end + 1).trimmed();
    if (rest.isEmpty() || rest == ";") {
        PgResult result = Run(text + ";SELECT txid_current()", true);
        if (PQntuples(result.get()) == 1)
            m_TransactionId = QByteArray(PQgetvalue(result.get(), 0, 0)).toLongLong();
        return result;
    }
    const QByteArray sql = text.left(end) + ";SELECT txid_current();" + rest;
    std::vector<PgResult> results;
    // PQexec would keep only the last result and lose the id, so each is fetched; libpq takes no
    // new command until PQgetResult has returned null.
    if (PQsendQuery(m_Conn, sql.constData()))
        while (PGresult* r = PQgetResult(m_Conn))
            results.emplace_back(r);
    if (results.empty())
        RaiseDbError(m_Conn, nullptr);
    for (const PgResult& r : results) {
        const ExecStatusType status = PQresultStatus(r.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY)
            RaiseDbError(m_Conn, r.get());
    }
    // results[0] answers BEGIN and results[1] holds the id; the last one answers the caller's
    // final statement.
    if (results.size() > 1 && PQntuples(results[1].get()) == 1)
        m_TransactionId = QByteArray(PQgetvalue(results[1].get(), 0, 0)).toLongLong();
    return std::move(results.back());
}

QByteArray PgSession::ReleasePending() {
    // RELEASE is refused in a failed transaction, so nothing is sent then, but the flag is cleared
    // in either case.
    const bool open = m_StatementSavepoint && PQtransactionStatus(m_Conn) == PQTRANS_INTRANS;
    m_StatementSavepoint = false;
    return open ? QByteArray(kRelease) + ";" : QByteArray();
}
