/*
 * Joins state and error text into UTF-8 bytes held by the exception, so what() can return a
 * pointer that lasts as long as the object.
 */
#include "keldra/db/dbexception.h"

#include "keldra/db/nativecodes.h"

CDBException::CDBException(QString stateNativeOrigin, QString error)
    : m_strStateNativeOrigin(std::move(stateNativeOrigin)), m_strError(std::move(error)),
      m_What((m_strStateNativeOrigin + " " + m_strError).toUtf8()) {}

bool CDBException::IsLostConnection() const {
    return IsLostConnectionText(m_strStateNativeOrigin);
}

CKalveroDBException::CKalveroDBException(const QString& text, int code)
    : CDBException(QString(), text), m_Code(code) {}
