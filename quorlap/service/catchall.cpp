/*
 * Runs work behind a set of handlers that log an exception and pass it to ReportError, with the
 * icon and title chosen by its type.
 */
#include "quorlap/service/catchall.h"

#include "keldra/db/dbexception.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/textexception.h"

bool CatchAll(const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (const CDBException& e) {
        KELDRA_ERROR(QStringLiteral("dberror.txt"), e.m_strStateNativeOrigin + " " + e.m_strError, 0);
        // current_exception is only set inside a handler, so the report has to be made here.
        ReportError(std::current_exception(), MessageBox::MB_ICONWARNING);
    } catch (const TextException& e) {
        KELDRA_LOG(e.text(), DebugLevel::Always);
        ReportError(std::current_exception(), MessageBox::MB_OK, QStringLiteral("Error"));
    } catch (const std::exception& e) {
        KELDRA_LOG(QString::fromUtf8(e.what()), DebugLevel::Always);
        ReportError(std::current_exception(), MessageBox::MB_ICONERROR);
    }
    return false;
}

void ShowDatabaseError(const CDBException& e, int flags, const QString& title) {
    // Wraps a copy of the error, so this also works outside a catch block.
    ReportError(std::make_exception_ptr(e), flags, title);
}
