#pragma once

#include <functional>
#include <memory>

class Activity;
class WaitAbortDlg;
namespace Kimo {
class Api;
}

// Pushes races to the online publishing service and withdraws them. Requests carry
// activity ids, looked up again before each one is sent, so a heat removed meanwhile is
// reported instead of being read.
class Publisher {
public:
    // The client of one command; tests point it at local servers.
    using ApiFactory = std::function<std::unique_ptr<Kimo::Api>()>;
    static void InstallApiFactory(ApiFactory factory);
    static std::unique_ptr<Kimo::Api> MakeApi();

    struct Hooks {
        // The loaded activity of an id (null when gone).
        std::function<Activity*(int id)> find;
        // Brings the activity up to date with its laps.
        std::function<void(Activity*)> refresh;
        // Lets the windows run while the wait dialog is up (one turn).
        std::function<void(WaitAbortDlg&)> pump;
    };

    explicit Publisher(Hooks hooks) : m_Hooks(std::move(hooks)) {}

    // The activity and every heat below it to every service host; false without an
    // activity, when the user cancelled or when a heat went away before it was sent.
    bool Publish(Activity* activity);
    // Withdraws the activity from every host, stopping at the first that fails; its
    // messages are shown when asked for. False without an activity.
    bool UnPublish(Activity* activity, bool showMessages);

    // A publish is running (its wait dialog pumps events): another one waits its turn.
    static bool Running();

private:
    Hooks m_Hooks;
};
