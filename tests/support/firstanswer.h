#pragma once

#include "protocol/frcommandscontroller.h"

#include <QObject>

#include <functional>

// Runs an action once, at the first result the command queue hands out after
// it is armed, queued behind that result so that the page has handled it
// first: how a test acts "after the first answer" of an operation. Disarmed
// when it goes out of scope.
class AtFirstAnswer
{
public:
    AtFirstAnswer() = default;
    AtFirstAnswer(const AtFirstAnswer &) = delete;
    AtFirstAnswer &operator=(const AtFirstAnswer &) = delete;
    ~AtFirstAnswer() { disarm(); }

    void arm(FrCommandsController *controller, QObject *context, std::function<void()> action)
    {
        disarm();
        m_connection = QObject::connect(
            controller, &FrCommandsController::assyncAnswer, context,
            [this, action = std::move(action)] {
                disarm();
                action();
            },
            Qt::QueuedConnection);
    }
    void disarm() { QObject::disconnect(m_connection); }

private:
    QMetaObject::Connection m_connection;
};
