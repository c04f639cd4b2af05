/*
 * Checks that one pump call runs both a queued call and a zero-delay timer that were already
 * waiting when it started.
 */
#include "keldra/util/messagepump.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <gtest/gtest.h>

TEST(MessagePump, RunsWaitingEvents) {
    bool queued = false;
    bool timer = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { queued = true; }, Qt::QueuedConnection);
    QTimer::singleShot(0, [&] { timer = true; });
    MessagePump();
    EXPECT_TRUE(queued);
    EXPECT_TRUE(timer);
}
