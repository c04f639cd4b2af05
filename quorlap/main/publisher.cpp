/*
 * Builds one list of requests per service address, three for each childless activity under the
 * chosen one, and works through the lists in turns while a wait dialog is up. A request that fails
 * stays in its list and is tried again on a later pass, until it succeeds, the user cancels or its
 * heat disappears. Events run in between, so the lists hold ids and a shared flag turns away a
 * second publish. Withdrawing is a single pass without dialog or retry.
 */
#include "quorlap/main/publisher.h"

#include "keldra/model/activity.h"
#include "keldra/net/httpconnection.h"
#include "keldra/publish/kimoapi.h"
#include "keldra/util/prompter.h"
#include "keldra/widgets/waitabortdlg.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>
#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {
// A heat with this flag bit set is handled like one that can no longer be found.
constexpr int kDeleted = 32;

// A local static is constructed on the first call, so a factory can be installed even during
// static initialisation.
Publisher::ApiFactory& Factory() {
    static Publisher::ApiFactory factory;
    return factory;
}

bool s_Running = false;

// The values matter: the sort in Publish relies on them to send a heat's kinds in ascending order.
enum Kind { PublishKind = 0, DataKind = 1, LapsKind = 2 };
using Request = std::pair<int, int>; // kind, activity id

void Clear(Kimo::Messages& messages) {
    while (!messages.empty())
        messages.pop();
}

// The heats below the activity, or the activity itself when it has none below it.
std::vector<int> HeatsOf(Activity* activity) {
    std::vector<Activity*> all;
    activity->GetAllChild(all);
    if (all.empty())
        all.push_back(activity);
    std::vector<int> ids;
    for (const Activity* a : all)
        if (a && a->GetChildren().empty())
            ids.push_back(a->AutoId);
    return ids;
}

bool Send(Kimo::Api& api, HttpConnection* connection, Kimo::Messages& messages, const Request& request,
          Activity& activity) {
    const int edited = int(activity.GetMaxEdited().GetSeconds());
    switch (request.first) {
    case PublishKind:
        return api.PublishActivity(connection, messages, activity);
    case DataKind:
        return Kimo::Api::SendPacket(connection, activity.GetJSON(edited), messages, Kimo::kPathData);
    default:
        return Kimo::Api::SendPacket(connection, activity.GetJSONAllLaps(edited), messages, Kimo::kPathData);
    }
}

// The destructor resets the flag, so neither an early return nor an exception leaves later
// publishes blocked.
struct RunningMark {
    RunningMark() { s_Running = true; }
    ~RunningMark() { s_Running = false; }
};
} // namespace

void Publisher::InstallApiFactory(ApiFactory factory) {
    Factory() = std::move(factory);
}

std::unique_ptr<Kimo::Api> Publisher::MakeApi() {
    if (Factory())
        return Factory()();
    return std::make_unique<Kimo::Api>();
}

bool Publisher::Running() {
    return s_Running;
}

bool Publisher::Publish(Activity* activity) {
    if (!activity || s_Running)
        return false;
    RunningMark running;
    // Read before the refresh, which may replace the object behind the pointer.
    const int rootId = activity->AutoId;
    auto dialog = std::make_unique<WaitAbortDlg>(nullptr);
    dialog->setWindowTitle(QStringLiteral("Test"));
    dialog->show();
    dialog->activateWindow();
    dialog->raise();
    std::unique_ptr<Kimo::Api> api = MakeApi();
    if (m_Hooks.refresh)
        m_Hooks.refresh(activity);
    // The refresh may have replaced the loaded activity.
    if (m_Hooks.find)
        if (Activity* current = m_Hooks.find(rootId))
            activity = current;
    const std::vector<int> heats = HeatsOf(activity);

    WaitAbortDlg* shown = dialog.get();
    // The hook runs events for a waiting connection and returns false once the user wants to stop.
    // It holds the bare dialog pointer, so it has to be removed before the dialog is destroyed.
    for (HttpConnection* connection : api->GetConnections())
        connection->SetWaitHook([shown] {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            return !shown->TimeToCancel();
        });

    // Connections with the same address share one list, and the search below queues each request
    // in it once.
    std::map<std::string, std::vector<Request>> work;
    int total = 0;
    for (HttpConnection* connection : api->GetConnections()) {
        std::vector<Request>& list = work[connection->GetIP()];
        for (const int id : heats)
            for (const int kind : {PublishKind, DataKind, LapsKind})
                if (std::find(list.begin(), list.end(), Request(kind, id)) == list.end())
                    list.emplace_back(kind, id);
        // Taken from the back: the highest id first, and per id publish, data, laps.
        std::sort(list.begin(), list.end(), [](const Request& a, const Request& b) {
            // With heats 7 and 9 the list ends in (0,7), (2,9), (1,9), (0,9), so taking from the
            // back sends all three kinds of 9 before those of 7.
            return a.second != b.second ? a.second < b.second : a.first > b.first;
        });
        total += int(list.size());
    }
    dialog->SetRange32(0, total);

    Kimo::Messages messages;
    std::vector<int> missing;
    int sent = 0;
    bool cancelled = false;
    const auto anyLeft = [&] {
        return std::any_of(work.begin(), work.end(), [](const auto& entry) { return !entry.second.empty(); });
    };
    while (!cancelled && anyLeft()) {
        // Each address gets one request per pass, so a host that is not connected or keeps failing
        // does not hold back the queues of the others.
        for (auto& [address, list] : work) {
            if (list.empty())
                continue;
            if (dialog->TimeToCancel()) {
                cancelled = true;
                break;
            }
            dialog->raise();
            if (m_Hooks.pump)
                m_Hooks.pump(*dialog);
            // Asked again because the pump may just have handled the user's cancel.
            if (dialog->TimeToCancel()) {
                cancelled = true;
                break;
            }
            HttpConnection* connection = api->GetFromIp(address);
            // Dropping one request per pass lets the loop end even when no connection has this
            // address.
            if (!connection) {
                list.pop_back();
                continue;
            }
            // A copy, because the erase below removes this element while its id is still being
            // compared.
            const Request request = list.back();
            const QString head =
                QString::fromStdString(address) + QLatin1Char(' ') + QString::number(request.second);
            // Looked up after the pump, whose events may have reloaded or removed the heat.
            // Without a find hook every heat counts as missing.
            Activity* heat = m_Hooks.find ? m_Hooks.find(request.second) : nullptr;
            if (!heat || (heat->GetFlags() & kDeleted) == kDeleted) {
                dialog->SetCurrentDate(head + QStringLiteral(" saknas"));
                // The heat is gone for all hosts: with two addresses and nothing of heat 9 sent
                // yet, six requests leave here and one line is reported. Only the vectors shrink,
                // so the loop over the map stays valid.
                for (auto& [other, requests] : work)
                    requests.erase(
                        std::remove_if(requests.begin(), requests.end(),
                                       [&](const Request& r) { return r.second == request.second; }),
                        requests.end());
                if (std::find(missing.begin(), missing.end(), request.second) == missing.end())
                    missing.push_back(request.second);
                continue;
            }
            if (!connection->IsConnected()) {
                dialog->SetCurrentDate(head + QStringLiteral(" ansluter"));
                continue;
            }
            dialog->SetCurrentDate(head + QStringLiteral(" publicerar"));
            // Lines of an earlier request must not stand for this one's failure.
            Clear(messages);
            if (Send(*api, connection, messages, request, *heat)) {
                list.pop_back();
                dialog->SetPos(++sent);
            } else {
                if (!messages.empty())
                    dialog->SetCurrentDate(QString::fromStdString(messages.front()));
                Clear(messages);
                if (dialog->TimeToCancel()) {
                    cancelled = true;
                    break;
                }
            }
        }
    }
    for (HttpConnection* connection : api->GetConnections())
        connection->SetWaitHook({});
    api.reset();
    dialog->hide();
    dialog.reset();
    if (!missing.empty()) {
        QStringList lines;
        for (const int id : missing)
            lines << QStringLiteral("Aktivitet %1 finns inte längre och publicerades inte.").arg(id);
        KMessageBox(lines.join('\n'), MessageBox::MB_OK | MessageBox::MB_ICONERROR);
    }
    return !cancelled && missing.empty();
}

bool Publisher::UnPublish(Activity* activity, bool showMessages) {
    if (!activity)
        return false;
    std::unique_ptr<Kimo::Api> api = MakeApi();
    Kimo::Messages messages;
    bool result = true;
    for (HttpConnection* connection : api->GetConnections()) {
        // Cleared for each host, so the messages left after the loop come from the one that
        // failed. A failed connection check may leave none to show.
        Clear(messages);
        if (!connection->IsConnected() || !api->UnPublishActivity(connection, messages, *activity)) {
            result = false;
            break;
        }
    }
    if (!result && showMessages)
        for (; !messages.empty(); messages.pop())
            KMessageBox(QString::fromStdString(messages.front()),
                        MessageBox::MB_OK | MessageBox::MB_ICONERROR);
    return result;
}
