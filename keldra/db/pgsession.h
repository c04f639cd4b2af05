#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

struct pg_conn;
struct pg_result;

// Values bound to $1, $2 ... of a statement, as text; nullopt is NULL. The server parses
// each value for the type its place needs, so typed text never becomes SQL.
using SqlParams = std::vector<std::optional<QString>>;

// Owns one result of libpq.
class PgResult {
public:
    PgResult() = default;
    explicit PgResult(pg_result* result) : m_Result(result) {}
    pg_result* get() const { return m_Result.get(); }
    explicit operator bool() const { return bool(m_Result); }

private:
    struct Clear {
        void operator()(pg_result* r) const;
    };
    std::unique_ptr<pg_result, Clear> m_Result;
};

// Where and as whom to connect. An empty host means libpq's default (PGHOST or the
// system's socket folder); a host that begins with "/" is a socket folder.
struct ConnectParams {
    QString host;
    QString port;
    QString dbname;
    QString user;
    QString password;
};

// One libpq connection with the session settings the SQL of the system relies on:
// search_path dba, the program's local time zone, ISO dates, UTF-8, standard strings,
// and TCP keep-alives. Every failure is raised as a CDBException.
class PgSession {
public:
    PgSession() = default;
    ~PgSession();
    PgSession(const PgSession&) = delete;
    PgSession& operator=(const PgSession&) = delete;

    void Connect(const ConnectParams& params);
    void Close();
    bool IsOpen() const;
    pg_conn* Handle() const { return m_Conn; }
    int BackendPid() const;

    // True inside BEGIN ... COMMIT (also when the transaction has failed).
    bool InTransaction() const;
    // The id of the transaction the last BEGIN opened, 0 when unknown. It outlives the
    // connection: after one lost at COMMIT, the server still knows whether that id committed.
    long long TransactionId() const { return m_TransactionId; }

    // Runs the text. A text that begins a transaction may go on with more statements; its
    // answer is that of the last. Inside a transaction, a statement that is not itself transaction
    // control runs under a savepoint, so its failure leaves the transaction usable.
    // A COMMIT that the server turned into a rollback is raised.
    PgResult Execute(const QString& sql);
    // The same with bound values (an empty list runs the text as it stands).
    PgResult Execute(const QString& sql, const SqlParams& params);

private:
    // Bound values need a text of one statement.
    PgResult Run(const QByteArray& sql, bool raise, const SqlParams* params = nullptr);
    // A text that begins a transaction, with the transaction's id read; the answer is that
    // of the text's last statement.
    PgResult RunBegin(const QByteArray& text);
    // "RELEASE SAVEPOINT ...;" while the last statement's savepoint is open, else nothing;
    // it counts as released from then on.
    QByteArray ReleasePending();
    pg_conn* m_Conn = nullptr;
    bool m_StatementSavepoint = false;
    long long m_TransactionId = 0;
};

// The CDBException for a failed result (or a failed connection when result is null).
[[noreturn]] void RaiseDbError(pg_conn* conn, pg_result* result);
