/*
 * Runs one SQL statement at a time on a CKalveroDB connection and hands out its rows as typed
 * values. Open keeps the whole libpq result with its row count, and IsEOF and MoveNext then walk
 * m_Row over it in memory. Each GetFieldValue passes through Check, which raises an error when
 * there is no current row or the index is bad, and converts from the column's text. Times are
 * first brought to one form by NormalizeTimeText. The catalogue probes at the end run through the
 * same Open and Close.
 */
#include "keldra/db/kalverorecord.h"

#include "keldra/db/dbexception.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/nativecodes.h"
#include "keldra/db/sqlreviewer.h"
#include "keldra/db/sqltext.h"
#include "keldra/util/debuglog.h"

#include <QElapsedTimer>
#include <cstdlib>
#include <libpq-fe.h>

namespace {
// PostgreSQL gives its built-in types fixed numbers, so PQftype can be compared with them without
// a catalogue query.
constexpr unsigned int kTimeOid = 1083;
constexpr unsigned int kTimestampOid = 1114;
constexpr unsigned int kTimestampTzOid = 1184;
constexpr unsigned int kTimeTzOid = 1266;

QByteArray Bytes(const QString& text) {
    return text.toUtf8();
}
} // namespace

// For example "2024-01-05 10:11:12.5+01" loses "+01", has one fraction digit and gets five zeros:
// "2024-01-05 10:11:12.500000". Other types and the empty text of a NULL come back unchanged.
QString NormalizeTimeText(const QString& text, unsigned int typeOid) {
    if (text.isEmpty() || (typeOid != kTimeOid && typeOid != kTimestampOid && typeOid != kTimestampTzOid &&
                           typeOid != kTimeTzOid))
        return text;
    // The time part starts after the blank (timestamps) or at the beginning (times).
    const int timeStart = text.indexOf(' ') + 1;
    QString body = text;
    // A zone offset (+01, -05:30) after the seconds belongs to the session's zone: drop it.
    for (int i = timeStart; i < body.size(); ++i) {
        // The search starts at the time part because the date's own hyphens would otherwise cut
        // the text short.
        if (body[i] == '+' || body[i] == '-') {
            body.truncate(i);
            break;
        }
    }
    // Looked up after the zone is gone, so that the digits counted below are those of the fraction
    // alone.
    const int dot = body.indexOf('.', timeStart);
    if (dot < 0)
        return body + QStringLiteral(".000000");
    const int digits = int(body.size()) - dot - 1;
    if (digits < 6)
        body += QString(6 - digits, '0');
    else if (digits > 6)
        body.truncate(dot + 7);
    return body;
}

// The connection is kept as a plain pointer and not owned: it must outlive the record.
CKalveroRecord::CKalveroRecord(CKalveroDB* db) : m_pDatabase(db) {}

CKalveroRecord::~CKalveroRecord() = default;

bool CKalveroRecord::Open(const QString& sql, bool quiet) {
    return Open(forwardOnly, sql, 0, quiet);
}

// The short form of Open forwards here, so an override of this one sees both. The open type and
// options have no effect on how the result is fetched.
bool CKalveroRecord::Open(unsigned int /*openType*/, const QString& sql, unsigned long /*options*/,
                          bool quiet) {
    // Closing first means that a statement that raises leaves the record closed and at its end,
    // not on the rows of the query before.
    Close();
    const int level = DebugLog::GetDebugLevel();
    if (!quiet && (level & DebugLevel::Sql)) {
        // The review of a query cannot stop it; its result does not matter.
        if (auto reviewer = CurrentSqlReviewer()) {
            // The reviewer gets its own copy, so that the statement run below is the caller's text
            // whatever becomes of the copy.
            QString copy = sql;
            reviewer->Review(copy, m_pDatabase);
        }
    }
    if (level & DebugLevel::Entry)
        OutPutToDebugFile(QStringLiteral("Record"), 97, SqlForLog(sql), DebugLevel::Entry, 0);
    // Read before the statement runs, because the handler below needs the state from before the
    // connection was lost.
    const bool inTransaction = m_pDatabase->InTransaction();
    // Another pass comes only after a lost connection was reopened outside a transaction;
    // otherwise the loop ends by returning or raising.
    for (;;) {
        try {
            // Started anew on each pass, so the traced time covers the successful run without the
            // wait for a reconnection.
            QElapsedTimer timer;
            timer.start();
            m_Result = m_pDatabase->RunStatement(sql);
            m_Row = 0;
            m_Rows = PQntuples(m_Result.get());
            if (level & DebugLevel::Sql)
                TraceRows(timer.elapsed());
            return true;
        } catch (const CDBException& e) {
            if (!e.IsLostConnection())
                throw;
            if (m_pDatabase->Reconnect(300)) {
                if (!inTransaction)
                    continue;
                // The earlier statements of the transaction went with the old connection, so
                // running this one alone would apply half the work. The loss is marked on the
                // connection and the caller gets the original error.
                m_pDatabase->m_TransactionLost = true;
            }
            throw;
        }
    }
}

// Walks the result with its own row counter and leaves m_Row alone, so tracing does not move the
// reader. The time is cut to whole seconds: 3725400 ms is 3725 s, written as 01, 02 and 05.
void CKalveroRecord::TraceRows(qint64 elapsedMs) const {
    const qint64 secs = elapsedMs / 1000;
    QString text = QStringLiteral("Executetime Hours: %1, mins: %2, secs: %3 \n")
                       .arg(secs / 3600, 2, 10, QChar('0'))
                       .arg(secs / 60 % 60, 2, 10, QChar('0'))
                       .arg(secs % 60, 2, 10, QChar('0'));
    const int columns = PQnfields(m_Result.get());
    for (int row = 0; row < m_Rows; ++row) {
        for (int col = 0; col < columns; ++col)
            text += '\t' + NormalizeTimeText(QString::fromUtf8(PQgetvalue(m_Result.get(), row, col)),
                                             PQftype(m_Result.get(), col));
        text += '\n';
    }
    OutPutToDebugFile(QStringLiteral("Record"), 128, text, DebugLevel::Sql, 0);
}

void CKalveroRecord::Close() {
    // The counters are cleared along with the result, so IsEOF holds on a closed record and no
    // read reaches a missing result.
    m_Result = PgResult();
    m_Row = 0;
    m_Rows = 0;
}

bool CKalveroRecord::IsEOF() const {
    return m_Row >= m_Rows;
}

void CKalveroRecord::MoveNext() {
    // Stops at m_Rows, so further calls at the end change nothing.
    if (m_Row < m_Rows)
        ++m_Row;
}

long CKalveroRecord::GetRowCount() const {
    return m_Rows;
}

short CKalveroRecord::GetODBCFieldCount() const {
    return m_Result ? short(PQnfields(m_Result.get())) : 0;
}

// Asks for an open result but no current row, so the columns of an empty result can still be
// named.
QString CKalveroRecord::GetFieldName(short index) const {
    if (!m_Result || index < 0 || index >= PQnfields(m_Result.get()))
        throw CDBException(StateText("07009", Native::RunTimeError), "Invalid column index");
    return QString::fromUtf8(PQfname(m_Result.get(), index));
}

void CKalveroRecord::Check(short index) const {
    // This test comes first because the column count below needs a result. On an empty result even
    // a bad index is therefore reported as a missing row.
    if (!m_Result || IsEOF())
        throw CDBException(StateText("24000", Native::NoCurrentRow), "No current row of cursor");
    if (index < 0 || index >= PQnfields(m_Result.get()))
        throw CDBException(StateText("07009", Native::RunTimeError), "Invalid column index");
}

// The way to tell a NULL from an empty text or a zero, since the GetFieldValue overloads read NULL
// as the empty text and the integer ones turn that into 0.
bool CKalveroRecord::IsFieldNull(short index) const {
    Check(index);
    return PQgetisnull(m_Result.get(), m_Row, index);
}

void CKalveroRecord::GetFieldValue(short index, QString& value) const {
    Check(index);
    value = NormalizeTimeText(QString::fromUtf8(PQgetvalue(m_Result.get(), m_Row, index)),
                              PQftype(m_Result.get(), index));
}

// Null stands only for a time column, as a missing row or a bad index raises in Check. The pointer
// is into m_Result: use it before the next Open or Close.
const char* CKalveroRecord::NumberText(short index) const {
    Check(index);
    // Only a time's text is changed before reading; a number reads from the bytes as they came.
    const unsigned int type = PQftype(m_Result.get(), index);
    if (type == kTimeOid || type == kTimestampOid || type == kTimestampTzOid || type == kTimeTzOid)
        return nullptr;
    return PQgetvalue(m_Result.get(), m_Row, index);
}

void CKalveroRecord::GetFieldValue(short index, std::string& value) const {
    QString text;
    GetFieldValue(index, text);
    value = text.toStdString();
}

void CKalveroRecord::GetFieldValue(short index, int& value) const {
    if (const char* bytes = NumberText(index)) {
        // atoi stops at the first character that does not fit: "12.7" gives 12, and the empty text
        // of a NULL gives 0.
        value = std::atoi(bytes);
        return;
    }
    QString text;
    GetFieldValue(index, text);
    // The temporary byte array lives to the end of the statement, long enough for atoi to read
    // from it.
    value = std::atoi(Bytes(text).constData());
}

void CKalveroRecord::GetFieldValue(short index, unsigned int& value) const {
    if (const char* bytes = NumberText(index)) {
        // Read in 64 bits and then narrowed, so 4294967295 arrives whole where an int could not
        // hold it.
        value = static_cast<unsigned int>(std::strtoll(bytes, nullptr, 10));
        return;
    }
    QString text;
    GetFieldValue(index, text);
    // Transponders are unsigned 32-bit: read the whole number, never through int.
    value = static_cast<unsigned int>(std::strtoll(Bytes(text).constData(), nullptr, 10));
}

void CKalveroRecord::GetFieldValue(short index, long& value) const {
    if (const char* bytes = NumberText(index)) {
        value = std::atol(bytes);
        return;
    }
    QString text;
    GetFieldValue(index, text);
    value = std::atol(Bytes(text).constData());
}

void CKalveroRecord::GetFieldValue(short index, unsigned long& value) const {
    QString text;
    GetFieldValue(index, text);
    // Base 0 lets the prefix choose: "0x1F" reads as 31, "010" as 8 and "10" as 10.
    value = std::strtoul(Bytes(text).constData(), nullptr, 0);
}

void CKalveroRecord::GetFieldValue(short index, long long& value) const {
    if (const char* bytes = NumberText(index)) {
        // Reading as unsigned keeps the upper half of the 64-bit range. A minus sign survives too:
        // "-5" wraps in strtoull and the cast brings it back to -5.
        value = static_cast<long long>(std::strtoull(bytes, nullptr, 0));
        return;
    }
    QString text;
    GetFieldValue(index, text);
    value = static_cast<long long>(std::strtoull(Bytes(text).constData(), nullptr, 0));
}

void CKalveroRecord::GetFieldValue(short index, unsigned long long& value) const {
    QString text;
    GetFieldValue(index, text);
    value = std::strtoull(Bytes(text).constData(), nullptr, 0);
}

void CKalveroRecord::GetFieldValue(short index, bool& value) const {
    int number = 0;
    // Goes through the int overload, so a NULL or "0" is false, while "2" or "-1" is true.
    GetFieldValue(index, number);
    value = number != 0;
}

void CKalveroRecord::GetFieldValue(short index, double& value) const {
    QString text;
    GetFieldValue(index, text);
    value = std::atof(Bytes(text).constData());
}

void CKalveroRecord::GetFieldValue(short index, MiCDateTime& value) const {
    QString text;
    GetFieldValue(index, text);
    value.SetAsDateTime(text, MiCDateTime::DateAndTime);
}

// A query that raises a CDBException and one without rows give the same answer, false, so callers
// cannot tell them apart.
bool CKalveroRecord::Probe(const QString& sql) {
    bool found = false;
    try {
        found = Open(sql, false) && !IsEOF();
    } catch (const CDBException&) {
        found = false;
    }
    // Reached on both paths, so no result stays open. Rows the record held before the probe are
    // gone as well.
    Close();
    return found;
}

bool CKalveroRecord::TableExists(const std::string& table) {
    return Probe(
        "SELECT 1 FROM pg_tables WHERE schemaname = 'dba' AND tableowner = 'DBA' AND tablename::citext = " +
        SqlQuote(QString::fromStdString(table)));
}

bool CKalveroRecord::ColumnExists(const std::string& table, const std::string& column) {
    // PostgreSQL keeps the catalogue row of a dropped column, hence the test on attisdropped, and
    // numbers its system columns such as ctid below zero, hence attnum > 0.
    return Probe("SELECT 1 FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
                 "JOIN pg_namespace n ON n.oid = c.relnamespace "
                 "WHERE n.nspname = 'dba' AND pg_get_userbyid(c.relowner) = 'DBA' AND a.attnum > 0 "
                 "AND NOT a.attisdropped AND c.relname::citext = " +
                 SqlQuote(QString::fromStdString(table)) +
                 " AND a.attname::citext = " + SqlQuote(QString::fromStdString(column)));
}
