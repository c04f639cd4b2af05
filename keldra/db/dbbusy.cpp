/*
 * Counts open scopes in one atomic number, so the database reads as busy until the last nested
 * scope ends; the wait holds such a scope for its whole duration.
 */
#include "keldra/db/dbbusy.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

namespace {
std::atomic<int> g_Busy{0};
}

bool DatabaseBusy::IsBusy() {
    return g_Busy.load() > 0;
}

DatabaseBusy::Scope::Scope() {
    ++g_Busy;
}

DatabaseBusy::Scope::~Scope() {
    --g_Busy;
}

void WaitHandlingEvents(int ms) {
    DatabaseBusy::Scope busy;
    auto* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    // A nested loop, ended by the timer after ms milliseconds.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
