#pragma once
// The operator watching the screen while the program waits on the unit: the
// look runs at each of the program's pumps, as a posted event that posts
// itself again, whatever the wall clock did meanwhile.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <functional>
#include <utility>

namespace apptest {

class OperatorEye final : public QObject {
public:
    explicit OperatorEye(std::function<void()> look) : look_(std::move(look)) {
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User) return QObject::event(event);
        look_();
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
        return true;
    }

private:
    std::function<void()> look_;
};

}  // namespace apptest
