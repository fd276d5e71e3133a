#pragma once
// The mass-production monitor: shown while the insertion test waits for
// chips. Per module the socket state, the counters, the insertion count-down
// and the Abort, Ignore and Continue requests, by button or by key polling.
// The test-device form shows the memory-test result matrix instead of the
// socket pictures.

#include <QDialog>
#include <QRect>
#include <QString>
#include <array>

#include "app/WorkDialog.h"
#include "foundation/ShellInterfaces.h"
#include "foundation/SystemSettings.h"

class QLabel;
class QPushButton;

class CPoorDlg final : public QDialog, public shell::MonitorDialog {
    Q_OBJECT

public:
    static constexpr int MatrixCells = 16;

    CPoorDlg(bool testDevice, const char* title, bool insertionTimer, int countdownStart, int pinCount, QWidget* owner);
    ~CPoorDlg() override;

    bool CreateDialogWindow() override;
    void UpdateModuleStates() override;
    void PollKeys() override;
    bool AbortRequested() const override { return abort_; }
    bool ContinueRequested() const override { return continue_; }
    bool IgnoreRequested() const override { return ignore_; }
    void ClearRequests() override { abort_ = continue_ = ignore_ = false; }
    void SetCountdownText(const char* text) override;

    // One row of the test-device matrix: result code, 16 cell characters and
    // the two texts of the row.
    void ShowMatrixRow(int module, unsigned resultCode, const char* cells, const char* first, const char* second);

    QLabel* StateField(int module) const { return states_[static_cast<std::size_t>(module)]; }
    CSocketPicture* Socket(int module) const { return sockets_[static_cast<std::size_t>(module)]; }
    QLabel* CountdownField() const { return countdown_; }
    QPushButton* AbortButton() const { return abortButton_; }
    QPushButton* IgnoreButton() const { return ignoreButton_; }
    QPushButton* ContinueButton() const { return continueButton_; }
    QLabel* MatrixResult(int module) const { return rows_[static_cast<std::size_t>(module)].result; }
    QLabel* MatrixCell(int module, int cell) const {
        return rows_[static_cast<std::size_t>(module)].cells[static_cast<std::size_t>(cell)];
    }
    QLabel* MatrixText(int module, int which) const {
        return which == 0 ? rows_[static_cast<std::size_t>(module)].first
                          : rows_[static_cast<std::size_t>(module)].second;
    }

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct MatrixRow {
        QLabel* result = nullptr;
        QLabel* module = nullptr;
        std::array<QLabel*, MatrixCells> cells{};
        QLabel* first = nullptr;
        QLabel* second = nullptr;
    };

    void Build();
    void PaintModule(int module, std::uint8_t code);
    void MoveFocusOn();

    QString title_;
    TProductionStatistics counts_;
    QWidget* owner_;
    bool testDevice_;
    bool insertionTimer_;
    int countdownStart_;
    int pinCount_;
    bool abort_ = false;
    bool continue_ = false;
    bool ignore_ = false;
    bool refreshAll_ = true;
    bool tabRepeat_ = false;
    std::array<std::uint8_t, ModuleCount> shownCodes_{};
    std::array<QLabel*, ModuleCount> states_{};
    std::array<CSocketPicture*, ModuleCount> sockets_{};
    std::array<MatrixRow, ModuleCount> rows_{};
    QLabel* countdown_ = nullptr;
    QPushButton* abortButton_ = nullptr;
    QPushButton* ignoreButton_ = nullptr;
    QPushButton* continueButton_ = nullptr;
    COperationInputGate* gate_ = nullptr;
};
