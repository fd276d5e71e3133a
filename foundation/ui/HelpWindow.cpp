#include "foundation/ui/HelpWindow.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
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
