#pragma once
// Dialog 139 "Select Machine": which of several programmers that answered
// the program works with. It has no Cancel and Esc does not close it: the
// connection needs one of them.

#include <QDialog>
#include <string>
#include <vector>

#include "link/ProgrammerDetection.h"

class QListWidget;

class CSMachine : public QDialog {
    Q_OBJECT
public:
    CSMachine(const std::vector<std::string>& lines, QWidget* parent);
    int Chosen() const { return chosen_; }
    void accept() override;
    void reject() override {}

private:
    QListWidget* list_;
    int chosen_ = 0;
};

class QtMachineChooser final : public MachineChooser {
public:
    explicit QtMachineChooser(QWidget* parent) : parent_(parent) {}
    int Choose(const std::vector<std::string>& lines) override;

private:
    QWidget* parent_;
};
