#pragma once
// The PC's I/O port space as the port driver kit reaches it: byte reads and
// writes of port registers (the printer port, the speaker timer). Programs
// install the space of the machine they run on (Linux ppdev for a printer
// port); tests install the simulated printer port. With nothing installed the
// kit cannot be opened, as on a machine without the driver.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace platform::portkit {

class PortSpace {
public:
    virtual ~PortSpace() = default;
    // True when every port of [first, first + count) belongs to this space.
    virtual bool Serves(std::uint16_t first, std::uint16_t count) const = 0;
    // False when the port does not answer; value then holds 0xFF.
    virtual bool Read(std::uint16_t port, std::uint8_t& value) = 0;
    virtual bool Write(std::uint16_t port, std::uint8_t value) = 0;
};

// The space in use, or nullptr when none is installed.
PortSpace* CurrentPortSpace();
// Installs a space (not owned); nullptr removes it.
void InstallPortSpace(PortSpace* space);

class ScopedPortSpace {
public:
    explicit ScopedPortSpace(PortSpace& space) { InstallPortSpace(&space); }
    ~ScopedPortSpace() { InstallPortSpace(nullptr); }
    ScopedPortSpace(const ScopedPortSpace&) = delete;
    ScopedPortSpace& operator=(const ScopedPortSpace&) = delete;
};

// The machine's own I/O ports through the processor's port instructions
// (x86 only, and only for a process allowed to raise its I/O privilege,
// normally root). It answers only the ranges it was opened for.
class RawPortSpace final : public PortSpace {
public:
    struct Range {
        std::uint16_t First = 0;
        std::uint16_t Count = 0;
    };
    // nullptr on another processor or without the privilege.
    static std::unique_ptr<RawPortSpace> Open(std::span<const Range> ranges);

    bool Serves(std::uint16_t first, std::uint16_t count) const override;
    bool Read(std::uint16_t port, std::uint8_t& value) override;
    bool Write(std::uint16_t port, std::uint8_t value) override;

private:
    explicit RawPortSpace(std::vector<Range> ranges) : ranges_(std::move(ranges)) {}
    std::vector<Range> ranges_;
};

}  // namespace platform::portkit
