#include "app/DisplayPace.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <utility>
#include <vector>

namespace {

int depth = 0;
std::vector<std::function<void()>> atEnd;
std::vector<QPointer<QWidget>> toUpdate;
// Owned by the application object, so a new one makes a new timer.
QPointer<QTimer> tick;

}  // namespace

CDisplayPace::CDisplayPace() {
    ++depth;
}

CDisplayPace::~CDisplayPace() {
    if (--depth != 0) return;
    // Work may add work: take the list first.
    for (const std::function<void()>& work : std::exchange(atEnd, {})) work();
}

bool CDisplayPace::Active() {
    return depth > 0;
}

void CDisplayPace::UpdateAtTick(QWidget* widget) {
    if (std::find(toUpdate.begin(), toUpdate.end(), widget) == toUpdate.end()) toUpdate.emplace_back(widget);
    if (!tick) {
        tick = new QTimer(QCoreApplication::instance());
        tick->setSingleShot(true);
        tick->setInterval(0);
        QObject::connect(tick, &QTimer::timeout, [] {
            for (const QPointer<QWidget>& shown : std::exchange(toUpdate, {}))
                if (shown) shown->update();
        });
    }
    if (!tick->isActive()) tick->start();
}

void CDisplayPace::AtEnd(std::function<void()> work) {
    if (depth == 0) {
        work();
    } else {
        atEnd.push_back(std::move(work));
    }
}
