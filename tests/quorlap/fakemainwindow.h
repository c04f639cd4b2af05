#pragma once

#include "keldra/db/kalverodb.h"
#include "keldra/model/activity.h"
#include "quorlap/service/generalkalverodialog.h"
#include "quorlap/service/postedmessage.h"
#include "quorlap/views/modeless.h"

#include <QPointer>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <set>
#include <vector>

// A stand-in main window for the windows' tests: it records what the windows ask of it, keeps
// the list of open windows, and serves activities from a list the test gives it.
class FakeMainWindow : public CGeneralKalveroDialog {
public:
    struct Posted {
        int message;
        quintptr wParam;
        qintptr lParam;
    };

    explicit FakeMainWindow(std::unique_ptr<CKalveroDB> db = nullptr)
        : CGeneralKalveroDialog(nullptr, std::move(db)) {}

    // What the windows did.
    std::vector<int> keys;                // KeyDown, in order
    std::set<int> handledKeys;            // KeyDown answers true for these
    QStringList doneNames;                // ImDone by name
    std::vector<Modeless*> doneWindows;   // ImDone by window
    std::vector<Modeless*> added;         // AddAndCreatThisDialog
    std::vector<Posted> posted;           // posted private messages, once handled
    std::vector<QPointer<Modeless>> open; // the open windows, as the main window lists them
    bool deleteOnDone = true;             // a closed window is deleted later, as the owner does

    // The race model: activities by id, and the tree's selection (0: none).
    std::vector<std::unique_ptr<Activity>> activities;
    int selectedId = 0;

    Activity* AddActivity(std::unique_ptr<Activity> activity) {
        activities.push_back(std::move(activity));
        return activities.back().get();
    }
    // Drops the model as the main window does: the windows are emptied before anything is freed.
    void DropModel() {
        for (const auto& window : open)
            if (window)
                window->OnModelDropped();
        activities.clear();
    }

    QString BuildActivityRefreshCondition(int, std::vector<Activity*>*) override { return QString(); }
    Activity* GetSchemaActivity() override { return nullptr; }
    Activity* pFindActivity(int id, bool) override {
        for (const auto& a : activities)
            if (a->AutoId == id)
                return a.get();
        return nullptr;
    }
    // The tree's selection wins over the window's id.
    Activity* pGetSelectedActivity(int id) override {
        if (selectedId)
            return pFindActivity(selectedId, false);
        return id >= 1 ? pFindActivity(id, false) : nullptr;
    }
    void GetAllActivity(int, std::vector<Activity*>*) override {}
    void RefreshActivities(TableItem*, bool) override {}
    void ForceRefreshAllDialogs() override {
        for (const auto& window : open)
            if (window)
                window->ForceRefresh();
    }
    bool KeyDown(int vk) override {
        keys.push_back(vk);
        return handledKeys.count(vk) > 0;
    }
    using CGeneralKalveroDialog::ImDone;
    void ImDone(QString name) override { doneNames << name; }
    void ImDone(Modeless* window) override {
        doneWindows.push_back(window);
        std::erase_if(open, [window](const QPointer<Modeless>& w) { return w == window; });
        if (deleteOnDone)
            window->deleteLater();
    }
    void AddAndCreatThisDialog(Modeless* window) override {
        added.push_back(window);
        open.emplace_back(window);
        window->Create();
    }
    bool bExistThisDialog(QString name) override {
        return std::any_of(open.begin(), open.end(),
                           [&](const QPointer<Modeless>& w) { return w && w->GetWindowName() == name; });
    }

protected:
    void customEvent(QEvent* event) override {
        if (event->type() == PostedMessageEvent::EventType()) {
            const auto* m = static_cast<PostedMessageEvent*>(event);
            posted.push_back({m->Message(), m->WParam(), m->LParam()});
        }
    }
};
