/*
 * Presents Linux parallel ports as the register block that port-level code expects. A register
 * access becomes an ioctl, or a one-byte read or write for EPP cycles, on a claimed /dev/parportN;
 * the ECR exists only as a stored value that decides whether the data lines may be reversed.
 * OpenMachinePorts probes the devices, joins those that open into one space, and turns to raw port
 * I/O only when none does. Reasons for failure travel through errno from the device open to the
 * message for the user.
 */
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

#include "platform/PcPorts.h"

namespace platform::portkit {
namespace {

using namespace pcport;

// The control bits that drive lines of the cable.
constexpr std::uint8_t ControlLines = ControlStrobe | ControlAutoFeed | ControlInit | ControlSelectIn;

// The driver's calls on one claimed /dev/parportN.
class FdPpdevDevice final : public PpdevDevice {
public:
    explicit FdPpdevDevice(int fd) : fd_(fd) {}
    // The object owns the claimed descriptor. The release comes first, as it needs the descriptor
    // still open.
    ~FdPpdevDevice() override {
        ::ioctl(fd_, PPRELEASE);
        ::close(fd_);
    }
    FdPpdevDevice(const FdPpdevDevice&) = delete;
    FdPpdevDevice& operator=(const FdPpdevDevice&) = delete;

    bool WriteData(std::uint8_t value) override { return Put(PPWDATA, value); }
    bool ReadData(std::uint8_t& value) override { return Get(PPRDATA, value); }
    bool ReadStatus(std::uint8_t& value) override { return Get(PPRSTATUS, value); }
    bool WriteControl(std::uint8_t value) override { return Put(PPWCONTROL, value); }
    bool ReadControl(std::uint8_t& value) override { return Get(PPRCONTROL, value); }
    bool SetDataReverse(bool reverse) override {
        int direction = reverse ? 1 : 0;
        return ::ioctl(fd_, PPDATADIR, &direction) == 0;
    }
    // mode_ remembers the last mode the driver accepted, so a run of cycles of one kind costs one
    // mode call. It starts at -1, which matches no mode, and a failed call leaves it unchanged so
    // that the next access tries again.
    bool SetEppCycles(bool address) override {
        const int mode = IEEE1284_MODE_EPP | (address ? IEEE1284_ADDR : 0);
        if (mode_ == mode) return true;
        int value = mode;
        if (::ioctl(fd_, PPSETMODE, &value) != 0) return false;
        mode_ = mode;
        return true;
    }
    // The driver runs the transfer in the mode set by SetEppCycles, so that call has to come
    // first.
    bool WriteEpp(std::uint8_t value) override { return ::write(fd_, &value, 1) == 1; }
    bool ReadEpp(std::uint8_t& value) override { return ::read(fd_, &value, 1) == 1; }

private:
    bool Put(unsigned long request, std::uint8_t value) {
        unsigned char byte = value;
        return ::ioctl(fd_, request, &byte) == 0;
    }
    bool Get(unsigned long request, std::uint8_t& value) {
        unsigned char byte = 0xFF;
        const bool ok = ::ioctl(fd_, request, &byte) == 0;
        value = ok ? byte : 0xFF;
        return ok;
    }

    int fd_;
    int mode_ = -1;
};

}  // namespace

std::unique_ptr<PpdevPortSpace> PpdevPortSpace::Open(const std::filesystem::path& device, std::uint16_t base) {
    const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (::ioctl(fd, PPCLAIM) != 0) {
        // close may change errno, and OpenMachinePorts reads it to explain the refusal.
        const int error = errno;
        ::close(fd);
        errno = error;
        return nullptr;
    }
    return std::make_unique<PpdevPortSpace>(std::make_unique<FdPpdevDevice>(fd), base);
}

PpdevPortSpace::PpdevPortSpace(std::unique_ptr<PpdevDevice> device, std::uint16_t base)
    : device_(std::move(device)), base_(base) {}

PpdevPortSpace::~PpdevPortSpace() = default;

bool PpdevPortSpace::Serves(std::uint16_t first, std::uint16_t count) const {
    for (std::uint32_t port = first; port < std::uint32_t{first} + count; ++port) {
        // Wraps to a large number when port is below base_, hence the separate test. For base
        // 0x378 the served ports are 0x378 to 0x37C and 0x77A.
        const std::uint32_t offset = port - base_;
        if (port < base_ || (offset > EppDataRegister && offset != EcrRegister)) return false;
    }
    return true;
}

// With InitialEcr, 0x15 >> 5 is 0, so the port starts in standard mode.
bool PpdevPortSpace::StandardMode() const {
    return (ecr_ >> EcrModeShift) == EcrModeStandard;
}

// reverse_ changes only after the driver agrees, so a failed switch is tried again at the next
// call.
bool PpdevPortSpace::SetReverse(bool reverse) {
    if (reverse == reverse_) return true;
    if (!device_->SetDataReverse(reverse)) return false;
    reverse_ = reverse;
    return true;
}

bool PpdevPortSpace::WriteControl(std::uint8_t value) {
    control_ = value;
    // A standard port always drives its data lines, whatever the bit says.
    const bool directionOk = SetReverse((value & ControlReverse) != 0 && !StandardMode());
    // The lines are written even when the direction switch failed, but the result is then false. A
    // value of 0xE4 outside standard mode reverses the data lines and sends 0x04.
    return device_->WriteControl(value & ControlLines) && directionOk;
}

// Entering standard mode turns the data lines forward at once. Leaving it changes no direction, so
// the mode must be set before the control write that asks for reverse.
bool PpdevPortSpace::WriteEcr(std::uint8_t value) {
    ecr_ = value;
    return !StandardMode() || SetReverse(false);
}

bool PpdevPortSpace::Read(std::uint16_t port, std::uint8_t& value) {
    value = 0xFF;
    if (port < base_) return false;
    switch (port - base_) {
        case DataRegister:
            return device_->ReadData(value);
        case StatusRegister:
            return device_->ReadStatus(value);
        case ControlRegister: {
            std::uint8_t lines = 0;
            if (!device_->ReadControl(lines)) return false;
            value = static_cast<std::uint8_t>((control_ & ~ControlLines) | (lines & ControlLines));
            return true;
        }
        case EppAddressRegister:
        case EppDataRegister:
            return device_->SetEppCycles(port - base_ == EppAddressRegister) && device_->ReadEpp(value);
        case EcrRegister:
            value = ecr_;
            return true;
        default:
            return false;
    }
}

bool PpdevPortSpace::Write(std::uint16_t port, std::uint8_t value) {
    if (port < base_) return false;
    switch (port - base_) {
        case DataRegister:
            return device_->WriteData(value);
        case StatusRegister:
            return true;
        case ControlRegister:
            return WriteControl(value);
        case EppAddressRegister:
        case EppDataRegister:
            return device_->SetEppCycles(port - base_ == EppAddressRegister) && device_->WriteEpp(value);
        case EcrRegister:
            return WriteEcr(value);
        default:
            return false;
    }
}

}  // namespace platform::portkit

namespace platform::portkit {
namespace {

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
    // One space has to serve the whole range; a range split over two spaces is not found.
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
    // The upper limit is 0xFFFF - 0x402 = 0xFBFD, so that base + 0x402 still fits in 16 bits.
    if (!(in >> base) || base == 0 || base > 0xFFFF - EcrRegister) return 0;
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
        // Cleared so that an old error is not reported; ENODEV stands in if the open leaves none.
        errno = 0;
        if (auto space = PpdevPortSpace::Open(device, base)) {
            spaces.push_back(std::move(space));
        } else {
            refusals += device.string() + ": " + std::strerror(errno != 0 ? errno : ENODEV) + "; ";
        }
    }
    // One working device is enough: the refusals of the others are dropped and raw I/O is not
    // tried, so the speaker ports are not served.
    if (!spaces.empty()) return std::make_unique<CombinedPortSpace>(std::move(spaces));

    // Raw port I/O: the printer ports with their ECR, and the speaker's timer
    // (channel 2 and the control port) and system-control ports.
    std::vector<RawPortSpace::Range> ranges;
    // For base 0x378 this adds 0x378 to 0x37C and 0x77A.
    for (const std::uint16_t base : PrinterPortBases) {
        ranges.push_back({base, RegisterBlockSize});
        ranges.push_back({static_cast<std::uint16_t>(base + EcrRegister), 1});
    }
    ranges.push_back({TimerChannel2, 2});
    ranges.push_back({SystemControl, 1});
    if (auto raw = RawPortSpace::Open(ranges)) return raw;

    // Still empty when none of the probed device files exists.
    if (refusals.empty()) refusals = "no /dev/parportN (the parport_pc and ppdev modules are not loaded); ";
    why = "No printer port can be reached: " + refusals +
          "a port needs read and write access to its /dev/parportN (usually membership of the lp group), "
          "or raw port I/O as root.";
    return nullptr;
}

}  // namespace platform::portkit
