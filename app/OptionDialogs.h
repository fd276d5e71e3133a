#pragma once
// The dialogs an operation group opens: the device's options on one page
// ("Device Operation Option", or "Configuration" without a page table), the
// "Configuration" sheet cut into pages by the device's page table, and the
// "Programming Parameters" sheet over the kernel's parameters.
//
// Control names carry the control ids, so an operator's field can be found
// by its id: on a page with id base k, number i is the edit k + 100 + i,
// check boxes are k + 200, k + 201, ... in creation order, and the first
// radio button of radio group i is k + 300 + i. On the parameter page the
// edit of parameter j is 100 + j (voltage), 200 + j (time) or 300 + j (count).

#include <vector>

#include "app/PropertySheet.h"
#include "runtime/GroupDialogs.h"
#include "tables/OptionBlock.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QVBoxLayout;
class TVarName;
struct ParameterObject;

// The id base of the next option page; reset before a dialog builds its pages.
extern int OptionPageCounter;

class COptionsPage : public CSheetPage {
    Q_OBJECT
public:
    // The page works on its own copy of the block.
    COptionsPage(const TOptionDescriptors& descriptors, const TOptionBlock& block);

    bool DoDataExchange(bool save) override;
    const TOptionBlock& Block() const { return block_; }
    int IdBase() const { return idBase_; }

private:
    void Build();

    struct CheckItem {
        int word;
        int bit;
        QCheckBox* box;
    };
    struct RadioItem {
        int group;
        QButtonGroup* buttons;
    };

    TOptionDescriptors descriptors_;
    TOptionBlock block_;
    int idBase_;
    bool built_ = false;
    std::vector<std::pair<int, QLineEdit*>> numbers_;
    std::vector<CheckItem> checks_;
    std::vector<RadioItem> radios_;
};

class CParaPage : public CSheetPage {
    Q_OBJECT
public:
    CParaPage(int parameterCount, const TVarName* names);

    bool DoDataExchange(bool save) override;
    // Stores the checked values into the parameter objects.
    void Store();

private:
    void Build();

    struct Field {
        ParameterObject* parameter;
        QLineEdit* edit;
        std::int32_t value;  // the edited copy; stored only on OK
    };

    int count_;
    const TVarName* names_;
    bool built_ = false;
    std::vector<Field> fields_;  // kinds 0, 1, 2 in order, each in index order
};

// The label prefix of the n-th shown parameter of a group: "&1." to "&9.", then "&a.", "&b.", ...
std::string ParameterAccelerator(int n);

// The shell's implementation of the groups' dialogs; registered at start-up.
class CShellGroupDialogs final : public shell::GroupDialogs {
public:
    void RunOptionsDialog(const TOptionDescriptors& descriptors, TOptionBlock& block, const char* caption) override;
    void RunConfigurationSheet(const TOptionPageTable& pages, const TOptionDescriptors& descriptors,
                               TOptionBlock& block) override;
    int RunParameterSheet(int parameterCount, const TVarName* names) override;

    // Whether the operator cancelled a dialog since the last call; a command
    // that goes on after the groups' dialogs (mass production) asks this.
    bool TakeCancelled();

private:
    bool cancelled_ = false;
};

// The one instance, registered with the core by InstallGroupDialogs.
CShellGroupDialogs& ShellGroupDialogs();
void InstallGroupDialogs();
