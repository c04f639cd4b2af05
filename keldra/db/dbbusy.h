#pragma once

// Set while a wait of the database layer handles events (a reconnect, the upgrade's
// progress waits): the connection is half-way, so timer handlers and commands that use
// the database must skip their round while it is set. Window thread only.
class DatabaseBusy {
public:
    static bool IsBusy();

    // Marks the database busy for its lifetime; scopes nest.
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };
};

// Waits ms milliseconds while handling the events of the window thread (so a Cancel
// button works), with the database marked busy. Off the window thread, or without an
// application object, it only sleeps.
void WaitHandlingEvents(int ms);
