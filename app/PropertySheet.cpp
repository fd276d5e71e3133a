#include "app/PropertySheet.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/Application.h"
#include "app/MainFrame.h"

CSheetDialog::CSheetDialog(const QString& caption, const std::vector<CSheetPage*>& pages, QWidget* parent)
    : QDialog(parent), pages_(pages) {
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    for (std::size_t k = 0; k < pages_.size(); ++k)
        tabs_->addTab(pages_[k], QStringLiteral("Page %1").arg(static_cast<int>(k) + 1));
    layout->addWidget(tabs_);
    // OK and Cancel only, centred under the pages: a sheet here has no Apply and no Help.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setCenterButtons(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSheetDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSheetDialog::reject);
    layout->addWidget(buttons);
    connect(tabs_, &QTabWidget::currentChanged, this, &CSheetDialog::OnCurrentChanged);
}

void CSheetDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (current_ < 0 && !pages_.empty()) Activate(tabs_->currentIndex());
}

void CSheetDialog::Activate(int index) {
    current_ = index;
    CSheetPage* page = pages_[static_cast<std::size_t>(index)];
    page->shown_ = true;
    page->DoDataExchange(false);
}

void CSheetDialog::OnCurrentChanged(int index) {
    if (switching_ || index < 0) return;
    if (current_ >= 0 && current_ != index && !pages_[static_cast<std::size_t>(current_)]->DoDataExchange(true)) {
        // The page with the failed value stays in front until it is mended.
        switching_ = true;
        tabs_->setCurrentIndex(current_);
        switching_ = false;
        return;
    }
    Activate(index);
}

void CSheetDialog::accept() {
    if (current_ >= 0 && !pages_[static_cast<std::size_t>(current_)]->DoDataExchange(true)) return;
    QDialog::accept();
}

QWidget* MainWindowForDialogs() {
    CWKSZ9QUApp* app = TheApp();
    return app != nullptr ? app->MainFrame() : nullptr;
}
