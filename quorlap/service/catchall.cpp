#include "quorlap/service/catchall.h"

#include "keldra/db/dbexception.h"
#include "keldra/db/kalverodb.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/textexception.h"

#include <atomic>

namespace {
std::atomic<bool> g_Quiet{false};

void Show(const QString& text, int flags, const QString& title = QString()) {
    if (!g_Quiet)
        KMessageBox(text, flags, title);
}
} // namespace

bool CatchAll(const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (const CDBException& e) {
        KELDRA_ERROR(QStringLiteral("dberror.txt"), e.m_strStateNativeOrigin + " " + e.m_strError, 0);
        if (!CKalveroDB::IsReconnectCancelled(e))
            Show(e.m_strError, MessageBox::MB_ICONWARNING);
    } catch (const TextException& e) {
        KELDRA_LOG(e.text(), DebugLevel::Always);
        Show(e.text(), MessageBox::MB_OK, QStringLiteral("Error"));
    } catch (const std::exception& e) {
        KELDRA_LOG(QString::fromUtf8(e.what()), DebugLevel::Always);
        Show(QString::fromUtf8(e.what()), MessageBox::MB_ICONERROR);
    }
    return false;
}

void SetHandlerErrorsQuiet(bool quiet) {
    g_Quiet = quiet;
}

void ShowDatabaseError(const CDBException& e, int flags, const QString& title) {
    if (!CKalveroDB::IsReconnectCancelled(e))
        Show(e.m_strError, flags, title);
}
