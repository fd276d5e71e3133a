#pragma once
// The self-test dialog (form 113): the result of the RAM test and of each
// module's pin test in the words and colours of their codes, the report file
// name, and the Repeat and Exit buttons. It stays while the operator reads the
// results and can repeat the test; while the test runs it takes only its own
// input, and waiting for the operator's choice it sleeps in the event loop.

#include <QDialog>
#include <QRect>
#include <array>
#include <cstdint>
#include <memory>

#include "foundation/ShellInterfaces.h"
#include "foundation/SystemSettings.h"

class COperationInputGate;
class QLabel;
class QLineEdit;
class QPushButton;

// Word and colour (0x00BBGGRR) the dialog shows for a result code; empty for 0.
struct SelfTestLook {
    const char* word;
    std::uint32_t colour;
};
SelfTestLook SelfTestLookOf(std::uint8_t code);

class CSTestDlg final : public QDialog, public shell::SelfTestDialog {
    Q_OBJECT

public:
    // results: the RAM code, then modules 0 to 7; read on every ShowResults.
    CSTestDlg(const std::uint8_t* results, const char* reportName, QWidget* owner);
    ~CSTestDlg() override;

    bool CreateDialogWindow() override;
    void ShowResults() override;
    void DispatchOneMessage() override;
    void WaitForRequest() override;
    void HideNextButton() override;
    void EnableRepeat(bool enable) override;
    bool TakeExitRequest() override;
    bool TakeRepeatRequest() override;

    // Field 1231 (item 0) and fields 1234 to 1241 (modules 0 to 7).
    QLabel* ResultField(int item) const { return fields_[static_cast<std::size_t>(item)]; }
    QLineEdit* ReportField() const { return report_; }
    QPushButton* RepeatButton() const { return repeat_; }
    QPushButton* ExitButton() const { return exit_; }
    QPushButton* NextButton() const { return next_; }

    // Forgets where the last self-test dialog stood.
    static void ForgetPlacement();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void Build();

    const std::uint8_t* results_;
    QString reportName_;
    QWidget* owner_;
    std::array<QLabel*, 1 + ModuleCount> fields_{};
    QLineEdit* report_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* repeat_ = nullptr;
    QPushButton* exit_ = nullptr;
    COperationInputGate* gate_ = nullptr;
    bool repeatRequest_ = false;
    bool nextRequest_ = false;
    bool exitRequest_ = false;
};

// The maker the shell's dialog factory uses for the self-test dialog.
std::unique_ptr<shell::SelfTestDialog> MakeSelfTestDialog(const std::uint8_t* results, const char* reportName,
                                                          QWidget* owner);
