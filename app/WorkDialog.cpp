#include "app/WorkDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

namespace {

QRect rememberedGangRect;

}  // namespace

void CentreOver(QWidget* dialog, QWidget* owner) {
    QRect frame = dialog->frameGeometry();
    QPoint centre;
    if (owner != nullptr) {
        centre = owner->window()->frameGeometry().center();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        centre = screen->availableGeometry().center();
    }
    frame.moveCenter(centre);
    dialog->move(frame.topLeft());
}

namespace {
// The percentage fields take a new text at every step. A field of fixed size,
// wide enough for "100%", does not make the dialog lay itself out again for
// every new text.
void FixPercentFieldSize(QLabel* field) {
    field->setTextFormat(Qt::PlainText);
    field->setText(QStringLiteral("100%"));
    field->setFixedSize(field->sizeHint());
    field->clear();
}

void SetTextColour(QLabel* label, QColor colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

}  // namespace

QColor ColourFromBgr(std::uint32_t bgr) {
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

// --- socket picture ---------------------------------------------------------

CSocketPicture::CSocketPicture(int pinCount, QWidget* parent)
    : QWidget(parent), pinsPerRow_(std::clamp(pinCount / 2, 1, 24)) {
    setMinimumSize(4 * 24 + 8, 28);
}

void CSocketPicture::SetColours(QColor pins, QColor body, bool enabled) {
    pins_ = pins;
    body_ = body;
    setEnabled(enabled);
}

void CSocketPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect().adjusted(1, 1, -1, -1);
    painter.fillRect(area.adjusted(0, 5, 0, -5), body_);
    const int pitch = std::max(1, area.width() / 24);
    for (int i = 0; i < pinsPerRow_; ++i) {
        const int x = area.left() + i * pitch + 1;
        painter.fillRect(QRect(x, area.top(), std::max(1, pitch - 2), 4), pins_);
        painter.fillRect(QRect(x, area.bottom() - 3, std::max(1, pitch - 2), 4), pins_);
    }
}

// --- input gate --------------------------------------------------------------

COperationInputGate::COperationInputGate(QWidget* dialog, QSet<int> keysForDialog)
    : QObject(dialog), dialog_(dialog), keysForDialog_(std::move(keysForDialog)) {
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->installEventFilter(this);
    }
}

bool COperationInputGate::BelongsToDialog(QObject* watched) const {
    if (auto* widget = qobject_cast<QWidget*>(watched)) {
        return widget->window() == dialog_;
    }
    if (auto* window = qobject_cast<QWindow*>(watched)) {
        return window == dialog_->windowHandle();
    }
    return true;  // not a window: not input the operator aimed anywhere
}

bool COperationInputGate::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (!key->isAutoRepeat()) {
                if (event->type() == QEvent::KeyPress) {
                    down_.insert(key->key());
                    pressedSincePoll_.insert(key->key());
                } else {
                    down_.remove(key->key());
                }
            }
            if (BelongsToDialog(watched)) {
                return keysForDialog_.contains(key->key());
            }
            return pumping_;
        }
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::ContextMenu:
        case QEvent::Close:
            return pumping_ && !BelongsToDialog(watched);
        default:
            return false;
    }
}

void COperationInputGate::PaceDisplay(std::initializer_list<QWidget*> widgets) {
    for (QWidget* widget : widgets) {
        if (widget != nullptr) display_.emplace_back(widget);
    }
    if (resume_ == nullptr) {
        resume_ = new QTimer(this);
        resume_->setSingleShot(true);
        resume_->setInterval(2 * DisplayIntervalMs);
        connect(resume_, &QTimer::timeout, this, [this] { EnableDisplay(true); });
    }
}

void COperationInputGate::ShowDialog() {
    // The first painting of the whole dialog waits for the first display
    // tick too: a loop that is over by then never pays for it.
    if (resume_ != nullptr) {
        dialog_->setUpdatesEnabled(false);
        sincePaint_.start();
        resume_->start();
    }
    dialog_->show();
}

void COperationInputGate::EnableDisplay(bool on) {
    if (on && !dialog_->updatesEnabled()) dialog_->setUpdatesEnabled(true);
    for (const QPointer<QWidget>& widget : display_) {
        // Enabling updates a widget again: it paints what it took meanwhile.
        if (widget && widget->updatesEnabled() != on) widget->setUpdatesEnabled(on);
    }
}

void COperationInputGate::Pump(QEventLoop::ProcessEventsFlags flags) {
    const bool paint = !sincePaint_.isValid() || sincePaint_.elapsed() >= DisplayIntervalMs;
    if (paint) {
        EnableDisplay(true);
        sincePaint_.start();
    }
    pumping_ = true;
    QCoreApplication::processEvents(flags);
    pumping_ = false;
    if (resume_ != nullptr) {
        EnableDisplay(false);
        resume_->start();
    }
}

bool COperationInputGate::KeyDown(int key) const {
    return down_.contains(key) || pressedSincePoll_.contains(key);
}

void COperationInputGate::ForgetPresses() {
    pressedSincePoll_.clear();
}

void COperationInputGate::ForgetKeys() {
    down_.clear();
    pressedSincePoll_.clear();
}

// --- progress dialog ------------------------------------------------------------

std::uint8_t ProgressCodeForStatus(std::uint8_t status) {
    switch (status) {
        case ModuleActive:
            return 5;
        case ModuleFailed:
        case ModuleOverCurrent:
            return 6;
        case ModuleIdle:
            return 7;
        case ModuleSkipped:
            return 9;
        default:
            return 8;
    }
}

CWorkDialog::CWorkDialog(const char* title, int pinCount, QWidget* owner)
    : QDialog(owner),
      title_(QString::fromLocal8Bit(title != nullptr ? title : "")),
      counts_(SystemSettings.ProductionStatistics),
      owner_(owner),
      pinCount_(pinCount) {
    setModal(false);
}

CWorkDialog::~CWorkDialog() {
    RememberPlacement();
}

void CWorkDialog::RememberPlacement() {
    if (gangForm_ && isVisible()) {
        rememberedGangRect = geometry();
    }
}

void CWorkDialog::Retire() {
    RememberPlacement();
    hide();
}

void CWorkDialog::Renew(const char* title) {
    title_ = QString::fromLocal8Bit(title != nullptr ? title : "");
    counts_ = SystemSettings.ProductionStatistics;
    breakFlag_ = false;
    firstPaint_ = true;
    shownCodes_ = {};
    percentText_.clear();
    // The fields look as a new dialog's do until the first step paints them.
    for (QLabel* field : moduleFields_) {
        if (field == nullptr) continue;
        field->clear();
        field->setPalette(QPalette());
        field->setEnabled(true);
    }
    if (singleField_ != nullptr) singleField_->clear();
    const std::uint32_t values[] = {counts_.CurrentCount, counts_.TargetCount, counts_.CurrentFailures,
                                    counts_.MaximumFailures};
    for (std::size_t i = 0; i < counterFields_.size(); ++i) {
        if (counterFields_[i] != nullptr) counterFields_[i]->setText(QString::number(values[i]));
    }
    if (gate_ != nullptr) gate_->ForgetKeys();
}

void CWorkDialog::ForgetPlacement() {
    rememberedGangRect = QRect();
}

bool CWorkDialog::CreateDialogWindow(bool gangForm) {
    if (built_ && gangForm != gangForm_) {
        return false;  // a window has one form
    }
    if (!built_) {
        gangForm_ = gangForm;
        if (gangForm_) {
            BuildGangForm();
        } else {
            BuildSingleForm();
        }
        gate_ = new COperationInputGate(this);
        gate_->PaceDisplay({bar_, singleField_});
        for (int m = 0; m < ModuleCount; ++m) {
            gate_->PaceDisplay({moduleFields_[static_cast<std::size_t>(m)], sockets_[static_cast<std::size_t>(m)]});
        }
        built_ = true;
    }
    adjustSize();
    if (gangForm_) {
        if (rememberedGangRect.isEmpty()) {
            CentreOver(this, owner_);
            rememberedGangRect = geometry();
        }
        setGeometry(rememberedGangRect);
    } else {
        CentreOver(this, owner_);
    }
    shownPercent_ = 1;
    SetWorkProgress(0);
    gate_->ShowDialog();
    setWindowTitle(title_);
    return true;
}

void CWorkDialog::BuildGangForm() {
    auto* layout = new QVBoxLayout(this);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    bar_->setTextVisible(false);
    layout->addWidget(bar_);
    auto* modules = new QGridLayout;
    for (int m = 0; m < ModuleCount; ++m) {
        auto* box = new QGroupBox(QStringLiteral("Module %1").arg(m), this);
        auto* boxLayout = new QVBoxLayout(box);
        auto* field = new QLabel(box);
        field->setAlignment(Qt::AlignCenter);
        FixPercentFieldSize(field);
        auto* socket = new CSocketPicture(pinCount_, box);
        boxLayout->addWidget(field, 0, Qt::AlignHCenter);
        boxLayout->addWidget(socket);
        modules->addWidget(box, m / 4, m % 4);
        moduleFields_[static_cast<std::size_t>(m)] = field;
        sockets_[static_cast<std::size_t>(m)] = socket;
    }
    layout->addLayout(modules);
    auto* counters = new QHBoxLayout;
    const std::pair<const char*, std::uint32_t> values[] = {{"Count:", counts_.CurrentCount},
                                                            {"Target:", counts_.TargetCount},
                                                            {"Failure:", counts_.CurrentFailures},
                                                            {"Max Failure:", counts_.MaximumFailures}};
    std::size_t i = 0;
    for (const auto& [caption, value] : values) {
        counters->addWidget(new QLabel(QString::fromLatin1(caption), this));
        counterFields_[i] = new QLabel(QString::number(value), this);
        counters->addWidget(counterFields_[i++]);
    }
    counters->addStretch();
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, [this] { SetBreak(); });
    counters->addWidget(cancel_);
    layout->addLayout(counters);
}

void CWorkDialog::BuildSingleForm() {
    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox(QStringLiteral("Progress"), this);
    auto* boxLayout = new QHBoxLayout(box);
    bar_ = new QProgressBar(box);
    bar_->setRange(0, 100);
    bar_->setTextVisible(false);
    singleField_ = new QLabel(box);
    FixPercentFieldSize(singleField_);
    boxLayout->addWidget(bar_, 1);
    boxLayout->addWidget(singleField_);
    layout->addWidget(box);
}

void CWorkDialog::SetTitle(const char* title) {
    title_ = QString::fromLocal8Bit(title != nullptr ? title : "");
    setWindowTitle(title_);
}

void CWorkDialog::SetWorkProgress(int percent) {
    if (bar_ == nullptr) {
        return;
    }
    const bool changed = percent != shownPercent_;
    if (changed) {
        shownPercent_ = std::min(percent, 100);
        percentText_ = QStringLiteral("%1%").arg(shownPercent_);
        bar_->setValue(std::clamp(percent, 0, 100));
    }
    if (gangForm_) {
        PaintModules(changed);
    } else if (changed) {
        singleField_->setText(percentText_);
    }
}

void CWorkDialog::PaintModules(bool percentChanged) {
    // Only what changed is touched; the pump paints it at display rate.
    const QColor white(255, 255, 255);
    for (int m = 0; m < ModuleCount; ++m) {
        const auto i = static_cast<std::size_t>(m);
        const std::uint8_t code = ProgressCodeForStatus(SystemSettings.ModuleStatus[m]);
        SystemSettings.ProgressModuleCodes[m] = code;
        QLabel* field = moduleFields_[i];
        const bool changed = code != shownCodes_[i] || firstPaint_;
        if (code == 5 && (percentChanged || changed)) {
            field->setText(percentText_);
        }
        if (!changed) {
            continue;
        }
        if (code == 5 || code == 6) {
            const QColor colour = ColourFromBgr(code == 5 ? 0x008000 : 0x0000FF);
            SetTextColour(field, colour);
            field->setEnabled(true);
            sockets_[i]->SetColours(colour, white, true);
        } else {
            field->setEnabled(false);
            sockets_[i]->SetColours(ColourFromBgr(0x7F7F7F), ColourFromBgr(0x7F7F7F), false);
        }
        sockets_[i]->update();
        shownCodes_[i] = code;
    }
    firstPaint_ = false;
}

int CWorkDialog::BarPosition() const {
    return bar_ != nullptr ? bar_->value() : 0;
}

QString CWorkDialog::PercentText() const {
    if (gangForm_) {
        return percentText_;
    }
    return singleField_ != nullptr ? singleField_->text() : QString();
}

bool CWorkDialog::EscapeKeyDown() {
    const bool down = gate_ != nullptr && gate_->KeyDown(Qt::Key_Escape);
    if (gate_ != nullptr) {
        gate_->ForgetPresses();
    }
    return down;
}

void CWorkDialog::DispatchOneMessage() {
    if (gate_ != nullptr) {
        gate_->Pump();
    }
}

void CWorkDialog::reject() {
    // Esc and the close box: the operation decides when the dialog goes.
    // Only the gang form has a Cancel; the single bar cannot be broken.
    if (gangForm_) {
        SetBreak();
    }
}

void CWorkDialog::closeEvent(QCloseEvent* event) {
    reject();
    event->ignore();
}

void CWorkDialog::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    // Placing the dialog before it shows uncovers nothing of the owner.
    if (owner_ != nullptr && isVisible()) {
        owner_->update();
    }
}
