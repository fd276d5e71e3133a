/*
 * Builds the file chooser and the load and save settings windows of a buffer-file transfer and
 * hands them to the core through one QtTransferDialogs object. Each settings window keeps its own
 * copy of a FileTransferRecord: the constructor creates the widgets and then calls Exchange(false)
 * to fill them, while OK runs Exchange(true) and closes the window only when that succeeds. The
 * caller's record is overwritten only after exec() returns Accepted, so Cancel leaves it as it
 * was. The widgets must exist before Exchange runs, since it works through the member pointers.
 */
#include "bufferfiles/ui/TransferDialogs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "foundation/ui/FieldExchange.h"
#include "foundation/ui/HelpWindow.h"

namespace {

constexpr std::uint32_t FileMustExist = 0x1000;

// The file name shows on the dialog face, the way a coloured static shows it.
QLabel* FileNameLabel(const char* name, QWidget* parent) {
    auto* label = new QLabel(QString::fromLocal8Bit(name), parent);
    label->setObjectName(QStringLiteral("fileName"));
    label->setAutoFillBackground(true);
    label->setBackgroundRole(QPalette::Button);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    // Left to itself QLabel guesses the format, and a file name that looks like markup would be
    // drawn as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The items keep the order of the table, so a row number is the value that ExchangeIndex puts in
// the record.
QComboBox* TextList(const char* const* texts, int count, const char* name, QWidget* parent) {
    auto* list = new QComboBox(parent);
    list->setObjectName(QString::fromLatin1(name));
    for (int i = 0; i < count; ++i) list->addItem(QString::fromLatin1(texts[i]));
    return list;
}

QLineEdit* HexField(const char* name, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

// The buddy link turns the & letter of the caption into a shortcut that moves the focus to the
// field. The field needs its parent beforehand, because the label takes the same one.
void AddRow(QFormLayout* form, const char* caption, QWidget* field) {
    auto* label = new QLabel(QString::fromLatin1(caption), field->parentWidget());
    label->setBuddy(field);
    form->addRow(label, field);
}

// The file's name on top, then the fields, what follows them (when any) and
// the OK and Cancel buttons.
void StackDialog(QDialog* dialog, QLabel* fileName, QFormLayout* form, QWidget* below = nullptr) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    // accept is virtual, so this connection reaches the overrides below, and OK passes through
    // their field checks.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(fileName);
    layout->addLayout(form);
    if (below != nullptr) layout->addWidget(below);
    layout->addWidget(buttons);
}

// A drop-list index as the record's u16 field.
bool ExchangeIndex(DialogFieldExchange& dx, QComboBox* list, std::uint16_t& field) {
    int index = field;
    if (!dx.Index(list, index)) return false;
    // Qt gives a list with no selection the index -1; a negative index is stored as 0 instead of
    // wrapping to 65535.
    if (dx.Saving()) field = static_cast<std::uint16_t>(std::max(index, 0));
    return true;
}

}  // namespace

// Turns bar-separated pairs into Qt's "text (patterns)" form. "Hex (*.hex)|*.hex;*.h86|All|*.*|"
// splits into five parts and gives "Hex (*.hex *.h86)" and "All (*)". Null gives an empty list.
QStringList FileDialogFilters(const char* filter) {
    QStringList filters;
    if (filter == nullptr) return filters;
    const QStringList parts = QString::fromLatin1(filter).split(QLatin1Char('|'));
    // Only whole pairs are taken: the empty part after a closing bar has no partner and ends the
    // loop.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) continue;
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // As a wildcard *.* demands a dot in the name, so files without an extension would stay
        // hidden.
        if (patterns == QLatin1String("*.*")) patterns = QStringLiteral("*");
        QString text = parts[i];
        // The caption may already show its patterns in brackets; they are cut off so that the
        // converted ones don't appear twice.
        const qsizetype open = text.indexOf(QLatin1Char('('));
        if (open >= 0) text = text.left(open).trimmed();
        filters << text + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return filters;
}

CMyFileDlg::CMyFileDlg(const QString& title, bool open, const char* defaultExtension, const char* initialName,
                       std::uint32_t flags, const char* filter, QWidget* parent)
    : QFileDialog(parent, title) {
    // Qt's own dialog: the same on every desktop, and one a test can answer.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // The must-exist flag counts only for opening. The same flag on a save dialog still gives
    // AnyFile, so a new name can be entered.
    setFileMode(open && (flags & FileMustExist) != 0 ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // The save flow asks its own overwrite question.
    setOption(QFileDialog::DontConfirmOverwrite, true);
    if (defaultExtension != nullptr) setDefaultSuffix(QString::fromLatin1(defaultExtension));
    const QStringList filters = FileDialogFilters(filter);
    if (!filters.isEmpty()) setNameFilters(filters);
    if (initialName != nullptr && initialName[0] != '\0') selectFile(QString::fromLocal8Bit(initialName));
}

CLoadFileDialog::CLoadFileDialog(const FileTransferRecord& record, std::uint32_t bufferSize, QWidget* parent)
    : QDialog(parent), record_(record), bufferSize_(bufferSize) {
    setWindowTitle(QStringLiteral("Load A File To Buffer"));
    SetHelpSection(this, "files");
    fileName_ = FileNameLabel(record_.FileName, this);
    format_ = TextList(LoadFormatTexts, BufferFileFormatCount, "format", this);
    fileMode_ = TextList(SplitModeTexts, SplitModeCount, "fileMode", this);
    bufferMode_ = TextList(SplitModeTexts, SplitModeCount, "bufferMode", this);
    fileAddress_ = HexField("fileAddress", this);
    bufferAddress_ = HexField("bufferAddress", this);
    size_ = HexField("bufferSize", this);

    auto* form = new QFormLayout;
    AddRow(form, "&Auto Format Detected", format_);
    AddRow(form, "F&rom File Mode", fileMode_);
    AddRow(form, "To B&uffer Mode", bufferMode_);
    AddRow(form, "&From File Address", fileAddress_);
    AddRow(form, "&To Buffer Address", bufferAddress_);
    AddRow(form, "&Buffer Size", size_);

    auto* clearBox = new QGroupBox(QStringLiteral("&Clear Buffer Before Loading the file"), this);
    auto* clearLayout = new QVBoxLayout(clearBox);
    clear_ = new QButtonGroup(this);
    for (int mode = 0; mode < ClearModeCount; ++mode) {
        auto* button = new QRadioButton(QString::fromLatin1(ClearModeTexts[mode]), clearBox);
        button->setObjectName(QStringLiteral("clear%1").arg(mode));
        // The button id is the clear mode itself, so checkedId gives the record's value without a
        // lookup.
        clear_->addButton(button, mode);
        clearLayout->addWidget(button);
    }

    StackDialog(this, fileName_, form, clearBox);
    Exchange(false);
}

// One routine serves both directions. It works on a copy, and record_ changes only after Finish
// succeeds, so one refused field leaves all the earlier values in place.
bool CLoadFileDialog::Exchange(bool save) {
    DialogFieldExchange dx(this, save);
    FileTransferRecord work = record_;
    // The buffer range lies in the buffer: the binary reader grows the buffer
    // to fit whatever it is given, up to a gigabyte.
    const std::int32_t lastAddress = static_cast<std::int32_t>(std::max<std::uint32_t>(bufferSize_, 1) - 1);
    ExchangeIndex(dx, format_, work.Format);
    ExchangeIndex(dx, fileMode_, work.FileSplitMode);
    ExchangeIndex(dx, bufferMode_, work.BufferSplitMode);
    dx.Hex(fileAddress_, work.FileAddress);
    // The range is checked only when the Hex call succeeds. A buffer of 0x10000 bytes gives a last
    // address of 0xFFFF; for an empty buffer the size is first raised to 1, so address 0 remains
    // the one allowed value.
    dx.Hex(bufferAddress_, work.BufferAddress) && dx.HexRange(work.BufferAddress, 0, lastAddress);
    // The size may reach just to the end of the buffer: 0x10000 bytes with address 0xFF00 leave at
    // most 0x100. The limit uses the address exchanged above, so the order matters, and the min
    // keeps the unsigned subtraction from wrapping when the address lies past the end.
    dx.Hex(size_, work.Size) &&
        dx.HexRange(work.Size, 0, static_cast<std::int32_t>(bufferSize_ - std::min(work.BufferAddress, bufferSize_)));
    // With no button checked, checkedId is -1 and mode 0 is stored. In the other direction a
    // ClearMode that has no button leaves them all unchecked.
    if (save) {
        const int mode = clear_->checkedId();
        work.ClearMode = static_cast<std::uint16_t>(mode >= 0 ? mode : 0);
    } else if (QAbstractButton* button = clear_->button(work.ClearMode)) {
        button->setChecked(true);
    }
    if (!dx.Finish()) return false;
    record_ = work;
    return true;
}

void CLoadFileDialog::accept() {
    if (Exchange(true)) QDialog::accept();
}

CSaveBufDialog::CSaveBufDialog(const FileTransferRecord& record, QWidget* parent) : QDialog(parent), record_(record) {
    setWindowTitle(QStringLiteral("Save Buffer To A File"));
    SetHelpSection(this, "files");
    fileName_ = FileNameLabel(record_.FileName, this);
    format_ = TextList(SaveFormatTexts, BufferFileFormatCount, "format", this);
    bufferMode_ = TextList(SplitModeTexts, SplitModeCount, "bufferMode", this);
    bufferAddress_ = HexField("bufferAddress", this);
    size_ = HexField("bufferSize", this);

    auto* form = new QFormLayout;
    AddRow(form, "File For&mat", format_);
    AddRow(form, "&Buffer Mode", bufferMode_);
    AddRow(form, "From &Buffer Address", bufferAddress_);
    AddRow(form, "Buffer &Size", size_);

    StackDialog(this, fileName_, form);
    Exchange(false);
}

// Works on a copy like the load dialog, but compares nothing with the buffer: this dialog isn't
// given the buffer's size.
bool CSaveBufDialog::Exchange(bool save) {
    DialogFieldExchange dx(this, save);
    FileTransferRecord work = record_;
    ExchangeIndex(dx, format_, work.Format);
    ExchangeIndex(dx, bufferMode_, work.BufferSplitMode);
    dx.Hex(bufferAddress_, work.BufferAddress);
    dx.Hex(size_, work.Size);
    if (!dx.Finish()) return false;
    record_ = work;
    return true;
}

void CSaveBufDialog::accept() {
    if (Exchange(true)) QDialog::accept();
}

std::optional<std::string> QtTransferDialogs::ChooseFile(bool open, const char* title, const FileDialogRecord& record,
                                                         const std::string& initialFolder) {
    CMyFileDlg dialog(QString::fromLatin1(title), open, record.defaultExtension, record.initialName, record.flags,
                      record.filter, parent_);
    dialog.setDirectory(QString::fromStdString(initialFolder));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    // The path goes out as UTF-8, and the initial folder is read as UTF-8 too, unlike the initial
    // name, which is in the local 8-bit encoding.
    return files.front().toStdString();
}

bool QtTransferDialogs::EditLoadSettings(FileTransferRecord& record, std::uint32_t bufferSize) {
    CLoadFileDialog dialog(record, bufferSize, parent_);
    if (dialog.exec() != QDialog::Accepted) return false;
    record = dialog.Record();
    return true;
}

bool QtTransferDialogs::EditSaveSettings(FileTransferRecord& record) {
    CSaveBufDialog dialog(record, parent_);
    if (dialog.exec() != QDialog::Accepted) return false;
    record = dialog.Record();
    return true;
}

// The static pointer owns the single dialogs object, and the core gets only a plain pointer to it.
// The object must therefore live as long as it is registered.
void InstallTransferDialogs(QWidget* mainWindow) {
    static std::unique_ptr<QtTransferDialogs> dialogs;
    if (mainWindow == nullptr) {
        // The core's pointer is cleared before the object is freed, so it doesn't point at a
        // destroyed object.
        shell::SetTransferDialogs(nullptr);
        dialogs.reset();
        return;
    }
    dialogs = std::make_unique<QtTransferDialogs>(mainWindow);
    shell::SetTransferDialogs(dialogs.get());
}
