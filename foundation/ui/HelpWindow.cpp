#include "foundation/ui/HelpWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <vector>

namespace {

std::filesystem::path& GuidePath() {
    static std::filesystem::path path;
    return path;
}

// One guide window per window that asked for it; each dies with its owner.
std::vector<QPointer<CHelpWindow>>& OpenWindows() {
    static std::vector<QPointer<CHelpWindow>> windows;
    return windows;
}

constexpr char SectionProperty[] = "helpSection";

// The window a key press in the widget belongs to; a popup (an open menu)
// belongs to the window that opened it.
QWidget* WindowOf(QWidget* widget) {
    QWidget* window = widget->window();
    while (window->windowType() == Qt::Popup && window->parentWidget() != nullptr)
        window = window->parentWidget()->window();
    return window;
}

}  // namespace

CHelpWindow::CHelpWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("helpWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    resize(760, 600);
    browser_ = new QTextBrowser(this);
    // Links to other sites go to no outside program.
    browser_->setOpenExternalLinks(false);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(browser_);
    layout->addWidget(buttons);
}

bool CHelpWindow::ShowSection(const std::filesystem::path& guide, const QString& section) {
    const QString file = QString::fromStdString(guide.string());
    if (!QFileInfo(file).isFile()) return false;
    QUrl url = QUrl::fromLocalFile(file);
    if (!section.isEmpty()) url.setFragment(section);
    browser_->setSource(url);
    setWindowTitle(browser_->documentTitle().isEmpty() ? QStringLiteral("Help") : browser_->documentTitle());
    return !browser_->document()->isEmpty();
}

void SetHelpFile(const std::filesystem::path& guide) {
    GuidePath() = guide;
}

const std::filesystem::path& HelpFile() {
    return GuidePath();
}

CHelpWindow* ShowHelp(QWidget* asking, const QString& section) {
    QWidget* owner = asking != nullptr ? asking->window() : nullptr;
    auto& windows = OpenWindows();
    std::erase_if(windows, [](const QPointer<CHelpWindow>& w) { return w.isNull(); });
    CHelpWindow* window = nullptr;
    for (const QPointer<CHelpWindow>& open : windows)
        if (open->parentWidget() == owner) window = open;
    const bool created = window == nullptr;
    if (created) window = new CHelpWindow(owner);
    if (!window->ShowSection(GuidePath(), section)) {
        if (created) delete window;
        const QString where = QString::fromStdString(GuidePath().string());
        const QString caption = QCoreApplication::applicationName();
        QMessageBox::warning(owner, caption.isEmpty() ? QStringLiteral("Help") : caption,
                             QStringLiteral("Failed to launch help.\nThe guide %1 cannot be read.").arg(where));
        return nullptr;
    }
    if (created) windows.emplace_back(window);
    window->show();
    window->raise();
    window->activateWindow();
    // Laid out only now: the section can be brought into sight.
    if (!section.isEmpty()) window->Browser()->scrollToAnchor(section);
    return window;
}

void SetHelpSection(QWidget* window, const char* section) {
    window->setProperty(SectionProperty, QString::fromLatin1(section));
}

QString HelpSection(const QWidget* window) {
    for (const QWidget* w = window; w != nullptr;
         w = w->parentWidget() != nullptr ? w->parentWidget()->window() : nullptr) {
        const QVariant section = w->window()->property(SectionProperty);
        if (section.isValid()) return section.toString();
    }
    return {};
}

CHelpKey::CHelpKey(QObject* parent) : QObject(parent) {
    // On the application: a modal dialog takes the keys before any window
    // behind it could see them.
    QCoreApplication::instance()->installEventFilter(this);
}

CHelpKey::~CHelpKey() {
    if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
}

bool CHelpKey::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Alt+F1 and Alt+F2 are the project commands; only F1 alone asks for help.
    if (key->key() != Qt::Key_F1 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    QWidget* window = WindowOf(static_cast<QWidget*>(watched));
    // In the guide itself F1 has nothing more to show.
    if (qobject_cast<CHelpWindow*>(window) != nullptr) return true;
    ShowHelp(window, HelpSection(window));
    return true;
}
