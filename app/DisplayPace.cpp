#include "app/DisplayPace.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <utility>
#include <vector>

namespace {

int depth = 0;
std::vector<std::function<void()>> atEnd;
// Each widget with the part to repaint; an empty part is the whole.
std::vector<std::pair<QPointer<QWidget>, QRegion>> toUpdate;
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

void CDisplayPace::UpdateAtTick(QWidget* widget, const QRegion& part) {
    const QRegion whole = part.isEmpty() ? QRegion(widget->rect()) : part;
    const auto known =
        std::find_if(toUpdate.begin(), toUpdate.end(), [widget](const auto& entry) { return entry.first == widget; });
    if (known == toUpdate.end()) {
        toUpdate.emplace_back(widget, whole);
    } else {
        known->second += whole;
    }
    if (!tick) {
        tick = new QTimer(QCoreApplication::instance());
        tick->setSingleShot(true);
        tick->setInterval(0);
        QObject::connect(tick, &QTimer::timeout, [] {
            for (const auto& [shown, part] : std::exchange(toUpdate, {}))
                if (shown) shown->update(part);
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
