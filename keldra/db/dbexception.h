#pragma once

#include <QString>
#include <exception>

// The database exception of the system. The state text holds the SQLSTATE, the native
// error number of the original server with its minus sign ("-193") and the origin;
// callers recognise errors by searching it for a native number.
class CDBException : public std::exception {
public:
    CDBException(QString stateNativeOrigin, QString error);

    const char* what() const noexcept override { return m_What.constData(); }
    bool HasNative(const char* code) const { return m_strStateNativeOrigin.contains(QLatin1String(code)); }
    // "-99", "-108", "-308" or "-85": the connection to the server is lost.
    bool IsLostConnection() const;

    QString m_strStateNativeOrigin;
    QString m_strError;

private:
    QByteArray m_What;
};

// Raised by the connection's own checks (log-on refusals, missing track row ...).
class CKalveroDBException : public CDBException {
public:
    CKalveroDBException(const QString& text, int code);
    int Code() const { return m_Code; }

private:
    int m_Code;
};
