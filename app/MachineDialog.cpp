/*
 * Lists the given lines in a modal dialog and turns the operator's pick into an index into those
 * lines. OK and a double click both end in accept(), which stores the row before the dialog
 * closes, so Choose can read it once exec() has returned.
 */
#include "app/MachineDialog.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int MaxMachineLines = 127;

}  // namespace

CSMachine::CSMachine(const std::vector<std::string>& lines, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(QStringLiteral("Select Machine"));
    list_ = new QListWidget(this);
    // Lines behind the first 127 are not listed; the row numbers still equal the caller's indexes.
    const int count = std::min(static_cast<int>(lines.size()), MaxMachineLines);
    for (int i = 0; i < count; ++i) list_->addItem(QString::fromStdString(lines[static_cast<std::size_t>(i)]));
    if (count > 0) list_->setCurrentRow(0);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CSMachine::accept);
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(list_);
    layout->addLayout(buttons);
}

void CSMachine::accept() {
    // currentRow() is -1 when no row is current, as in an empty list; that becomes 0.
    chosen_ = std::max(list_->currentRow(), 0);
    QDialog::accept();
}

int QtMachineChooser::Choose(const std::vector<std::string>& lines) {
    CSMachine dialog(lines, parent_);
    dialog.exec();
    return dialog.Chosen();
}
