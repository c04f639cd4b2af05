#pragma once

#include "keldra/db/pgsession.h"
#include "keldra/util/micdatetime.h"

#include <QString>
#include <cstdint>
#include <string>

class CKalveroDB;

// A forward-only query on a connection. Columns are read by index, as text first (a
// NULL column reads as the empty text) and then converted; timestamps read with six
// fraction digits. A lost connection is reopened and the query run again, unless a
// transaction was open.
class CKalveroRecord {
public:
    enum OpenType : unsigned int { dynaset = 0, snapshot = 1, forwardOnly = 2, dynamic = 3 };

    explicit CKalveroRecord(CKalveroDB* db);
    virtual ~CKalveroRecord();
    CKalveroRecord(const CKalveroRecord&) = delete;
    CKalveroRecord& operator=(const CKalveroRecord&) = delete;

    // True when the result set is open (it may be empty: test IsEOF). quiet skips the
    // review of the statement at debug level bit 4. Raises CDBException on errors.
    virtual bool Open(const QString& sql, bool quiet = false);
    virtual bool Open(unsigned int openType, const QString& sql, unsigned long options, bool quiet);
    void Close();
    bool IsOpen() const { return bool(m_Result); }
    bool IsEOF() const;
    void MoveNext();
    long GetRowCount() const; // rows of the whole result

    short GetODBCFieldCount() const;
    QString GetFieldName(short index) const;
    bool IsFieldNull(short index) const;

    void GetFieldValue(short index, QString& value) const;
    void GetFieldValue(short index, std::string& value) const;
    void GetFieldValue(short index, int& value) const;           // atoi
    void GetFieldValue(short index, unsigned int& value) const;  // unsigned 32-bit, never wrapped
    void GetFieldValue(short index, long& value) const;          // atol
    void GetFieldValue(short index, unsigned long& value) const; // base 0: 0x1F hex, 010 octal
    void GetFieldValue(short index, long long& value) const;     // 64-bit, base 0
    void GetFieldValue(short index, unsigned long long& value) const;
    void GetFieldValue(short index, bool& value) const; // atoi != 0
    void GetFieldValue(short index, double& value) const;
    void GetFieldValue(short index, MiCDateTime& value) const;

protected:
    CKalveroDB* m_pDatabase;

private:
    void Check(short index) const;
    void TraceRows(qint64 elapsedMs) const;
    PgResult m_Result;
    int m_Row = 0;
    int m_Rows = 0;
};

// A timestamp or time as the program reads it: exactly six fraction digits, no zone.
QString NormalizeTimeText(const QString& text, unsigned int typeOid);
