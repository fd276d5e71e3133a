#pragma once
// The modal dialogs an operation group opens over the main window: the
// options dialog (one page over a whole option block), the "Configuration"
// sheet (pages cut from the device's configuration) and the programming
// parameter sheet. The core declares them; the Qt shell implements and
// registers them, tests register scripted fakes. While none is registered
// the groups open nothing.

#include "tables/OptionBlock.h"

class TVarName;

namespace shell {

class GroupDialogs {
public:
    virtual ~GroupDialogs() = default;
    // One page over the block; on OK the edited values are written back into it.
    virtual void RunOptionsDialog(const TOptionDescriptors& descriptors, TOptionBlock& block, const char* caption) = 0;
    // The pages of the table over the configuration block; on OK the values
    // of every page are written back.
    virtual void RunConfigurationSheet(const TOptionPageTable& pages, const TOptionDescriptors& descriptors,
                                       TOptionBlock& block) = 0;
    // The parameters of the current kernel, named by the collection (null:
    // no names); returns the sheet's result.
    virtual int RunParameterSheet(int parameterCount, const TVarName* names) = 0;
};

void SetGroupDialogs(GroupDialogs* dialogs);
GroupDialogs* CurrentGroupDialogs();

}  // namespace shell
