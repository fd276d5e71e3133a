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
#include <utility>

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

std::array<std::uint32_t, CounterFieldCount> CounterValues(const TProductionStatistics& counts) {
    return {counts.CurrentCount, counts.TargetCount, counts.CurrentFailures, counts.MaximumFailures};
}

std::array<QLabel*, CounterFieldCount> AddCounterFields(QHBoxLayout* row, const TProductionStatistics& counts,
                                                        QWidget* parent) {
    static constexpr const char* captions[CounterFieldCount] = {"Count:", "Target:", "Failure:", "Max Failure:"};
    const auto values = CounterValues(counts);
    std::array<QLabel*, CounterFieldCount> fields{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        row->addWidget(new QLabel(QString::fromLatin1(captions[i]), parent));
        fields[i] = new QLabel(QString::number(values[i]), parent);
        row->addWidget(fields[i]);
    }
    return fields;
}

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
    clock_.start();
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
        case QEvent::Show:
            // Another window comes up: ours goes on screen first, under it.
            if (offScreen_ && watched != dialog_ && watched->isWidgetType() &&
                static_cast<QWidget*>(watched)->isWindow()) {
                PutOnScreen();
            }
            return false;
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
        connect(resume_, &QTimer::timeout, this, [this] {
            // Started at the first pump, not at every one: it waits out the
            // rest of the quiet time since the last.
            const qint64 quiet = pumpedAt_ != Never ? clock_.elapsed() - pumpedAt_ : 2 * DisplayIntervalMs;
            if (quiet < 2 * DisplayIntervalMs) {
                resume_->start(static_cast<int>(2 * DisplayIntervalMs - quiet));
                return;
            }
            if (showHeldBack_) showHeldBack_();
            EnableDisplay(true);
            PutOnScreen();
        });
    }
}

void COperationInputGate::ShowDialog(bool onScreenAtFirstTick) {
    if (!dialog_->isVisible()) {
        offScreen_ = onScreenAtFirstTick && resume_ != nullptr && CDisplayPace::Active();
        dialog_->setAttribute(Qt::WA_DontShowOnScreen, offScreen_);
    }
    if (beforeShow_) beforeShow_(!offScreen_);
    // The first painting of the whole dialog waits for the first display
    // tick too: a loop that is over by then never pays for it.
    if (resume_ != nullptr) {
        dialog_->setUpdatesEnabled(false);
        paintedAt_ = clock_.elapsed();
        pumpedAt_ = Never;
        resume_->start(2 * DisplayIntervalMs);
    }
    dialog_->show();
}

void COperationInputGate::PutOnScreen() {
    if (!std::exchange(offScreen_, false)) return;
    if (!dialog_->isVisible()) {
        dialog_->setAttribute(Qt::WA_DontShowOnScreen, false);
        return;
    }
    // Shown again without the attribute, the window maps where it stands.
    dialog_->hide();
    dialog_->setAttribute(Qt::WA_DontShowOnScreen, false);
    if (beforeShow_) beforeShow_(true);
    dialog_->show();
}

void COperationInputGate::EnableDisplay(bool on) {
    if (on && !dialog_->updatesEnabled()) dialog_->setUpdatesEnabled(true);
    if (on == displayOn_) return;
    displayOn_ = on;
    for (const QPointer<QWidget>& widget : display_) {
        // Enabling updates a widget again: it paints what it took meanwhile.
        if (widget && widget->updatesEnabled() != on) widget->setUpdatesEnabled(on);
    }
}

void COperationInputGate::PumpWhileWaiting() {
    PumpOnce(QEventLoop::AllEvents, true);
}

void COperationInputGate::Pump(QEventLoop::ProcessEventsFlags flags) {
    PumpOnce(flags, flags.testFlag(QEventLoop::WaitForMoreEvents));
}

void COperationInputGate::PumpOnce(QEventLoop::ProcessEventsFlags flags, bool askSystem) {
    const qint64 now = clock_.elapsed();
    const bool paint = paintedAt_ == Never || now - paintedAt_ >= DisplayIntervalMs;
    if (paint) {
        if (showHeldBack_) showHeldBack_();
        EnableDisplay(true);
        PutOnScreen();
        paintedAt_ = now;
    }
    pumping_ = true;
    // What the program already holds (posted events: keys, clicks and
    // updates queued for the dialog) is taken at every pump and costs next
    // to nothing. Asking the window system for more costs system calls and a
    // round of every event source, more than many fast blocks together: it
    // is asked at the display tick, as often as a screen shows anything new,
    // and whenever the caller waits for input.
    askSystem = askSystem || paint || askedAt_ == Never || now - askedAt_ >= DisplayIntervalMs;
    if (askSystem) {
        QCoreApplication::processEvents(flags);
        askedAt_ = now;
    } else {
        QCoreApplication::sendPostedEvents();
    }
    pumping_ = false;
    if (resume_ != nullptr) {
        EnableDisplay(false);
        pumpedAt_ = askSystem ? clock_.elapsed() : now;
        if (!resume_->isActive()) resume_->start(2 * DisplayIntervalMs);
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
            return ProgressWorking;
        case ModuleFailed:
        case ModuleOverCurrent:
            return ProgressFailed;
        case ModuleIdle:
            return ProgressIdle;
        case ModuleSkipped:
            return ProgressSkipped;
        default:
            return ProgressAbsent;
    }
}

CWorkDialog::CWorkDialog(const char* title, int pinCount, QWidget* owner)
    : QDialog(owner),
      title_(QString::fromLocal8Bit(title != nullptr ? title : "")),
      counts_(SystemSettings.ProductionStatistics),
      owner_(owner),
      pinCount_(pinCount) {
    fieldPercents_.fill(NoPercent);
    shownFieldPercents_.fill(NoPercent);
    setModal(false);
}

CWorkDialog::~CWorkDialog() {
    RememberPlacement();
}

void CWorkDialog::RememberPlacement() {
    if (gangForm_ && placed_ && isVisible()) {
        rememberedGangRect = geometry();
    }
}

void CWorkDialog::Retire() {
    RememberPlacement();
    if (!CDisplayPace::Active()) {
        hide();
        return;
    }
    // The next step of a command mostly shows the window again before any
    // event is taken: hiding and showing it would cost more than the step.
    // It goes when events are next taken (a message box, the program after
    // the command) or when the command ends, unless a step took it back.
    retiring_ = true;
    const QPointer<CWorkDialog> self(this);
    const auto hideIfRetiring = [self] {
        if (!self || !self->retiring_) return;
        self->retiring_ = false;
        self->hide();
    };
    // A timer of its own rather than a posted call: posting wakes the event
    // loop through a system call, at every step of every command.
    if (retireTimer_ == nullptr) {
        retireTimer_ = new QTimer(this);
        retireTimer_->setSingleShot(true);
        retireTimer_->setInterval(0);
        connect(retireTimer_, &QTimer::timeout, this, hideIfRetiring);
    }
    retireTimer_->start();
    CDisplayPace::AtEnd(hideIfRetiring);
}

void CWorkDialog::Renew(const char* title) {
    title_ = QString::fromLocal8Bit(title != nullptr ? title : "");
    counts_ = SystemSettings.ProductionStatistics;
    retiring_ = false;
    breakFlag_ = false;
    firstPaint_ = true;
    shownCodes_ = {};
    fieldPercents_.fill(NoPercent);
    shownFieldPercents_.fill(NoPercent);
    percentText_.clear();
    // The fields look as a new dialog's do until the first step paints them.
    // Only what the last step changed is touched.
    for (QLabel* field : moduleFields_) {
        if (field == nullptr) continue;
        if (!field->text().isEmpty()) field->clear();
        if (field->testAttribute(Qt::WA_SetPalette)) field->setPalette(QPalette());
        field->setEnabled(true);
    }
    if (singleField_ != nullptr && !singleField_->text().isEmpty()) singleField_->clear();
    const auto values = CounterValues(counts_);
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
        // The window's margins around the body, whose own layout has none:
        // the form looks as if laid out on the window itself. Hidden, the
        // body keeps its place, so the window keeps its size.
        auto* frame = new QVBoxLayout(this);
        body_ = new QWidget(this);
        QSizePolicy policy = body_->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        body_->setSizePolicy(policy);
        frame->addWidget(body_);
        if (gangForm_) {
            BuildGangForm();
        } else {
            BuildSingleForm();
        }
        gate_ = new COperationInputGate(this);
        gate_->OnDisplayTick([this] { ShowHeldBack(); });
        gate_->BeforeShow([this](bool onScreen) { BeforeShow(onScreen); });
        gate_->PaceDisplay({bar_, singleField_});
        for (int m = 0; m < ModuleCount; ++m) {
            gate_->PaceDisplay({moduleFields_[static_cast<std::size_t>(m)], sockets_[static_cast<std::size_t>(m)]});
        }
        built_ = true;
    }
    // A window is placed when it is first built (which also keeps the window
    // system from placing it again at every show); after that, when it goes
    // on screen: a step that is over before then never lays the form out.
    placed_ = false;
    if (!testAttribute(Qt::WA_Moved) || !testAttribute(Qt::WA_Resized)) Place();
    shownPercent_ = 1;
    SetWorkProgress(0);
    gate_->ShowDialog(true);
    return true;
}

void CWorkDialog::BeforeShow(bool onScreen) {
    body_->setVisible(onScreen);
    if (!onScreen) return;
    if (!placed_) Place();
    ShowTitle();
}

void CWorkDialog::Place() {
    // The gang form takes the place the operator left it at; only a
    // first one is sized to its contents.
    if (!gangForm_ || rememberedGangRect.isEmpty()) adjustSize();
    if (gangForm_) {
        if (rememberedGangRect.isEmpty()) {
            CentreOver(this, owner_);
            rememberedGangRect = geometry();
        }
        setGeometry(rememberedGangRect);
    } else {
        CentreOver(this, owner_);
    }
    placed_ = true;
}

void CWorkDialog::BuildGangForm() {
    auto* layout = new QVBoxLayout(body_);
    layout->setContentsMargins(0, 0, 0, 0);
    bar_ = new QProgressBar(body_);
    bar_->setRange(0, 100);
    bar_->setTextVisible(false);
    layout->addWidget(bar_);
    auto* modules = new QGridLayout;
    for (int m = 0; m < ModuleCount; ++m) {
        auto* box = new QGroupBox(QStringLiteral("Module %1").arg(m), body_);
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
    counterFields_ = AddCounterFields(counters, counts_, body_);
    counters->addStretch();
    cancel_ = new QPushButton(QStringLiteral("Cancel"), body_);
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, [this] { SetBreak(); });
    counters->addWidget(cancel_);
    layout->addLayout(counters);
}

void CWorkDialog::BuildSingleForm() {
    auto* layout = new QVBoxLayout(body_);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* box = new QGroupBox(QStringLiteral("Progress"), body_);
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
    if (OnScreen()) ShowTitle();
}

void CWorkDialog::ShowTitle() {
    // Each new caption is a round of the window system (set, flushed,
    // announced back); the same one again costs nothing.
    if (QWidget::windowTitle() != title_) setWindowTitle(title_);
}

namespace {
// The percentage texts, made once: a step shows each of them.
QString PercentTextOf(int percent) {
    static const std::array<QString, 101> texts = [] {
        std::array<QString, 101> made;
        for (int p = 0; p <= 100; ++p) made[static_cast<std::size_t>(p)] = QStringLiteral("%1%").arg(p);
        return made;
    }();
    if (percent >= 0 && percent <= 100) return texts[static_cast<std::size_t>(percent)];
    return QStringLiteral("%1%").arg(percent);
}
}  // namespace

void CWorkDialog::SetWorkProgress(int percent) {
    if (bar_ == nullptr) {
        return;
    }
    if (percent != shownPercent_) {
        shownPercent_ = std::min(percent, 100);
        percentText_ = PercentTextOf(shownPercent_);
        barValue_ = std::clamp(percent, 0, 100);
        percentHeldBack_ = true;
    }
    if (gangForm_) {
        for (int m = 0; m < ModuleCount; ++m) {
            const std::uint8_t code = ProgressCodeForStatus(SystemSettings.ModuleStatus[m]);
            SystemSettings.ProgressModuleCodes[m] = code;
            codes_[static_cast<std::size_t>(m)] = code;
            // A working module's cell shows the percentage; it keeps the last
            // one when the module stops.
            if (code == ProgressWorking) fieldPercents_[static_cast<std::size_t>(m)] = shownPercent_;
        }
    }
    heldBack_ = true;
    if (!CDisplayPace::Active()) ShowHeldBack();
}

void CWorkDialog::ShowHeldBack() {
    if (!heldBack_ || bar_ == nullptr) return;
    heldBack_ = false;
    if (percentHeldBack_) bar_->setValue(barValue_);
    if (gangForm_) {
        PaintModules();
    } else if (percentHeldBack_) {
        singleField_->setText(percentText_);
    }
    percentHeldBack_ = false;
}

void CWorkDialog::PaintModules() {
    // Only what changed is touched; the pump paints it at display rate.
    const QColor white(255, 255, 255);
    for (int m = 0; m < ModuleCount; ++m) {
        const auto i = static_cast<std::size_t>(m);
        const std::uint8_t code = codes_[i];
        QLabel* field = moduleFields_[i];
        const bool changed = code != shownCodes_[i] || firstPaint_;
        if (fieldPercents_[i] != shownFieldPercents_[i]) {
            field->setText(PercentTextOf(fieldPercents_[i]));
            shownFieldPercents_[i] = fieldPercents_[i];
        }
        if (!changed) {
            continue;
        }
        if (code == ProgressWorking || code == ProgressFailed) {
            const QColor colour = ColourFromBgr(code == ProgressWorking ? 0x008000 : 0x0000FF);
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
    return bar_ != nullptr ? barValue_ : 0;
}

QString CWorkDialog::PercentText() const {
    return bar_ != nullptr ? percentText_ : QString();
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

void CWorkDialog::DispatchWhileWaiting() {
    if (gate_ != nullptr) {
        gate_->PumpWhileWaiting();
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
