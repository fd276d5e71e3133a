#include "platform/PpdevPortSpace.h"

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace platform::portkit {
namespace {

// Register offsets of a printer port from its base.
constexpr std::uint16_t DataOffset = 0;
constexpr std::uint16_t StatusOffset = 1;
constexpr std::uint16_t ControlOffset = 2;
constexpr std::uint16_t EppAddressOffset = 3;
constexpr std::uint16_t EppDataOffset = 4;
constexpr std::uint16_t EcrOffset = 0x402;

}  // namespace

std::unique_ptr<PpdevPortSpace> PpdevPortSpace::Open(const std::filesystem::path& device, std::uint16_t base) {
    const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (::ioctl(fd, PPCLAIM) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<PpdevPortSpace>(new PpdevPortSpace(fd, base));
}

PpdevPortSpace::~PpdevPortSpace() {
    ::ioctl(fd_, PPRELEASE);
    ::close(fd_);
}

bool PpdevPortSpace::Serves(std::uint16_t first, std::uint16_t count) const {
    for (std::uint32_t port = first; port < std::uint32_t{first} + count; ++port) {
        const std::uint32_t offset = port - base_;
        if (port < base_ || (offset > EppDataOffset && offset != EcrOffset)) return false;
    }
    return true;
}

bool PpdevPortSpace::SetEppMode(bool address) {
    const int mode = IEEE1284_MODE_EPP | (address ? IEEE1284_ADDR : 0);
    if (mode_ == mode) return true;
    int value = mode;
    if (::ioctl(fd_, PPSETMODE, &value) != 0) return false;
    mode_ = mode;
    return true;
}

bool PpdevPortSpace::Read(std::uint16_t port, std::uint8_t& value) {
    value = 0xFF;
    if (port < base_) return false;
    unsigned char byte = 0xFF;
    bool ok = false;
    switch (port - base_) {
        case DataOffset:
            ok = ::ioctl(fd_, PPRDATA, &byte) == 0;
            break;
        case StatusOffset:
            ok = ::ioctl(fd_, PPRSTATUS, &byte) == 0;
            break;
        case ControlOffset:
            ok = ::ioctl(fd_, PPRCONTROL, &byte) == 0;
            break;
        case EppAddressOffset:
        case EppDataOffset:
            ok = SetEppMode(port - base_ == EppAddressOffset) && ::read(fd_, &byte, 1) == 1;
            break;
        default:
            return false;
    }
    if (ok) value = byte;
    return ok;
}

bool PpdevPortSpace::Write(std::uint16_t port, std::uint8_t value) {
    if (port < base_) return false;
    unsigned char byte = value;
    switch (port - base_) {
        case DataOffset:
            return ::ioctl(fd_, PPWDATA, &byte) == 0;
        case StatusOffset:
            // Clearing the EPP time-out: the driver does that itself per transfer.
            return true;
        case ControlOffset:
            return ::ioctl(fd_, PPWCONTROL, &byte) == 0;
        case EppAddressOffset:
        case EppDataOffset:
            return SetEppMode(port - base_ == EppAddressOffset) && ::write(fd_, &byte, 1) == 1;
        case EcrOffset:
            return true;
        default:
            return false;
    }
}

}  // namespace platform::portkit

namespace platform::portkit {
namespace {

// The printer-port bases raw port I/O is opened for, with their ECR, and the
// speaker's timer and system-control ports.
constexpr std::uint16_t RawPrinterBases[] = {0x378, 0x3BC, 0x278};
constexpr std::uint16_t PrinterRegisterCount = 5;

// Several spaces as one: each port goes to the first space that serves it.
class CombinedPortSpace final : public PortSpace {
public:
    explicit CombinedPortSpace(std::vector<std::unique_ptr<PortSpace>> spaces) : spaces_(std::move(spaces)) {}
    bool Serves(std::uint16_t first, std::uint16_t count) const override { return Find(first, count) != nullptr; }
    bool Read(std::uint16_t port, std::uint8_t& value) override {
        value = 0xFF;
        PortSpace* space = Find(port, 1);
        return space != nullptr && space->Read(port, value);
    }
    bool Write(std::uint16_t port, std::uint8_t value) override {
        PortSpace* space = Find(port, 1);
        return space != nullptr && space->Write(port, value);
    }

private:
    PortSpace* Find(std::uint16_t first, std::uint16_t count) const {
        for (const auto& space : spaces_)
            if (space->Serves(first, count)) return space.get();
        return nullptr;
    }
    std::vector<std::unique_ptr<PortSpace>> spaces_;
};

// The base the kernel's parallel-port driver reports for port n, or 0.
std::uint16_t KernelPortBase(int n) {
    std::ifstream in("/proc/sys/dev/parport/parport" + std::to_string(n) + "/base-addr");
    unsigned long base = 0;
    if (!(in >> base) || base == 0 || base > 0xFFFF - EcrOffset) return 0;
    return static_cast<std::uint16_t>(base);
}

}  // namespace

std::unique_ptr<PortSpace> OpenMachinePorts(std::string& why) {
    why.clear();
    std::vector<std::unique_ptr<PortSpace>> spaces;
    std::string refusals;
    constexpr int MaxPorts = 8;
    for (int n = 0; n < MaxPorts; ++n) {
        const std::filesystem::path device = "/dev/parport" + std::to_string(n);
        std::error_code ec;
        if (!std::filesystem::exists(device, ec)) continue;
        const std::uint16_t base = KernelPortBase(n);
        if (base == 0) {
            refusals += device.string() + ": no base address in /proc/sys/dev/parport; ";
            continue;
        }
        errno = 0;
        if (auto space = PpdevPortSpace::Open(device, base)) {
            spaces.push_back(std::move(space));
        } else {
            refusals += device.string() + ": " + std::strerror(errno != 0 ? errno : ENODEV) + "; ";
        }
    }
    if (!spaces.empty()) return std::make_unique<CombinedPortSpace>(std::move(spaces));

    std::vector<RawPortSpace::Range> ranges;
    for (const std::uint16_t base : RawPrinterBases) {
        ranges.push_back({base, PrinterRegisterCount});
        ranges.push_back({static_cast<std::uint16_t>(base + EcrOffset), 1});
    }
    ranges.push_back({0x42, 2});
    ranges.push_back({0x61, 1});
    if (auto raw = RawPortSpace::Open(ranges)) return raw;

    if (refusals.empty()) refusals = "no /dev/parportN (the parport_pc and ppdev modules are not loaded); ";
    why = "No printer port can be reached: " + refusals +
          "a port needs read and write access to its /dev/parportN (usually membership of the lp group), "
          "or raw port I/O as root.";
    return nullptr;
}

}  // namespace platform::portkit
