/*
 * Fills the window's command table with the administrator, template, statistics and publishing
 * handlers, and adds entries for some of them to the administration menu. A menu entry only passes
 * its id to OnCommand, so the work stays in the registered handlers. Publishing and withdrawing
 * each build a short-lived Publisher whose hooks lead back into this window. Publish also holds
 * the shared m_InWaitPump flag while it runs, and afterwards carries out a log-off or close that
 * was put off meanwhile.
 */
#include "keldra/db/kalverodb.h"
#include "keldra/util/prompter.h"
#include "quorlap/main/admincommands.h"
#include "quorlap/main/kalverodlg.h"
#include "quorlap/main/publisher.h"
#include "quorlap/views/lapstatisticswindows.h"
#include "quorlap/views/registerwindows.h"
#include "quorlap/views/userdlg.h"

#include <QAction>
#include <QMenu>
#include <memory>
#include <utility>

namespace AdminCmd {
constexpr int Publish = 802;
constexpr int UnPublish = 803;
constexpr int Users = 32869;
constexpr int LoginAdmin = 32870;
constexpr int RunSql = 32871;
constexpr int ImportTemplate = 32880;
constexpr int ExportTemplate = 32881;
constexpr int UpdateDb = 32885;
constexpr int UserStatistics = 33005;
constexpr int CarStatistics = 32887;
constexpr int GPTemplates = 32882;
constexpr int Tracks = 32878;
constexpr int FirstExport = 33013;
constexpr int LastExport = 33016;
} // namespace AdminCmd

void CKalveroDlg::RegisterAdminCommands() {
    // The handlers that capture this object by value share its ownership, so it lives as long as
    // one of them stays in the command table.
    auto admin = std::make_shared<AdminCommands>(GetDB());
    SetCommandHandler(AdminCmd::LoginAdmin, [this] { OnLoginAdmin(); });
    SetCommandHandler(AdminCmd::RunSql, [this, admin] { admin->RunSQL(this); });
    SetCommandHandler(AdminCmd::ImportTemplate, [admin] { admin->ImportTemplate(); });
    SetCommandHandler(AdminCmd::ExportTemplate, [admin] { admin->ExportTemplate(); });
    SetCommandHandler(AdminCmd::UpdateDb, [admin] { admin->UpdateDb(); });
    SetCommandHandler(AdminCmd::Users, [this] { Opener().OpenByName<UserDlg>(); });
    SetCommandHandler(AdminCmd::Tracks, [this] { Opener().OpenByName<TrackTableEditDlg>(); });
    SetCommandHandler(AdminCmd::GPTemplates, [this] {
        // By name like the others, with the filter of the GP templates.
        QString name;
        {
            // Built without parent or database just to read the window name; the inner block
            // destroys it before the real window is made.
            TemplateEditDlg probe(nullptr, nullptr);
            name = probe.GetWindowName();
        }
        if (!bExistThisDialog(name))
            AddAndCreatThisDialog(new TemplateEditDlg(this, GetDB(), QStringLiteral("TYPE='GP'")));
    });
    SetCommandHandler(AdminCmd::UserStatistics, [this] { Opener().OpenByName<UserStatisticGridDlg>(); });
    SetCommandHandler(AdminCmd::CarStatistics, [this] { Opener().OpenByName<CarStatisticGridDlg>(); });
    SetCommandHandler(AdminCmd::Publish, [this] {
        if (Publish(pGetSelectedActivity(0)))
            KMessageBox(QStringLiteral("OK"), MessageBox::MB_OK | MessageBox::MB_ICONWARNING);
    });
    SetCommandHandler(AdminCmd::UnPublish, [this] {
        if (UnPublish(pGetSelectedActivity(0), true))
            KMessageBox(QStringLiteral("OK"), MessageBox::MB_OK | MessageBox::MB_ICONWARNING);
    });
    // The owner's tools in the administration menu, under their own texts.
    if (m_pAdminMenu) {
        const std::pair<int, const char*> items[] = {{AdminCmd::LoginAdmin, "Logga in admin"},
                                                     {AdminCmd::RunSql, "Kör SQL"},
                                                     {AdminCmd::ImportTemplate, "Import Mall"},
                                                     {AdminCmd::UpdateDb, "Update DB"}};
        for (const auto& [command, text] : items) {
            QAction* action = m_pAdminMenu->addAction(QString::fromUtf8(text));
            action->setObjectName(QString::number(command));
            // Lambdas cannot capture a structured binding before C++20, so the id is copied into a
            // plain int.
            const int id = command;
            connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
            m_Items[id] = action;
        }
        // Its items have no handler: like any such item they stay greyed and do nothing.
        QMenu* exports = m_pAdminMenu->addMenu(QStringLiteral("_export"));
        exports->setObjectName(QStringLiteral("_export"));
        // Both ends are included: 33013 to 33016 gives four items, labelled "_export 1" to
        // "_export 4".
        for (int command = AdminCmd::FirstExport; command <= AdminCmd::LastExport; ++command) {
            QAction* action =
                exports->addAction(QStringLiteral("_export %1").arg(command - AdminCmd::FirstExport + 1));
            action->setObjectName(QString::number(command));
            action->setEnabled(false);
        }
    }
}

// Swaps the current connection for the DBA one. An open connection is closed first, and the
// pointer fetched before CloseDb is used again for OpenDBA, so CloseDb must leave the database
// object alive. The menus are updated last, once the new log-on has been tried.
void CKalveroDlg::OnLoginAdmin() {
    CKalveroDB* db = GetDB();
    if (!db)
        return;
    if (db->IsOpen())
        CloseDb();
    db->OpenDBA();
    UpdateMenu();
}

// The hooks capture this window, so the Publisher must not outlive it; both callers use it as a
// temporary. m_WaitPump is read when the hook runs, so a pump replaced through SetWaitPump takes
// effect.
Publisher CKalveroDlg::MakePublisher() {
    Publisher::Hooks hooks;
    hooks.find = [this](int id) { return pFindActivity(id, false); };
    hooks.refresh = [this](Activity* activity) { RefreshActivities(activity, true); };
    hooks.pump = [this](WaitAbortDlg& dialog) { m_WaitPump(dialog); };
    return Publisher(std::move(hooks));
}

bool CKalveroDlg::Publish(Activity* activity) {
    // The pump runs timers and commands: no poll nor log-off re-enters meanwhile.
    const bool wasInPump = m_InWaitPump;
    // The earlier value is put back afterwards, not plain false: when called inside another pump
    // the flag stays true, and the pending work below is left to the outer level.
    m_InWaitPump = true;
    bool published = false;
    try {
        published = MakePublisher().Publish(activity);
    } catch (...) {
        // Without this, an exception would leave the flag set and the window would go on behaving
        // as if a pump were running.
        m_InWaitPump = wasInPump;
        throw;
    }
    m_InWaitPump = wasInPump;
    if (!m_InWaitPump && m_LogOffPending) {
        // Cleared before the call, so that anything running during the log-off does not find the
        // same request still pending.
        m_LogOffPending = false;
        CloseDbDirect();
    }
    if (!m_InWaitPump && m_ClosePending) {
        m_ClosePending = false;
        // Queued, so the window closes from the event loop after this call has returned, not
        // underneath its caller.
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
    }
    return published;
}

bool CKalveroDlg::UnPublish(Activity* activity, bool showMessages) {
    return MakePublisher().UnPublish(activity, showMessages);
}
