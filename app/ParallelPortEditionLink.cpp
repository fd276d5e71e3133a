// The printer-port program's link: the port space the program chose, the
// port settings of "LptNum.dat", the link opened before the last state and
// the programmer searched after it, the port dialog on command 32800, and
// the port registers given back at exit.

#include "app/Application.h"
#include "app/EditionDescription.h"
#include "app/MainFrame.h"
#include "foundation/SystemSettings.h"
#include "lpt/CDrvLPT.h"
#include "lpt/PortSearch.h"
#include "lpt/ui/CSetIOPort.h"
#include "platform/PortSpace.h"

namespace {

class ParallelPortEditionLink final : public EditionLink {
public:
    ~ParallelPortEditionLink() override {
        lpt::InstallPortDialog(nullptr);
        lpt::ReleaseProgrammerLock();
        if (installedSpace_) platform::portkit::InstallPortSpace(nullptr);
    }

    void CreateLink(const ProgrammerAccess& access) override {
        if (access.Ports != nullptr) {
            platform::portkit::InstallPortSpace(access.Ports);
            installedSpace_ = true;
        }
        link_ = new CDrvLPT;
        ProgrammerLink = link_;
    }

    void ConnectBeforeLastState(CWKSZ9QUApp& app) override {
        portDialog_ = std::make_unique<CSetIOPortDialogRunner>(app.MainFrame());
        lpt::InstallPortDialog(portDialog_.get());
        lpt::OpenPortLink(*link_);
    }
    void ConnectAfterLastState(CWKSZ9QUApp&) override { lpt::SearchAtStartUp(*link_); }

    void ConnectionCommand(CWKSZ9QUApp&) override { lpt::OnParallelPort(*link_); }

    bool CheckProgrammer() override { return lpt::CheckProgrammer(*link_); }

    void SaveEditionState() override {
        // A file that cannot be written is left as it was, without a message.
        lpt::SavePortSettings(SystemSettings.DataFolder);
    }

    void CloseLink() override { link_->CloseLink(); }

private:
    CDrvLPT* link_ = nullptr;  // the one ProgrammerLink, deleted by the application
    bool installedSpace_ = false;
    std::unique_ptr<CSetIOPortDialogRunner> portDialog_;
};

}  // namespace

std::unique_ptr<EditionLink> MakeParallelPortEditionLink() {
    return std::make_unique<ParallelPortEditionLink>();
}
