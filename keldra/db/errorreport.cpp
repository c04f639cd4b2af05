/*
 * Turns a caught exception into the text a user sees and decides whether a prompt appears at all.
 * Reporting makes the text first, then checks the process-wide quiet flag and the kind of error,
 * and only then asks the prompter.
 */
#include "keldra/db/errorreport.h"

#include "keldra/db/dbexception.h"
#include "keldra/db/kalverodb.h"
#include "keldra/util/textexception.h"

#include <atomic>

namespace {
std::atomic<bool> g_Quiet{false};
} // namespace

void SetErrorsQuiet(bool quiet) {
    g_Quiet = quiet;
}

QString ErrorText(const std::exception_ptr& error, const QString& unknown) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const CDBException& e) {
        // A database error without a text of its own falls back to what().
        return e.m_strError.isEmpty() ? QString::fromUtf8(e.what()) : e.m_strError;
    } catch (const TextException& e) {
        return e.text();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    // Reached for a null pointer as well as for an exception of a type not named above.
    return unknown;
}

bool ErrorStaysUnshown(const std::exception_ptr& error) {
    if (g_Quiet)
        return true;
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const CDBException& e) {
        return CKalveroDB::IsReconnectCancelled(e);
    } catch (...) {
    }
    return false;
}

int ReportError(const std::exception_ptr& error, int flags, const QString& title, Prompter& prompter,
                const QString& unknown) {
    return ReportErrorText(error, ErrorText(error, unknown), flags, title, prompter);
}

int ReportErrorText(const std::exception_ptr& error, const QString& text, int flags, const QString& title,
                    Prompter& prompter) {
    if (ErrorStaysUnshown(error))
        return 0;
    return prompter.Ask(text, title, flags);
}
