#include "app/PropertySheet.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// A page in a scroll area that asks for the page's whole size: the sheet
// grows to show a page whole as far as the screen allows and scrolls the
// page, never the buttons, beyond that.
class CPageScroll final : public QScrollArea {
public:
    explicit CPageScroll(QWidget* page) {
        setWidget(page);
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }

    QSize sizeHint() const override {
        const auto* page = qobject_cast<const CSheetPage*>(widget());
        if (page == nullptr) return QScrollArea::sizeHint();
        const QSize wanted = page->sizeHint().expandedTo(page->minimumSizeHint()).expandedTo(page->TemplateSize());
        // Room for the vertical scroll bar, so that a scrolled page keeps its width.
        return wanted + QSize(verticalScrollBar()->sizeHint().width(), 0);
    }
    QSize minimumSizeHint() const override {
        const QSize page = widget() != nullptr ? widget()->minimumSizeHint() : QSize();
        return QSize(page.width() + verticalScrollBar()->sizeHint().width(), std::min(page.height(), 120));
    }
};

// Dialog units in pixels for the font: a horizontal unit is a quarter of the
// font's average letter width, a vertical unit an eighth of its height.
QSize DialogUnitsToPixels(QSize units, const QFont& font) {
    const QFontMetrics metrics(font);
    // The average of the letters' widths, rounded as the dialog manager rounds it.
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const int averageWidth = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
    return QSize(units.width() * averageWidth / 4, units.height() * metrics.height() / 8);
}

}  // namespace

#include "app/Application.h"
#include "app/MainFrame.h"
#include "foundation/ui/HelpWindow.h"

QSize CSheetPage::TemplateSize() const {
    return DialogUnitsToPixels(templateUnits_, font());
}

CSheetDialog::CSheetDialog(const QString& caption, const std::vector<CSheetPage*>& pages, QWidget* parent)
    : QDialog(parent), pages_(pages) {
    setWindowTitle(caption);
    SetHelpSection(this, "options");
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    for (std::size_t k = 0; k < pages_.size(); ++k)
        tabs_->addTab(new CPageScroll(pages_[k]), QStringLiteral("Page %1").arg(static_cast<int>(k) + 1));
    layout->addWidget(tabs_);
    // OK and Cancel only, centred under the pages: a sheet here has no Apply and no Help.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setCenterButtons(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSheetDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSheetDialog::reject);
    layout->addWidget(buttons);
    connect(tabs_, &QTabWidget::currentChanged, this, &CSheetDialog::OnCurrentChanged);
}

void CSheetDialog::setVisible(bool visible) {
    // The sheet is measured with its first page's controls in it, and placed
    // by that size.
    if (visible && current_ < 0 && !pages_.empty()) Activate(tabs_->currentIndex());
    QDialog::setVisible(visible);
}

void CSheetDialog::Activate(int index) {
    current_ = index;
    CSheetPage* page = pages_[static_cast<std::size_t>(index)];
    const bool firstTime = !page->shown_;
    page->shown_ = true;
    page->DoDataExchange(false);
    if (!firstTime) return;
    // Controls made while the sheet is in sight are shown only later by
    // their layouts, and a hidden control takes no room: show them now, so
    // that the sheet is measured with them.
    for (QWidget* control : page->findChildren<QWidget*>())
        if (control->isHidden() && !control->testAttribute(Qt::WA_WState_ExplicitShowHide)) control->show();
    FitToScreen();
}

void CSheetDialog::FitToScreen() {
    // A page builds its controls when first shown: the sheet grows to show
    // it whole, within the screen's free area less a title bar.
    layout()->activate();
    QSize wanted = sizeHint().expandedTo(size());
    const QScreen* shown = screen();
    if (shown != nullptr) {
        const QSize free = shown->availableGeometry().size() - QSize(0, 2 * fontMetrics().height());
        wanted = wanted.boundedTo(free);
    }
    if (wanted == size()) return;
    resize(wanted);
    if (!isVisible() || shown == nullptr) return;
    // Grown in sight: keep the whole sheet on the screen.
    const QRect free = shown->availableGeometry();
    QRect frame = frameGeometry();
    frame.moveRight(std::min(frame.right(), free.right()));
    frame.moveBottom(std::min(frame.bottom(), free.bottom()));
    frame.moveLeft(std::max(frame.left(), free.left()));
    frame.moveTop(std::max(frame.top(), free.top()));
    move(frame.topLeft());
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
