#include "app/WindowCaptions.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace {

constexpr const char* WidenedProperty = "captionFitted";

}  // namespace

int CaptionWidth(const QString& caption) {
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const QFontMetrics metrics(font);
    // Room for the window's icon and its minimise, maximise and close buttons.
    const int controls = 4 * (metrics.height() + 10);
    return metrics.horizontalAdvance(caption) + controls;
}

CCaptionFit::CCaptionFit(QObject* owner) : QObject(owner) {
    qApp->installEventFilter(this);
}

CCaptionFit::~CCaptionFit() {
    qApp->removeEventFilter(this);
}

bool CCaptionFit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Show) return false;
    auto* window = qobject_cast<QDialog*>(watched);
    if (window == nullptr || !window->isWindow() || window->windowTitle().isEmpty()) return false;
    const int needed = CaptionWidth(window->windowTitle());
    if (auto* box = qobject_cast<QMessageBox*>(window)) {
        // A message box sets its own fixed size from its layout when it is
        // shown: a spacer across the layout widens it.
        auto* grid = qobject_cast<QGridLayout*>(box->layout());
        if (grid != nullptr && !box->property(WidenedProperty).toBool()) {
            box->setProperty(WidenedProperty, true);
            grid->addItem(new QSpacerItem(needed, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0,
                          1, grid->columnCount());
        }
        return false;
    }
    if (window->width() < needed) window->resize(needed, window->height());
    return false;
}
