#pragma once
// The windows of a buffer-file transfer: the file chooser with its title
// (CMyFileDlg), the load dialog 107 "Load A File To Buffer" and the save
// dialog 111 "Save Buffer To A File", and their registration with the core.

#include <QDialog>
#include <QFileDialog>
#include <cstdint>

#include "bufferfiles/FileTransferRecord.h"
#include "bufferfiles/TransferDialogs.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;

// The common file dialog with a title: open or save, default extension,
// initial name, flags (0x1000 the file must exist) and a filter in the form
// "text|patterns|text|patterns|".
class CMyFileDlg : public QFileDialog {
    Q_OBJECT
public:
    CMyFileDlg(const QString& title, bool open, const char* defaultExtension, const char* initialName,
               std::uint32_t flags, const char* filter, QWidget* parent);
};

// "a|*.x|b|*.y|" as the name filters of a file dialog. "*.*" is every file.
QStringList FileDialogFilters(const char* filter);

// Dialog 107 over a copy of the record; the buffer range must lie in the
// buffer being loaded.
class CLoadFileDialog : public QDialog {
    Q_OBJECT
public:
    CLoadFileDialog(const FileTransferRecord& record, std::uint32_t bufferSize, QWidget* parent);
    const FileTransferRecord& Record() const { return record_; }
    void accept() override;

private:
    bool Exchange(bool save);

    FileTransferRecord record_;
    std::uint32_t bufferSize_;
    QLabel* fileName_;
    QComboBox* format_;
    QComboBox* fileMode_;
    QComboBox* bufferMode_;
    QLineEdit* fileAddress_;
    QLineEdit* bufferAddress_;
    QLineEdit* size_;
    QButtonGroup* clear_;
};

// Dialog 111 over a copy of the record.
class CSaveBufDialog : public QDialog {
    Q_OBJECT
public:
    CSaveBufDialog(const FileTransferRecord& record, QWidget* parent);
    const FileTransferRecord& Record() const { return record_; }
    void accept() override;

private:
    bool Exchange(bool save);

    FileTransferRecord record_;
    QLabel* fileName_;
    QComboBox* format_;
    QComboBox* bufferMode_;
    QLineEdit* bufferAddress_;
    QLineEdit* size_;
};

class QtTransferDialogs final : public shell::TransferDialogs {
public:
    explicit QtTransferDialogs(QWidget* parent) : parent_(parent) {}
    std::optional<std::string> ChooseFile(bool open, const char* title, const FileDialogRecord& record,
                                          const std::string& initialFolder) override;
    bool EditLoadSettings(FileTransferRecord& record, std::uint32_t bufferSize) override;
    bool EditSaveSettings(FileTransferRecord& record) override;

private:
    QWidget* parent_;
};

// Registers the transfer windows over the main window; nullptr removes them.
void InstallTransferDialogs(QWidget* mainWindow);
