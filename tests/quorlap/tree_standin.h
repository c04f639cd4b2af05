/*
 * Supplies the model and the main window that a tree needs in order to run in a test. The model
 * owns the activities and derives the heat and running lists from them, and the window joins it to
 * the tree and toolbar through callbacks. A message posted by the tree is queued, delivered by
 * Pump and turned into a selection by the message handler, while selections, commands and beeps
 * are recorded for the test to read. The flag that asks for a new selection after a reload is
 * shared: the tree holds a pointer to it and the handler clears it.
 */
#pragma once

#include "keldra/db/kalverodb.h"
#include "keldra/model/activity.h"
#include "keldra/util/cmistring.h"
#include "quorlap/main/activitytreewidget.h"
#include "quorlap/main/generalkalverodialog.h"
#include "quorlap/main/toolbar.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <map>
#include <memory>
#include <vector>

// The race model as the activity manager keeps it: activities by id, the schedule root,
// the heat list (leaves by date, then id) and the running list.
class TreeModel : public ActivityTreeSource {
public:
    // Starts with an empty root, so ScheduleRoot never returns null.
    TreeModel() { Reset(); }

    // date: "YYYY-MM-DD HH:MM:SS".
    Activity* Add(int id, const QString& name, const QString& status, int parentId = 0,
                  const QString& date = QString(), const QString& company = QString()) {
        auto activity = std::make_unique<Activity>(id, name);
        activity->SetStatus(status);
        activity->SetParentId(parentId);
        activity->SetCompany(company);
        activity->SetRefreshPPFlag(true);
        activity->SetRefreshLapFlag(true);
        MiCDateTime when;
        // Without a date all activities get noon of the same day, so they tie in the heat list and
        // are ordered by id.
        when.SetAsDateTime(date.isEmpty() ? MiCDateTime().GetAsDateString() + " 12:00:00" : date,
                           MiCDateTime::DateAndTime);
        activity->SetDateValue(when);
        Activity* raw = activity.get();
        // The map takes ownership and the returned pointer stays valid until Drop. Each id must be
        // new, since assigning over an entry deletes the activity it held.
        m_Activities[id] = std::move(activity);
        // A parent has to be added before its children: at() throws for an unknown id. Parent 0
        // means the root.
        Activity* parent = parentId ? m_Activities.at(parentId).get() : m_Root.get();
        parent->WeAddChildHere(raw);
        // Has to follow the linking above, because a parent stops being a heat once it has a
        // child. Adding 1, then 11 and 12 under it gives the heat lists {1}, {11} and {11, 12}.
        Index();
        return raw;
    }

    ParticiPant* Driver(Activity* activity, int id, int personId, const QString& first,
                        const QString& last = {}, int startPos = 0, int carNumber = 0, bool active = true) {
        ParticiPant* p = activity->GetAddParticiPant(id);
        p->table = QStringLiteral("PARTICIPANT");
        p->GetPerson() = Person(personId, first);
        p->GetPerson().lastName = last.toStdString();
        p->GetCar().number = carNumber;
        // Car 5 gets transponder 4000005; a participant without a car number gets 0.
        p->GetCar().transponder = carNumber ? 4000000u + uint32_t(carNumber) : 0u;
        p->SetStartPosition(startPos);
        p->SetActive(active);
        return p;
    }

    // The heat list and the running list from the activities.
    void Index() {
        // Both lists are rebuilt from nothing. Call this after changing a status or date directly,
        // since nothing else notices such a change.
        m_Heats.clear();
        m_Running.clear();
        for (auto& [id, a] : m_Activities) {
            if (!a->HasChild())
                m_Heats.push_back(a.get());
            // Not limited to heats: a running activity with children is listed too. The map is
            // walked by rising id, so this list is in id order.
            if (a->IsRunning())
                m_Running.push_back(a.get());
        }
        std::stable_sort(m_Heats.begin(), m_Heats.end(), [](const Activity* a, const Activity* b) {
            return a->GetDate() < b->GetDate() || (a->GetDate() == b->GetDate() && a->AutoId < b->AutoId);
        });
    }

    // What the manager does when it drops its model: the views first, then the objects.
    std::function<void()> dropping;
    // The settings below, such as loggedOn and toBeSelectedId, survive a drop; only the activities
    // and the lists go.
    void Drop() {
        if (dropping)
            dropping();
        Reset();
    }

    bool IsLoggedOn() override { return loggedOn; }
    bool IsRaceAdmin() override { return raceAdmin; }
    Activity* ScheduleRoot() override { return m_Root.get(); }
    // The address stays the same for the life of the model, but the contents change with each
    // Index or Drop.
    const std::vector<Activity*>* HeatList() override { return &m_Heats; }
    // The root has id 0 but is not kept in the map, so looking up 0 finds nothing unless a test
    // adds an activity with that id.
    Activity* FindActivity(int id) override {
        const auto it = m_Activities.find(id);
        return it == m_Activities.end() ? nullptr : it->second.get();
    }
    Activity* LastFinishedActivity() override { return FindActivity(lastFinishedId); }
    Activity* ActivityToBeSelected() override { return loggedOn ? FindActivity(toBeSelectedId) : nullptr; }
    // Only records the id, so that a test can see which activities were asked for.
    void RefreshActivity(Activity* activity) override { refreshed.push_back(activity->AutoId); }
    const std::vector<Activity*>* RunningActivities() override { return &m_Running; }
    CKalveroDB* Database() override { return db; }

    bool loggedOn = true;
    bool raceAdmin = true;
    int lastFinishedId = 0;
    int toBeSelectedId = 0;
    CKalveroDB* db = nullptr;
    std::vector<int> refreshed;

private:
    void Reset() {
        // The lists hold plain pointers into the map and are emptied before the objects go. The
        // root is replaced too, because it was given plain pointers to its children.
        m_Heats.clear();
        m_Running.clear();
        m_Activities.clear();
        m_Root = std::make_unique<Activity>(0, QString());
    }
    std::unique_ptr<Activity> m_Root;
    std::map<int, std::unique_ptr<Activity>> m_Activities;
    std::vector<Activity*> m_Heats;
    std::vector<Activity*> m_Running;
};

// What the main window does with the tree's selection messages; false for any other one.
inline bool HandleTreeSelectMessage(CKalveroTree& tree, ActivityTreeSource& source, bool& selectAfterReload,
                                    int message, int wParam, int lParam) {
    // Does nothing when logged off or when the id to be selected is not in the model; the current
    // selection then stays.
    const auto selectToBeSelected = [&] {
        if (Activity* activity = source.ActivityToBeSelected())
            tree.SelectActivity(activity->AutoId);
    };
    switch (message) {
    case TreeMessage::SelectActivity:
        // Cleared before the lookup, so the request counts as served even when the activity is not
        // found.
        selectAfterReload = false;
        if (wParam > 0) {
            if (Activity* activity = source.FindActivity(wParam)) {
                source.RefreshActivity(activity);
                tree.SelectActivity(activity->AutoId);
            }
        } else {
            selectToBeSelected();
        }
        // True means the message was recognised, not that something was selected.
        return true;
    case TreeMessage::SelectParticipant:
        // Here lParam is the activity id and wParam the participant id. Without an activity the
        // choice falls back as above, but the reload flag is left alone.
        if (lParam > 0) {
            if (Activity* activity = source.FindActivity(lParam)) {
                source.RefreshActivity(activity);
                tree.SelectParticipant(activity->AutoId, wParam);
            }
        } else {
            selectToBeSelected();
        }
        return true;
    case TreeMessage::SelectActivityItem:
        // Selects directly, with no refresh and no fallback for an unknown id.
        if (Activity* activity = source.FindActivity(wParam))
            tree.SelectActivity(activity->AutoId);
        return true;
    default:
        return false;
    }
}

// A main window as small as the tree and the toolbar need: posted messages are queued
// and dispatched by Pump, commands are recorded.
class TreeMainWindow : public CGeneralKalveroDialog {
public:
    TreeMainWindow() : tree(model, this), toolbar(this) {
        tree.SetSelectAfterReloadFlag(&selectAfterReload);
        tree.post = [this](int message, int w, int l) {
            // Queued so that the tree finishes its rebuild before the handler selects in it. With
            // the window as context, calls still waiting are discarded if the window is destroyed
            // first.
            QMetaObject::invokeMethod(
                this,
                [this, message, w, l] {
                    HandleTreeSelectMessage(tree, model, selectAfterReload, message, w, l);
                },
                Qt::QueuedConnection);
        };
        tree.selected = [this](TableItem* item) { selections.push_back(item); };
        tree.toolStates = [this] { ++toolStateRefreshes; };
        tree.beep = [this] { ++beeps; };
        toolbar.post = [this](int command) { commands.push_back(command); };
        model.dropping = [this] { tree.ModelDropped(); };
    }
    // The hook uses the tree, which is declared after the model and therefore destroyed before it.
    ~TreeMainWindow() override { model.dropping = nullptr; }

    static void Pump() { QCoreApplication::sendPostedEvents(); }

    QString BuildActivityRefreshCondition(int, std::vector<Activity*>*) override { return {}; }
    Activity* GetSchemaActivity() override { return model.ScheduleRoot(); }
    Activity* pFindActivity(int id, bool) override { return model.FindActivity(id); }
    void GetAllActivity(int, std::vector<Activity*>*) override {}
    void RefreshActivities(TableItem*, bool) override {}
    void ForceRefreshAllDialogs() override {}
    Activity* GetActivityToBeSelected() override { return model.ActivityToBeSelected(); }
    Activity* pGetCurrentActivity() override { return tree.Logic().CurrentActivity(); }
    Activity* pGetSelectedActivity(int id) override { return tree.Logic().SelectedActivity(id); }
    TableItem* GetSelectedParticipantItem() override { return tree.Logic().SelectedParticipant(); }
    bool KeyDown(int vk) override {
        // When logged off no key reaches the toolbar. Otherwise 0 from the toolbar means the key
        // has no command, and it is reported as not handled.
        if (!model.IsLoggedOn())
            return false;
        const int command = toolbar.CommandForKey(vk);
        if (command)
            commands.push_back(command);
        return command != 0;
    }

    // Must stay before the tree, whose constructor is given a reference to it.
    TreeModel model;
    CKalveroTree tree;
    TKalveroToolBarCtrl toolbar;
    bool selectAfterReload = false;
    // The pointers are not owned: null stands for a cleared selection, and older entries must not
    // be followed after a drop.
    std::vector<TableItem*> selections;
    std::vector<int> commands;
    int toolStateRefreshes = 0;
    int beeps = 0;
};

#ifdef KELDRA_SOURCE_DATA_DIR
// The project's language file, loaded for tests that read shown texts.
inline void LoadEnglishTexts() {
    // The directory macro has to be a quoted string, since QStringLiteral accepts only literals.
    CMiString::LoadFromFile(QStringLiteral(KELDRA_SOURCE_DATA_DIR) + QStringLiteral("/en.lang"));
}
#endif
