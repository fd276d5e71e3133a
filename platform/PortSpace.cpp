/*
 * Holds the one global pointer to the port space in use and reaches real ports with x86 port
 * instructions. Raw access has to be opened first, as that raises the I/O privilege, and each read
 * or write is checked against the opened ranges.
 */
#include "platform/PortSpace.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define ORBELIN_RAW_PORTS 1
#endif

namespace platform::portkit {
namespace {

PortSpace* installedSpace = nullptr;

}  // namespace

PortSpace* CurrentPortSpace() {
    return installedSpace;
}

void InstallPortSpace(PortSpace* space) {
    installedSpace = space;
}

std::unique_ptr<RawPortSpace> RawPortSpace::Open(std::span<const Range> ranges) {
#ifdef ORBELIN_RAW_PORTS
    if (ranges.empty() || ::iopl(3) != 0) return nullptr;
    return std::unique_ptr<RawPortSpace>(new RawPortSpace(std::vector<Range>(ranges.begin(), ranges.end())));
#else
    (void)ranges;
    return nullptr;
#endif
}

bool RawPortSpace::Serves(std::uint16_t first, std::uint16_t count) const {
    // The 32-bit counter lets a range ending at 0xFFFF finish instead of wrapping. Each port may
    // lie in a different range, and a count of 0 gives true.
    for (std::uint32_t port = first; port < std::uint32_t{first} + count; ++port) {
        bool inside = false;
        for (const Range& range : ranges_)
            inside = inside || (port >= range.First && port < std::uint32_t{range.First} + range.Count);
        if (!inside) return false;
    }
    return true;
}

bool RawPortSpace::Read(std::uint16_t port, std::uint8_t& value) {
    value = 0xFF;
    if (!Serves(port, 1)) return false;
#ifdef ORBELIN_RAW_PORTS
    value = ::inb(port);
    return true;
#else
    return false;
#endif
}

bool RawPortSpace::Write(std::uint16_t port, std::uint8_t value) {
    if (!Serves(port, 1)) return false;
#ifdef ORBELIN_RAW_PORTS
    ::outb(value, port);
    return true;
#else
    (void)value;
    return false;
#endif
}

}  // namespace platform::portkit
