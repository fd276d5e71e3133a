#pragma once
// The printer port of a Linux machine, reached through the parallel-port
// driver, as the port space of the port driver kit.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/PortSpace.h"

namespace platform::portkit {

// A printer port through the Linux parallel-port driver (/dev/parportN). The
// port is claimed while the object lives. It answers at base + 0 (data),
// + 1 (status), + 2 (control), + 3 (EPP address) and + 4 (EPP data); the
// driver gives no access to the extended control register, whose writes are
// taken and dropped (the driver chooses the mode per transfer) and whose reads
// fail. Timer ports are not part of it, so the speaker stays silent.
class PpdevPortSpace final : public PortSpace {
public:
    // nullptr when the device cannot be opened or claimed.
    static std::unique_ptr<PpdevPortSpace> Open(const std::filesystem::path& device, std::uint16_t base);
    ~PpdevPortSpace() override;
    PpdevPortSpace(const PpdevPortSpace&) = delete;
    PpdevPortSpace& operator=(const PpdevPortSpace&) = delete;

    bool Serves(std::uint16_t first, std::uint16_t count) const override;
    bool Read(std::uint16_t port, std::uint8_t& value) override;
    bool Write(std::uint16_t port, std::uint8_t value) override;

private:
    PpdevPortSpace(int fd, std::uint16_t base) : fd_(fd), base_(base) {}
    bool SetEppMode(bool address);

    int fd_;
    std::uint16_t base_;
    int mode_ = -1;
};

// The printer ports of this machine as one port space: every /dev/parportN
// that can be opened and claimed, at the base the kernel reports for it; when
// none can, the printer-port bases (and the speaker ports) through raw port
// I/O when the process may use it. nullptr when neither works, with the
// reasons in why.
std::unique_ptr<PortSpace> OpenMachinePorts(std::string& why);

}  // namespace platform::portkit
