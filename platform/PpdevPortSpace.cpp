#include "platform/PpdevPortSpace.h"

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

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
